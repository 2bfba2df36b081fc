// CZipBlockInflater: the reader's inflate of an entry that carries a block index, its blocks
// inflated side by side on a pool of threads and handed out in order.
#pragma once

#include "archive/ZipBlockIndex.h"
#include "platform/core/Thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Memory the output of the blocks in flight may take; at least two blocks are in flight whatever
// their size.
constexpr ULONGLONG ZIP_BLOCK_INFLATE_BUDGET = 64ull << 20;
// A worker reads its block in pieces of this size into a buffer of its own: the memory the
// compressed bytes take is then fixed by the pool, not by how well the data compresses (a block
// of stored data takes its whole size), and the piece stays in the worker's cache.
constexpr DWORD ZIP_BLOCK_INFLATE_PIECE = 256u << 10;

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
// Each worker reads its block's compressed bytes itself (through the ReadAt function, in parallel
// with the others), a piece at a time into a buffer of its own, inflates them and takes the
// block's CRC-32; the caller's thread takes the output in order (TakeOutput), which joins the
// CRC-32s. A block that cannot be read counts as failed. A slot holds one block's output. Each
// worker brings two slots, and there are two more, so that a slow block at the head does not
// idle the others at once; a slot is allocated when first used. The slots are bounded by the
// block count and ZIP_BLOCK_INFLATE_BUDGET, so the memory has a bound whatever the entry's size,
// and it does not depend on how well the blocks compress.
//
// Threads: the object belongs to the thread that created it; every call is made there. With no
// worker (nThreads 0, or the host gave none) the blocks are read and inflated inside TakeOutput.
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

    // Reads dwLength bytes at ullOffset from the entry's first compressed byte into pData; true
    // when all came. Called on the workers, several at once, until the inflater is destroyed;
    // must not throw.
    using ReadAt = std::function<bool(ULONGLONG ullOffset, BYTE* pData, DWORD dwLength)>;

    // Prepares up to nThreads workers (none for 0) over the blocks of index, which the object
    // copies, reading through read, and starts them (a thread the host refuses leaves the pool
    // smaller). Throws std::bad_alloc; nothing runs then.
    CZipBlockInflater(const ZipBlockIndex& index, UINT nThreads, ReadAt read);
    // Stops the workers: each finishes the block it is inflating (one block of at most
    // ZIP_BLOCK_INDEX_MAX_BLOCK bytes) and is joined.
    ~CZipBlockInflater();
    CZipBlockInflater(const CZipBlockInflater&) = delete;
    CZipBlockInflater& operator=(const CZipBlockInflater&) = delete;

    // Releases the block the last call returned, hands the pool every block it has a slot for,
    // then waits for the next block in order and returns it (never null). After the last block,
    // or a failed one, nothing more comes: an empty Output with bEnd (or bFailed) again.
    const Output* TakeOutput();

    // The workers running now, and the slots allocated so far.
    UINT GetThreadCount() const { return static_cast<UINT>(m_threads.size()); }
    size_t GetSlotCount() const { return m_slots.size(); }
    // The most slots the pool will use: two a worker and two more.
    size_t GetMaxSlotCount() const { return m_nMaxSlots; }

private:
    struct Slot;
    struct Worker;

    void Run(Worker* pWorker);
    // Starts one more worker until there are nThreads; false then, or when the host refused.
    bool AddWorker();
    // Gives the next blocks free slots, as many as may be in use now, and queues them.
    void QueueBlocks();
    // The slots in use may number this many now.
    size_t ActiveSlots() const;
    // Inflates block nBlock from its slot with worker's engine; true when it proves the index.
    bool InflateBlock(Worker& worker, Slot& slot, size_t nBlock);

    const ZipBlockIndex m_index;
    std::vector<ULONGLONG> m_offsets; // each block's first byte, from the entry's data start
    size_t m_nMaxSlots = 0;
    DWORD m_dwInPiece = 0; // the most of a block a worker reads at a time
    UINT m_nMaxThreads = 0;
    bool m_bGrowing = true; // AddWorker may start another; caller only
    // Caller only: every slot allocated, the free ones, and those of the blocks pushed and not
    // yet released, in block order.
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<Slot*> m_free;
    std::deque<Slot*> m_inUse;
    std::vector<std::unique_ptr<Worker>> m_workers;
    ReadAt m_read;
    size_t m_nPushed = 0;   // blocks given a slot and queued; caller only
    size_t m_nReleased = 0; // blocks handed out and released; caller only
    bool m_bHolding = false;
    bool m_bOver = false; // the last block, or a failed one, was handed out
    DWORD m_dwCrc32 = 0;  // of the blocks handed out; caller only
    Output m_out = {};

    std::mutex m_mutex;
    std::condition_variable m_workReady; // a block was pushed, or the pool stops
    std::condition_variable m_blockDone; // a worker finished a block
    std::deque<Slot*> m_queue;           // under m_mutex: pushed blocks no worker has taken
    bool m_bStop = false;                // under m_mutex

    std::vector<std::unique_ptr<orlemo::CJoinableThread>> m_threads; // last: the running workers
};
