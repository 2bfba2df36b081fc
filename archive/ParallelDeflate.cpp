#include "archive/ParallelDeflate.h"

#include "archive/DeflateBlockScan.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kMinBlockSize = 64 * 1024;
// An empty stored block after the final-less last block: BFINAL 0 and BTYPE 00 (three zero
// bits), zero bits up to the byte boundary, then LEN 0000 and NLEN FFFF.
constexpr BYTE kStoredLenNlen[4] = {0x00, 0x00, 0xff, 0xff};
// The whole stream for no input: one final fixed-Huffman block holding only end-of-block.
constexpr BYTE kEmptyStream[2] = {0x03, 0x00};

} // namespace

struct CParallelDeflate::Block {
    // The output buffer is zeroed, which touches all of it at once: otherwise its pages become
    // resident one by one as blocks that compress worse come along, and the pool's footprint
    // would creep up with the input's length instead of staying at its bound from the start.
    explicit Block(DWORD dwSize)
        : m_pIn(new BYTE[dwSize]),
          m_nOutCapacity(libdeflate_deflate_compress_bound(nullptr, dwSize) + 8),
          m_pOut(new BYTE[m_nOutCapacity]()) {}

    std::unique_ptr<BYTE[]> m_pIn;
    size_t m_nInLength = 0;
    size_t m_nOutCapacity;
    std::unique_ptr<BYTE[]> m_pOut;
    size_t m_nOutLength = 0;
    DWORD m_dwCrc32 = 0;
    bool m_bFinal = false;
    bool m_bDone = false; // under the pool's mutex
    int m_nStatus = Z_OK;
};

struct CParallelDeflate::Worker {
    explicit Worker(int nLevel) {
        m_pCompressor = libdeflate_alloc_compressor(nLevel);
        if (m_pCompressor == nullptr)
            throw std::bad_alloc();
    }
    ~Worker() {
        if (m_pCompressor != nullptr)
            libdeflate_free_compressor(m_pCompressor);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    libdeflate_compressor* m_pCompressor = nullptr;
};

CParallelDeflate::CParallelDeflate(UINT nThreads, int nLevel, DWORD dwBlockSize, Sink sink)
    : m_sink(std::move(sink)), m_dwBlockSize(std::max(dwBlockSize, kMinBlockSize)) {
    nThreads = std::max(nThreads, 1u);
    m_workers.reserve(nThreads);
    for (UINT i = 0; i < nThreads; ++i)
        m_workers.push_back(std::make_unique<Worker>(nLevel));
    m_threads.reserve(nThreads);
    try {
        for (UINT i = 0; i < nThreads; ++i) {
            auto pThread = std::make_unique<orlemo::CJoinableThread>();
            Worker* pWorker = m_workers[i].get();
            // A thread the host refuses (a limit on threads) makes the pool smaller, not failed.
            if (pThread->Start([this, pWorker] { WorkerLoop(pWorker); }) != 0)
                break;
            m_threads.push_back(std::move(pThread));
        }
    } catch (...) {
        StopWorkers();
        throw;
    }
    // Without any thread the first worker's compressor serves the feeder; the others go.
    m_workers.resize(std::max<size_t>(m_threads.size(), 1));
    // One block filling, one per worker being compressed, and as many again finished or
    // queued, so that a slow block at the head does not idle the others at once.
    m_nMaxInFlight = 2 * m_threads.size() + 1;
}

CParallelDeflate::~CParallelDeflate() {
    StopWorkers();
}

void CParallelDeflate::StopWorkers() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        m_queue.clear();
    }
    m_workReady.notify_all();
    for (auto& pThread : m_threads)
        pThread->Join();
}

int CParallelDeflate::Fail(int nStatus) {
    if (m_nFailed == Z_OK)
        m_nFailed = nStatus;
    return m_nFailed;
}

int CParallelDeflate::Write(const void* pData, size_t nLength) {
    if (m_nFailed != Z_OK)
        return m_nFailed;
    if (m_bFinished)
        return Z_STREAM_ERROR;
    const BYTE* pSrc = static_cast<const BYTE*>(pData);
    while (nLength > 0) {
        if (m_pFilling == nullptr) {
            int nStatus = TakeBlock();
            if (nStatus != Z_OK)
                return Fail(nStatus);
        }
        Block& block = *m_pFilling;
        // A full block is handed over only when more input comes, so that the last block of
        // the stream, whatever its length, is the one Finish marks final.
        if (block.m_nInLength == m_dwBlockSize) {
            Submit(false);
            int nStatus = DrainDone(false);
            if (nStatus != Z_OK)
                return Fail(nStatus);
            continue;
        }
        size_t nCopy = std::min(nLength, m_dwBlockSize - block.m_nInLength);
        std::memcpy(block.m_pIn.get() + block.m_nInLength, pSrc, nCopy);
        block.m_nInLength += nCopy;
        m_ullTotalIn += nCopy;
        pSrc += nCopy;
        nLength -= nCopy;
    }
    return Z_OK;
}

int CParallelDeflate::Finish() {
    if (m_nFailed != Z_OK)
        return m_nFailed;
    if (m_bFinished)
        return Z_STREAM_ERROR;
    m_bFinished = true;
    if (m_ullTotalIn == 0) {
        try {
            m_sink(kEmptyStream, sizeof kEmptyStream);
        } catch (...) {
            Fail(Z_STREAM_ERROR);
            throw;
        }
        m_ullTotalOut = sizeof kEmptyStream;
        return Z_OK;
    }
    Submit(true);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_inFlight.empty())
                return Z_OK;
        }
        int nStatus = DrainDone(true);
        if (nStatus != Z_OK)
            return Fail(nStatus);
    }
}

int CParallelDeflate::TakeBlock() {
    while (m_spare.empty()) {
        if (m_nBlocksMade < m_nMaxInFlight) {
            m_spare.push_back(std::make_unique<Block>(m_dwBlockSize));
            ++m_nBlocksMade;
            break;
        }
        // Every block is in flight: the oldest must reach the sink before another is filled.
        int nStatus = DrainDone(true);
        if (nStatus != Z_OK)
            return nStatus;
    }
    m_pFilling = std::move(m_spare.back());
    m_spare.pop_back();
    m_pFilling->m_nInLength = 0;
    m_pFilling->m_nOutLength = 0;
    return Z_OK;
}

void CParallelDeflate::Submit(bool bFinal) {
    Block* pBlock = m_pFilling.get();
    pBlock->m_bFinal = bFinal;
    pBlock->m_bDone = false;
    pBlock->m_nStatus = Z_OK;
    if (m_threads.empty()) {
        // No worker runs: the block is compressed here and waits in line like any other.
        pBlock->m_nStatus = CompressBlock(*m_workers.front(), *pBlock);
        pBlock->m_bDone = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.push_back(std::move(m_pFilling));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.push_back(std::move(m_pFilling));
        m_queue.push_back(pBlock);
    }
    m_workReady.notify_one();
}

int CParallelDeflate::DrainDone(bool bWaitForOldest) {
    for (;;) {
        std::unique_ptr<Block> pBlock;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_inFlight.empty())
                return Z_OK;
            if (!m_inFlight.front()->m_bDone) {
                if (!bWaitForOldest)
                    return Z_OK;
                m_blockDone.wait(lock, [this] { return m_inFlight.front()->m_bDone; });
            }
            pBlock = std::move(m_inFlight.front());
            m_inFlight.pop_front();
        }
        bWaitForOldest = false;
        // A block that failed, or whose bytes the sink did not take, leaves a hole in the
        // stream: the stream stays broken (the block is not made again).
        if (pBlock->m_nStatus != Z_OK)
            return pBlock->m_nStatus;
        m_dwCrc32 = static_cast<DWORD>(
            crc32_combine(m_dwCrc32, pBlock->m_dwCrc32, static_cast<z_off_t>(pBlock->m_nInLength)));
        try {
            m_sink(pBlock->m_pOut.get(), pBlock->m_nOutLength);
        } catch (...) {
            Fail(Z_STREAM_ERROR);
            throw;
        }
        m_ullTotalOut += pBlock->m_nOutLength;
        m_blockLengths.push_back(static_cast<DWORD>(pBlock->m_nOutLength));
        m_spare.push_back(std::move(pBlock));
    }
}

void CParallelDeflate::WorkerLoop(Worker* pWorker) {
    for (;;) {
        Block* pBlock;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workReady.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            pBlock = m_queue.front();
            m_queue.pop_front();
        }
        int nStatus = CompressBlock(*pWorker, *pBlock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pBlock->m_nStatus = nStatus;
            pBlock->m_bDone = true;
        }
        m_blockDone.notify_one();
    }
}

int CParallelDeflate::CompressBlock(Worker& worker, Block& block) {
    block.m_dwCrc32 = libdeflate_crc32(0, block.m_pIn.get(), block.m_nInLength);
    size_t nOut =
        libdeflate_deflate_compress(worker.m_pCompressor, block.m_pIn.get(), block.m_nInLength,
                                    block.m_pOut.get(), block.m_nOutCapacity - 8);
    if (nOut == 0) // cannot happen with a buffer of the bound's size
        return Z_STREAM_ERROR;
    if (block.m_bFinal) {
        block.m_nOutLength = nOut;
        return Z_OK;
    }

    // libdeflate ends its output with a final block. One walk over the output finds where
    // that block's header starts and where the stream ends, and proves on the way that the
    // output inflates to exactly the block's input.
    DeflateStreamBounds bounds;
    if (!ScanDeflateAgainst(block.m_pOut.get(), nOut, block.m_pIn.get(), block.m_nInLength,
                            &bounds))
        return Z_STREAM_ERROR;
    const ULONGLONG ullLastHeaderBit = bounds.m_ullLastHeaderBit;
    const ULONGLONG ullEndBit = bounds.m_ullEndBit;
    BYTE* pOut = block.m_pOut.get();
    BYTE& bHeader = pOut[ullLastHeaderBit / 8];
    BYTE bFinalBit = static_cast<BYTE>(1u << (ullLastHeaderBit % 8));
    if ((bHeader & bFinalBit) == 0 || ullEndBit > nOut * 8 || ullEndBit <= ullLastHeaderBit)
        return Z_STREAM_ERROR;
    bHeader = static_cast<BYTE>(bHeader & ~bFinalBit); // BFINAL

    // The stored block's three header bits start where the last block ended.
    size_t nEndByte = static_cast<size_t>(ullEndBit / 8);
    unsigned nEndBits = static_cast<unsigned>(ullEndBit % 8);
    if (nEndBits != 0)
        pOut[nEndByte] = static_cast<BYTE>(pOut[nEndByte] & ((1u << nEndBits) - 1));
    size_t nLength = static_cast<size_t>((ullEndBit + 3 + 7) / 8);
    if (nLength > nEndByte + (nEndBits != 0 ? 1 : 0))
        pOut[nLength - 1] = 0;
    std::memcpy(pOut + nLength, kStoredLenNlen, sizeof kStoredLenNlen);
    block.m_nOutLength = nLength + sizeof kStoredLenNlen;
    return Z_OK;
}
