#include "archive/ZipBlockInflate.h"

#include "platform/core/LargeBuffer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>

namespace {

// Output room past a block's size, so that the engine is never stopped by a full buffer before
// it has read the block's closing empty stored block; a block that writes into it is too long.
constexpr DWORD kOutputSlack = 64;

} // namespace

struct CZipBlockInflater::Slot {
    // Megabytes written whole by one worker, then read once by the caller: on huge pages the
    // first touch and the release take a few page faults and unmaps instead of one each 4 KiB.
    explicit Slot(DWORD dwOutSize) : out(dwOutSize) {}
    orlemo::CLargeBuffer out;
    size_t nBlock = 0;  // the block it holds
    DWORD dwCrc32 = 0;  // of the block's output, once done
    bool bOk = false;   // the block proved the index right, once done
    bool bDone = false; // under the inflater's mutex (with workers)
};

struct CZipBlockInflater::Worker {
    explicit Worker(DWORD dwInSize) : pState(new inflate_state), pIn(new BYTE[dwInSize]) {}
    std::unique_ptr<inflate_state> pState;
    std::unique_ptr<BYTE[]> pIn; // one piece of the block being inflated
};

CZipBlockInflater::CZipBlockInflater(const ZipBlockIndex& index, UINT nThreads, ReadAt read)
    : m_index(index), m_nMaxThreads(nThreads), m_read(std::move(read)) {
    const size_t nBlocks = m_index.GetBlockCount();
    m_offsets.reserve(nBlocks);
    ULONGLONG ullOffset = 0;
    for (DWORD dwLength : m_index.m_lengths) {
        m_offsets.push_back(ullOffset);
        ullOffset += dwLength;
    }
    m_dwInPiece = std::min(ZIP_BLOCK_INFLATE_PIECE, m_index.m_dwMaxLength);
    const ULONGLONG ullPerSlot = static_cast<ULONGLONG>(m_index.m_dwBlockSize) + kOutputSlack;
    m_nMaxSlots = nThreads == 0 ? 1 : 2 * static_cast<size_t>(nThreads) + 2;
    m_nMaxSlots = std::min<size_t>(m_nMaxSlots,
                                   std::max<ULONGLONG>(ZIP_BLOCK_INFLATE_BUDGET / ullPerSlot, 2));
    m_nMaxSlots = std::min(m_nMaxSlots, nBlocks);
    m_slots.reserve(m_nMaxSlots);
    m_free.reserve(m_nMaxSlots);
    m_workers.reserve(std::max(nThreads, 1u));
    m_threads.reserve(nThreads);
    if (nThreads == 0) {
        m_workers.push_back(std::make_unique<Worker>(m_dwInPiece));
        m_bGrowing = false;
        return;
    }
    while (AddWorker()) {
    }
    // Without any thread the caller inflates with a worker's engine of its own.
    if (m_threads.empty())
        m_workers.push_back(std::make_unique<Worker>(m_dwInPiece));
}

CZipBlockInflater::~CZipBlockInflater() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_workReady.notify_all();
    for (auto& pThread : m_threads)
        pThread->Join();
}

bool CZipBlockInflater::AddWorker() {
    if (!m_bGrowing)
        return false;
    if (m_threads.size() == m_nMaxThreads) {
        m_bGrowing = false;
        return false;
    }
    auto pWorker = std::make_unique<Worker>(m_dwInPiece);
    auto pThread = std::make_unique<orlemo::CJoinableThread>();
    Worker* p = pWorker.get();
    // A thread the host refuses ends the growth: the pool works with what it has.
    if (pThread->Start([this, p] { Run(p); }) != 0) {
        m_bGrowing = false;
        return false;
    }
    m_workers.push_back(std::move(pWorker));
    m_threads.push_back(std::move(pThread));
    return true;
}

size_t CZipBlockInflater::ActiveSlots() const {
    if (m_threads.empty())
        return 1;
    return std::min(m_nMaxSlots, 2 * m_threads.size() + 2);
}

void CZipBlockInflater::QueueBlocks() {
    const bool bPool = !m_threads.empty();
    size_t nQueued = 0;
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    while (m_nPushed < m_index.GetBlockCount() && m_inUse.size() < ActiveSlots()) {
        if (m_free.empty()) {
            m_slots.push_back(std::make_unique<Slot>(m_index.m_dwBlockSize + kOutputSlack));
            m_free.push_back(m_slots.back().get());
        }
        Slot* pSlot = m_free.back();
        m_free.pop_back();
        pSlot->nBlock = m_nPushed++;
        m_inUse.push_back(pSlot);
        if (!lock.owns_lock())
            lock.lock();
        pSlot->bDone = false;
        if (bPool)
            m_queue.push_back(pSlot);
        ++nQueued;
    }
    if (!lock.owns_lock())
        return;
    lock.unlock();
    // One block wakes one worker: waking them all for it would cost every other a switch.
    if (bPool && nQueued == 1)
        m_workReady.notify_one();
    else if (bPool)
        m_workReady.notify_all();
}

const CZipBlockInflater::Output* CZipBlockInflater::TakeOutput() {
    if (m_bOver) {
        m_out.dwSize = 0;
        return &m_out;
    }
    if (m_bHolding) {
        m_bHolding = false;
        m_free.push_back(m_inUse.front());
        m_inUse.pop_front();
        ++m_nReleased;
    }
    QueueBlocks();
    const size_t nBlock = m_nReleased;
    Slot& slot = *m_inUse.front();
    if (m_threads.empty()) {
        slot.bOk = InflateBlock(*m_workers.front(), slot, nBlock);
    } else {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_blockDone.wait(lock, [&] { return slot.bDone; });
    }
    m_bHolding = true;
    if (!slot.bOk) {
        m_bOver = true;
        m_out = Output{nullptr, 0, m_dwCrc32, false, true};
        return &m_out;
    }
    const DWORD dwSize = m_index.GetOutputSize(nBlock);
    m_dwCrc32 =
        static_cast<DWORD>(crc32_combine(m_dwCrc32, slot.dwCrc32, static_cast<z_off_t>(dwSize)));
    const bool bEnd = nBlock + 1 == m_index.GetBlockCount();
    m_bOver = bEnd;
    m_out = Output{slot.out.Get(), dwSize, m_dwCrc32, bEnd, false};
    return &m_out;
}

void CZipBlockInflater::Run(Worker* pWorker) {
    for (;;) {
        Slot* pSlot;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workReady.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            pSlot = m_queue.front();
            m_queue.pop_front();
        }
        // The slot is this worker's until it is marked done; the caller refills it only after
        // it has taken and released the block.
        const bool bOk = InflateBlock(*pWorker, *pSlot, pSlot->nBlock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pSlot->bOk = bOk;
            pSlot->bDone = true;
        }
        m_blockDone.notify_all();
    }
}

bool CZipBlockInflater::InflateBlock(Worker& worker, Slot& slot, size_t nBlock) {
    inflate_state& z = *worker.pState;
    isal_inflate_init(&z);
    z.crc_flag = ISAL_DEFLATE; // raw deflate: no header, no trailer
    z.hist_bits = 0;           // the whole 32 KiB window
    const DWORD dwExpected = m_index.GetOutputSize(nBlock);
    z.next_out = slot.out.Get();
    z.avail_out = dwExpected + kOutputSlack;
    // The engine keeps what it has not decoded of a piece in its own buffer, so each piece is
    // taken whole; with no history it refuses any distance that reaches before the block's start.
    const ULONGLONG ullStart = m_offsets[nBlock];
    const DWORD dwLength = m_index.m_lengths[nBlock];
    for (DWORD dwRead = 0; dwRead < dwLength;) {
        const DWORD n = std::min(m_dwInPiece, dwLength - dwRead);
        if (!m_read(ullStart + dwRead, worker.pIn.get(), n))
            return false;
        dwRead += n;
        z.next_in = worker.pIn.get();
        z.avail_in = n;
        const int nResult = isal_inflate(&z);
        if (nResult != ISAL_DECOMP_OK && nResult != ISAL_END_INPUT)
            return false;
        // A piece left over: the block ended, or filled its output, before its recorded length.
        if (z.avail_in != 0)
            return false;
    }
    // All of the recorded length taken, exactly the block's output given.
    if (z.total_out != dwExpected || z.tmp_out_valid != z.tmp_out_processed)
        return false;
    if (nBlock + 1 == m_index.GetBlockCount()) {
        // The stream's final block ends in the last byte: only its padding bits are left.
        if (z.block_state != ISAL_BLOCK_FINISH || z.read_in_length >= 8)
            return false;
    } else {
        // Not final, and the next block starts at the very next byte: the engine is at a block
        // header (or waits for one, having found no byte of it) with no bit or byte held over.
        const bool bAtHeader =
            z.block_state == ISAL_BLOCK_NEW_HDR || z.block_state == ISAL_BLOCK_HDR;
        if (!bAtHeader || z.read_in_length != 0 || z.tmp_in_size != 0)
            return false;
    }
    slot.dwCrc32 = crc32_gzip_refl(0, slot.out.Get(), dwExpected);
    return true;
}
