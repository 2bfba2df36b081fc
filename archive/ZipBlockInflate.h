// CZipBlockInflater: the reader's inflate of an entry that carries a block index, its blocks
// inflated side by side on a pool of threads and handed out in order.
#pragma once

#include "archive/ZipBlockIndex.h"
#include "platform/core/Thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Memory the blocks in flight may take, input and output together; at least two blocks are in
// flight whatever their size.
constexpr ULONGLONG ZIP_BLOCK_INFLATE_BUDGET = 64ull << 20;

// Inflates the blocks a checked index describes, each on its own with no history, on up to
// nThreads workers, and hands their output out in block order.
//
// Each block must prove the index right: inflated from its first byte, it must use exactly its
// recorded length and give exactly its output size (GetOutputSize), ending at a block boundary
// with no bit left over (the last one: at the end of the stream's final block, within its last
// byte). A block that does not is reported as failed and none of its bytes are handed out: every
// block handed out before it then holds exactly the bytes the whole stream inflates to there, so
// the caller can go on from the stream's start, passing over what it already delivered.
//
// The caller's thread reads the compressed bytes into the input slots (FreeInput, PushInput) and
// takes the output (TakeOutput); the workers only inflate and take each block's CRC-32, which
// TakeOutput joins in order. The slots are allocated at construction: their number follows the
// pool (two per worker and two more, at most the block count) within ZIP_BLOCK_INFLATE_BUDGET,
// so the memory is fixed whatever the entry's size.
//
// Threads: the object belongs to the thread that created it; every call is made there. With no
// worker (nThreads 0, or the host gave none) the blocks are inflated inside TakeOutput.
class CZipBlockInflater {
public:
    // One block's output as TakeOutput hands it over.
    struct Output {
        const BYTE* pData; // dwSize bytes, valid until the next TakeOutput or destruction
        DWORD dwSize;      // the block's output size; 0 when bFailed
        DWORD dwCrc32;     // CRC-32 of the entry's bytes from its first through this block
        bool bEnd;         // the last block
        bool bFailed;      // the block did not inflate as the index says; nothing more comes
    };

    // Starts up to nThreads workers (none for 0) over the blocks of index, which the object
    // copies. Throws std::bad_alloc for the slots; nothing runs then.
    CZipBlockInflater(const ZipBlockIndex& index, UINT nThreads);
    // Stops the workers: each finishes the block it is inflating (one block of at most
    // ZIP_BLOCK_INDEX_MAX_BLOCK bytes) and is joined.
    ~CZipBlockInflater();
    CZipBlockInflater(const CZipBlockInflater&) = delete;
    CZipBlockInflater& operator=(const CZipBlockInflater&) = delete;

    // The input slot of the next block that has not been given its bytes, with that block's
    // recorded length in *pdwLength and its offset from the entry's first compressed byte in
    // *pullOffset; null when every slot is in use or every block has been given. The caller fills
    // it with exactly those bytes and hands it over with PushInput.
    BYTE* FreeInput(DWORD* pdwLength, ULONGLONG* pullOffset);
    void PushInput();
    // True once every block has been given its bytes.
    bool AllInputPushed() const { return m_nPushed == m_index.GetBlockCount(); }

    // Releases the block the last call returned, then waits for the next one in order. With
    // bCanFeed the wait also ends, returning null, as soon as an input slot is free, so that
    // the caller can fill it; without it, the caller must have pushed every block. After the
    // last block, or a failed one, nothing more comes: an empty Output with bEnd (or bFailed)
    // again.
    const Output* TakeOutput(bool bCanFeed);

    UINT GetThreadCount() const { return static_cast<UINT>(m_threads.size()); }
    size_t GetSlotCount() const { return m_slots.size(); }

private:
    struct Slot;
    struct Worker;

    void Run(Worker* pWorker);
    // Inflates block nBlock from its slot with worker's engine; true when it proves the index.
    bool InflateBlock(Worker& worker, Slot& slot, size_t nBlock);

    const ZipBlockIndex m_index;
    std::vector<ULONGLONG> m_offsets; // each block's first byte, from the entry's data start
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::unique_ptr<Worker>> m_workers;
    size_t m_nPushed = 0;   // blocks given their bytes; caller only
    size_t m_nReleased = 0; // blocks handed out and released; caller only
    bool m_bHolding = false;
    bool m_bOver = false; // the last block, or a failed one, was handed out
    DWORD m_dwCrc32 = 0;  // of the blocks handed out; caller only
    Output m_out = {};

    std::mutex m_mutex;
    std::condition_variable m_workReady; // a block was pushed, or the pool stops
    std::condition_variable m_blockDone; // a worker finished a block
    size_t m_nQueued = 0;                // under m_mutex: blocks pushed (the workers' view)
    size_t m_nStarted = 0;               // under m_mutex: blocks a worker has taken
    bool m_bStop = false;                // under m_mutex

    std::vector<std::unique_ptr<orlemo::CJoinableThread>> m_threads; // last: the running workers
};
