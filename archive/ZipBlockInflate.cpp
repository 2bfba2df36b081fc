#include "archive/ZipBlockInflate.h"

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
    Slot(DWORD dwInSize, DWORD dwOutSize) : pIn(new BYTE[dwInSize]), pOut(new BYTE[dwOutSize]) {}
    std::unique_ptr<BYTE[]> pIn;
    std::unique_ptr<BYTE[]> pOut;
    DWORD dwCrc32 = 0;  // of the block's output, once done
    bool bOk = false;   // the block proved the index right, once done
    bool bDone = false; // under the inflater's mutex (with workers)
};

struct CZipBlockInflater::Worker {
    Worker() : pState(new inflate_state) {}
    std::unique_ptr<inflate_state> pState;
};

CZipBlockInflater::CZipBlockInflater(const ZipBlockIndex& index, UINT nThreads) : m_index(index) {
    const size_t nBlocks = m_index.GetBlockCount();
    m_offsets.reserve(nBlocks);
    ULONGLONG ullOffset = 0;
    for (DWORD dwLength : m_index.m_lengths) {
        m_offsets.push_back(ullOffset);
        ullOffset += dwLength;
    }
    const DWORD dwOutSize = m_index.m_dwBlockSize + kOutputSlack;
    const ULONGLONG ullPerSlot = static_cast<ULONGLONG>(m_index.m_dwMaxLength) + dwOutSize;
    size_t nSlots = nThreads == 0 ? 1 : 2 * static_cast<size_t>(nThreads) + 2;
    nSlots =
        std::min<size_t>(nSlots, std::max<ULONGLONG>(ZIP_BLOCK_INFLATE_BUDGET / ullPerSlot, 2));
    nSlots = std::min(nSlots, nBlocks);
    m_slots.reserve(nSlots);
    for (size_t i = 0; i < nSlots; ++i)
        m_slots.push_back(std::make_unique<Slot>(m_index.m_dwMaxLength, dwOutSize));
    const UINT nWorkers = std::max(nThreads, 1u);
    m_workers.reserve(nWorkers);
    for (UINT i = 0; i < nWorkers; ++i)
        m_workers.push_back(std::make_unique<Worker>());
    if (nThreads == 0)
        return;
    m_threads.reserve(nThreads);
    try {
        for (UINT i = 0; i < nThreads; ++i) {
            auto pThread = std::make_unique<orlemo::CJoinableThread>();
            Worker* pWorker = m_workers[i].get();
            // A thread the host refuses makes the pool smaller; with none the caller inflates.
            if (pThread->Start([this, pWorker] { Run(pWorker); }) != 0)
                break;
            m_threads.push_back(std::move(pThread));
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_workReady.notify_all();
        m_threads.clear();
        throw;
    }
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

BYTE* CZipBlockInflater::FreeInput(DWORD* pdwLength, ULONGLONG* pullOffset) {
    if (AllInputPushed() || m_nPushed - m_nReleased == m_slots.size())
        return nullptr;
    *pdwLength = m_index.m_lengths[m_nPushed];
    *pullOffset = m_offsets[m_nPushed];
    return m_slots[m_nPushed % m_slots.size()]->pIn.get();
}

void CZipBlockInflater::PushInput() {
    Slot& slot = *m_slots[m_nPushed % m_slots.size()];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        slot.bDone = false;
        ++m_nPushed;
        m_nQueued = m_nPushed;
    }
    if (!m_threads.empty())
        m_workReady.notify_one();
}

const CZipBlockInflater::Output* CZipBlockInflater::TakeOutput(bool bCanFeed) {
    if (m_bOver) {
        m_out.dwSize = 0;
        return &m_out;
    }
    if (m_bHolding) {
        m_bHolding = false;
        ++m_nReleased;
    }
    const size_t nBlock = m_nReleased;
    const bool bFeedable =
        bCanFeed && !AllInputPushed() && m_nPushed - m_nReleased < m_slots.size();
    Slot& slot = *m_slots[nBlock % m_slots.size()];
    if (nBlock == m_nPushed) {
        if (bFeedable)
            return nullptr;
        // Asked for a block that has no input and cannot get it: nothing comes of it.
        slot.bOk = false;
    } else if (m_threads.empty()) {
        slot.bOk = InflateBlock(*m_workers.front(), slot, nBlock);
    } else {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_blockDone.wait(lock, [&] { return slot.bDone || bFeedable; });
        if (!slot.bDone)
            return nullptr;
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
    m_out = Output{slot.pOut.get(), dwSize, m_dwCrc32, bEnd, false};
    return &m_out;
}

void CZipBlockInflater::Run(Worker* pWorker) {
    for (;;) {
        size_t nBlock;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workReady.wait(lock, [this] { return m_bStop || m_nStarted < m_nQueued; });
            if (m_bStop)
                return;
            nBlock = m_nStarted++;
        }
        // The slot is this worker's until it is marked done; the caller refills it only after
        // it has taken and released the block.
        Slot& slot = *m_slots[nBlock % m_slots.size()];
        const bool bOk = InflateBlock(*pWorker, slot, nBlock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.bOk = bOk;
            slot.bDone = true;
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
    z.next_in = slot.pIn.get();
    z.avail_in = m_index.m_lengths[nBlock];
    z.next_out = slot.pOut.get();
    z.avail_out = dwExpected + kOutputSlack;
    // With no history the engine refuses any distance that reaches before the block's start.
    const int nResult = isal_inflate(&z);
    if (nResult != ISAL_DECOMP_OK && nResult != ISAL_END_INPUT)
        return false;
    // All of the recorded length taken, exactly the block's output given.
    if (z.avail_in != 0 || z.total_out != dwExpected || z.tmp_out_valid != z.tmp_out_processed)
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
    slot.dwCrc32 = crc32_gzip_refl(0, slot.pOut.get(), dwExpected);
    return true;
}
