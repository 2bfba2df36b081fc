// CParallelDeflate: one raw deflate stream made on a pool of worker threads, block by block,
// for CZipWriter's parallel mode.
#pragma once

#include "platform/core/Thread.h"
#include "platform/core/Types.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Compresses a stream of bytes into one raw deflate stream that any inflater reads as a whole.
//
// The input is cut into blocks of a fixed size. Each block is compressed on its own by
// libdeflate, on one of the pool's threads, with no history from the block before (libdeflate
// has no preset dictionary), so blocks should be large. A block that is not the last has its
// final-block bit cleared and is followed by an empty stored block, which ends it on a byte
// boundary; the next block's data follows in the same stream. The blocks reach the sink in
// input order. The CRC-32 of each block is taken on its worker and joined in order.
//
// Memory is bounded whatever the input's length: at most GetMaxBlocksInFlight() blocks exist at
// a time (twice the workers and one, fewer for large blocks: see the constructor). A block holds
// an input buffer while it fills, waits and is compressed, and an output buffer from its
// hand-over to the pool until the sink has taken it; the two kinds are reused separately (a
// finished block waiting for the one before holds its output only), and are resident in full
// from the start, so that the footprint does not depend on how well the input compresses.
// Besides them there is one libdeflate compressor per worker.
//
// Threads: the object belongs to the thread that created it (the feeder); Write, Finish and
// the getters are called on it only, and the sink is only ever called on it, from inside
// Write and Finish. The workers touch nothing but the blocks handed to them. A pool whose
// threads the host does not give (a limit on threads) is smaller; with none at all the feeder
// compresses each block itself, inside Write and Finish. The stream is the same either way.
//
// Failures: the first failing status, or an exception from the sink, leaves the stream broken,
// and every later Write and Finish returns that status again (Z_STREAM_ERROR after the sink's
// exception) without touching the sink or waiting for a block.
class CParallelDeflate {
public:
    // Receives compressed bytes in stream order; may throw, and the exception then leaves
    // Write or Finish unchanged (the object is then fit only for destruction). Each call
    // carries exactly one block, whole: the n-th call's length is the n-th block's compressed
    // length (its empty stored block included), the n-th block holding input bytes
    // [(n - 1) * block size, n * block size). The empty stream is one call of its two bytes.
    using Sink = std::function<void(const BYTE* pData, size_t nLength)>;

    // The block size for an input whose length is not known (ChooseBlockSize).
    static constexpr DWORD DEFAULT_BLOCK_SIZE = 1u << 20;

    // The block size for ullInputSize bytes (ZIP_SIZE_UNKNOWN: not known) on a pool of
    // nThreads workers; a power of two. How it is chosen, and why, is beside its definition.
    // Any thread; no state.
    static DWORD ChooseBlockSize(ULONGLONG ullInputSize, UINT nThreads);

    // Starts up to nThreads workers (at least 1 is asked for) compressing at libdeflate level
    // nLevel (1 to 12) in blocks of dwBlockSize bytes (at least 64 KiB is used). Buffers: an
    // input for each worker, one queued and one filling; outputs for twice the workers, or as
    // many as fit in 128 MiB beside the inputs but never fewer than the workers and one. Blocks
    // in flight: one more than the outputs (the one filling). A thread the host refuses leaves
    // the pool that much smaller, down to none (GetThreadCount 0: the feeder compresses, one
    // block at a time). All compressors are allocated here. Throws std::bad_alloc when memory
    // runs out; nothing is left running then.
    CParallelDeflate(UINT nThreads, int nLevel, DWORD dwBlockSize, Sink sink);

    // The owner's flag for giving the stream up (a stopped job), or null. Once *pGiveUp is true
    // a worker compresses no further block: each block it takes fails at once (Z_STREAM_ERROR),
    // so that a stream given up waits for the blocks being compressed, not for those queued
    // behind them. Feeder only, before the first Write; the flag may be set from any thread.
    void SetGiveUpFlag(const std::atomic<bool>* pGiveUp);

    // Stops the pool: blocks not yet begun are dropped, and each worker finishes the block it
    // is compressing (a block of 4 MiB at level 9 takes 0.1 to 0.3 s) before it is joined. Calls no
    // sink, writes nothing, never throws.
    ~CParallelDeflate();
    CParallelDeflate(const CParallelDeflate&) = delete;
    CParallelDeflate& operator=(const CParallelDeflate&) = delete;

    // Adds nLength bytes from pData (null allowed when nLength is 0). Hands each full block to
    // the pool and passes finished blocks to the sink in order; waits for the oldest block
    // when the bound on blocks in flight is reached. Returns Z_OK (0), or a zlib status for
    // the caller to report: Z_STREAM_ERROR when a block's output failed its own check (it must
    // inflate to exactly the block's input) or after Finish, Z_MEM_ERROR when a block cannot be
    // allocated (std::bad_alloc), Z_ERRNO when a lock fails (std::system_error), and once it
    // failed, the first failure's status again. Throws only what the sink throws, other than
    // those two (once: later calls return Z_STREAM_ERROR).
    int Write(const void* pData, size_t nLength);

    // Ends the stream: the last block, final bit set, is compressed, and every block still in
    // flight goes to the sink. An empty stream is the two bytes 03 00. Returns and throws as
    // Write does; a second call returns Z_STREAM_ERROR.
    int Finish();

    // The CRC-32 of the input passed to the sink so far (all of it after Finish).
    DWORD GetCrc32() const { return m_dwCrc32; }
    // Bytes of input taken so far, and bytes of output passed to the sink.
    ULONGLONG GetTotalIn() const { return m_ullTotalIn; }
    ULONGLONG GetTotalOut() const { return m_ullTotalOut; }

    // The block size in use (the constructor's, at least 64 KiB), and the compressed length of
    // every block passed to the sink so far, in stream order; each non-final block's includes its
    // closing empty stored block. After Finish they describe the whole stream (no block for an
    // empty one).
    DWORD GetBlockSize() const { return m_dwBlockSize; }
    const std::vector<DWORD>& GetBlockLengths() const { return m_blockLengths; }

    // The workers that run: what the constructor asked for, less what the host refused.
    UINT GetThreadCount() const { return static_cast<UINT>(m_threads.size()); }
    size_t GetMaxBlocksInFlight() const { return m_nMaxInFlight; }

private:
    struct Block;
    struct Worker;

    int TakeBlock();
    int TakeInput(Block& block);
    int TakeOutput(Block& block);
    int Submit(bool bFinal);
    int DrainDone(bool bWaitForOldest);
    int Feed(const BYTE* pSrc, size_t nLength);
    int Drain();
    // Records the stream's first failure; returns the status it fails with from now on.
    int Fail(int nStatus);
    // Inside a handler: records the exception being handled as the stream's failure, then
    // returns its status (std::bad_alloc, std::system_error) or rethrows it (anything else).
    int FailByException();
    void StopWorkers();
    void WorkerLoop(Worker* pWorker);
    static int CompressBlock(Worker& worker, Block& block);

    Sink m_sink;
    DWORD m_dwBlockSize;
    size_t m_nOutCapacity = 0; // an output buffer's length
    size_t m_nMaxInputs = 0;
    size_t m_nMaxOutputs = 0;
    size_t m_nMaxInFlight = 0;
    bool m_bFinished = false;
    int m_nFailed = 0; // the first failure's status, 0 (Z_OK) before; feeder only

    std::unique_ptr<Block> m_pFilling;                   // the block taking input; feeder only
    std::vector<std::unique_ptr<Block>> m_spare;         // blocks to reuse, without buffers; feeder
    std::vector<std::unique_ptr<BYTE[]>> m_spareOutputs; // feeder only
    size_t m_nInputsMade = 0;                            // feeder only
    size_t m_nOutputsMade = 0;                           // feeder only

    std::mutex m_mutex;                                 // guards what follows, up to m_threads
    std::condition_variable m_workReady;                // a block was queued, or the pool stops
    std::condition_variable m_blockDone;                // a worker finished a block
    std::deque<std::unique_ptr<Block>> m_inFlight;      // submitted blocks, in input order
    std::deque<Block*> m_queue;                         // submitted blocks no worker has taken yet
    std::vector<std::unique_ptr<BYTE[]>> m_spareInputs; // given back by the workers
    bool m_bStop = false;
    const std::atomic<bool>* m_pGiveUp = nullptr; // the owner's flag (SetGiveUpFlag)

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::unique_ptr<orlemo::CJoinableThread>> m_threads; // the running workers

    DWORD m_dwCrc32 = 0;
    ULONGLONG m_ullTotalIn = 0;
    ULONGLONG m_ullTotalOut = 0;
    std::vector<DWORD> m_blockLengths; // feeder only
};
