#include "archive/ParallelDeflate.h"

#include "archive/DeflateBlockScan.h"
#include "archive/ZipFormat.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace {

constexpr DWORD kMinBlockSize = 64 * 1024;
// The block size policy's bounds (ChooseBlockSize), and the buffers that the blocks in flight
// may hold between them once blocks are large.
constexpr DWORD kPolicyMinBlock = 1u << 20;
constexpr DWORD kPolicyMaxBlock = 4u << 20;
constexpr ULONGLONG kInFlightBudget = 128ull << 20;
// The block index of the archive's central directory holds 4 bytes a block in one extra field
// of at most 65,535 bytes: an input never takes more blocks than this.
constexpr ULONGLONG kMaxBlocks = 16000;
// zlib's memLevel for the blocks it compresses (HighlyCompressible): 9 holds 32,767 symbols in a
// deflate block where 8 holds 16,383.
constexpr int kZlibMemLevel = 9;
// An empty stored block's LEN 0000 and NLEN FFFF.
constexpr BYTE kStoredLenNlen[4] = {0x00, 0x00, 0xff, 0xff};
// The whole stream for no input: one final fixed-Huffman block holding only end-of-block.
constexpr BYTE kEmptyStream[2] = {0x03, 0x00};

// Whether zlib may beat libdeflate on the block: libdeflate ends a deflate block about every
// 300,000 bytes of input whatever the level, and on input that compresses more than 64 to 1 (runs
// of zeros, a sparse disk image) those blocks' headers are a large part of the output: 4 % on
// zeros, where zlib's level 9 at memLevel 9 ends one every 32,767 symbols (8 MiB of zeros).
// zlib is fast on such input, whose matches are all long.
bool HighlyCompressible(size_t nIn, size_t nOut) {
    return nOut < nIn / 64;
}

// The block compressed again by zlib into pOut, ending as the pool's blocks end: a sync flush
// (the last block not final, then an empty stored block) unless bFinal. Returns its length, or
// 0 when zlib failed or its output did not fit in nCapacity bytes.
size_t CompressWithZlib(z_stream* pStream, const BYTE* pIn, size_t nIn, BYTE* pOut,
                        size_t nCapacity, bool bFinal) {
    if (pStream == nullptr)
        return 0;
    pStream->next_in = const_cast<Bytef*>(pIn); // deflate never writes through next_in
    pStream->next_out = pOut;
    size_t nLeft = nIn;
    pStream->avail_out = static_cast<uInt>(std::min<size_t>(nCapacity, 1u << 30));
    for (;;) {
        const uInt nStep = static_cast<uInt>(std::min<size_t>(nLeft, 1u << 30));
        pStream->avail_in = nStep;
        nLeft -= nStep;
        const int nFlush = nLeft > 0 ? Z_NO_FLUSH : bFinal ? Z_FINISH : Z_SYNC_FLUSH;
        const int nStatus = deflate(pStream, nFlush);
        if (nLeft == 0) {
            const bool bDone =
                bFinal ? nStatus == Z_STREAM_END : nStatus == Z_OK && pStream->avail_out > 0;
            return bDone ? static_cast<size_t>(pStream->next_out - pOut) : 0;
        }
        if (nStatus != Z_OK || pStream->avail_in != 0)
            return 0;
    }
}

// libdeflate ends its output with a final block. One walk over the output finds where that
// block's header starts and where the stream ends, and proves on the way that the output
// inflates to exactly the block's input: the block's own check.
bool FindFinalBlock(const BYTE* pOut, size_t nOut, const BYTE* pIn, size_t nIn,
                    DeflateStreamBounds* pBounds) {
    if (!ScanDeflateAgainst(pOut, nOut, pIn, nIn, pBounds))
        return false;
    const ULONGLONG ullHeaderBit = pBounds->m_ullLastHeaderBit;
    return (pOut[ullHeaderBit / 8] >> (ullHeaderBit % 8) & 1u) != 0 &&
           pBounds->m_ullEndBit <= nOut * 8 && pBounds->m_ullEndBit > ullHeaderBit;
}

// Clears BFINAL, the first bit of the block header at ullHeaderBit.
void ClearFinalBit(BYTE* pOut, ULONGLONG ullHeaderBit) {
    BYTE& bHeader = pOut[ullHeaderBit / 8];
    bHeader = static_cast<BYTE>(bHeader & ~(1u << (ullHeaderBit % 8)));
}

// Ends the stream whose last block ends at ullEndBit on a byte boundary: an empty stored block
// follows, its three header bits (BFINAL 0, BTYPE 00) at ullEndBit, zero bits up to the byte
// boundary, then LEN 0000 and NLEN FFFF. The buffer must hold 5 bytes past the end bit's byte.
// Returns the stream's length in bytes.
size_t EndOnByteBoundary(BYTE* pOut, ULONGLONG ullEndBit) {
    const size_t nEndByte = static_cast<size_t>(ullEndBit / 8);
    const unsigned nEndBits = static_cast<unsigned>(ullEndBit % 8);
    if (nEndBits != 0)
        pOut[nEndByte] = static_cast<BYTE>(pOut[nEndByte] & ((1u << nEndBits) - 1));
    const size_t nLength = static_cast<size_t>((ullEndBit + 3 + 7) / 8);
    if (nLength > nEndByte + (nEndBits != 0 ? 1 : 0))
        pOut[nLength - 1] = 0;
    std::memcpy(pOut + nLength, kStoredLenNlen, sizeof kStoredLenNlen);
    return nLength + sizeof kStoredLenNlen;
}

} // namespace

// A block's buffers come from the pool's two sets (TakeInput, TakeOutput): its input from when it
// starts filling until its worker has compressed and checked it, its output from its hand-over
// until the sink has taken it. A block that waits its turn for the sink holds its output only.
struct CParallelDeflate::Block {
    std::unique_ptr<BYTE[]> m_pIn;
    size_t m_nInLength = 0;
    std::unique_ptr<BYTE[]> m_pOut;
    size_t m_nOutCapacity = 0;
    bool m_bOutputNew = false; // m_pOut is not yet zeroed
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
        if (m_bZlibReady)
            deflateEnd(&m_zlib);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // zlib's level 9 deflate, made the first time a block asks for it (HighlyCompressible).
    z_stream* Zlib() {
        if (!m_bZlibReady) {
            m_zlib = z_stream{};
            if (deflateInit2(&m_zlib, 9, Z_DEFLATED, -15, kZlibMemLevel, Z_DEFAULT_STRATEGY) !=
                Z_OK)
                return nullptr;
            m_bZlibReady = true;
        }
        return deflateReset(&m_zlib) == Z_OK ? &m_zlib : nullptr;
    }

    libdeflate_compressor* m_pCompressor = nullptr;
    z_stream m_zlib{};
    bool m_bZlibReady = false;
};

// The block size: every block starts without history and with its own Huffman tables, which
// costs bytes on each block (about 700 to 900 bytes on text), so blocks are as large as the
// pool allows: the largest power of two that still gives every worker two blocks, between
// 1 MiB and 4 MiB, and larger past 16,000 blocks (the block index's room). 4 MiB is the
// ceiling because the blocks in flight hold an input and an output buffer each, and a pool of
// 15 workers at 4 MiB already holds 136 MiB; it also bounds the time a stopped pool takes.
//
// Measured on the benchmark set (bench/engine: the stream's size against zlib level 9's single
// stream, memLevel 8; sizes do not depend on the machine's load), libdeflate level 9:
//   block        512 KiB    1 MiB    2 MiB    4 MiB    8 MiB
//   include tar  +0.80 %   +0.29 %  +0.08 %  -0.02 %  -0.08 %   (level 8 at 4 MiB: +0.09 %)
//   text tree    -0.12 %   -0.36 %  -0.46 %  -0.49 %
//   text-like    -0.80 %   -1.05 %  -1.13 %  -1.19 %
//   real files   -0.42 %   -0.54 %  -0.60 %  -0.62 %
//   words 100M   +1.24 %   +0.89 %  +0.72 %  +0.64 %  +0.61 %   (level 10, 4 MiB: -5.9 %)
//   zeros 100M   +6.16 %   +5.47 %  +4.39 %  +4.17 %            (any level, even one block)
//   zeros 100M, such blocks through zlib (HighlyCompressible): +0.71 % at 2 MiB, +0.19 % at 4 MiB
// Level 9 costs about 1.2x the CPU of level 8; level 10 (near-optimal parsing) 2.5 to 3x, which
// would put the pool behind pigz. On zeros libdeflate ends a deflate block every 300,000
// bytes or so whatever the level, zlib every 16,383 symbols (4 MiB of zeros): only blocks of
// 8 MiB and more would bring zeros below zlib's single stream, and words only level 10.
// Time (2027-01, 10 of 15 cores, load 35 to 45 from other work): 256 MiB of the text tree in
// 1.6 to 1.9 s at 4 MiB, 1.4 to 1.65 s at 2 or 1 MiB, for the same CPU time (the last round of
// blocks leaves workers idle); peak memory of the whole writer 132 MiB on 10 workers, 151 MiB
// on 15, the same for 256 MiB and 1 GiB; a pool of 10 stopped half way ends within 260 ms.
DWORD CParallelDeflate::ChooseBlockSize(ULONGLONG ullInputSize, UINT nThreads) {
    if (ullInputSize == ZIP_SIZE_UNKNOWN)
        return DEFAULT_BLOCK_SIZE;
    const ULONGLONG ullPerBlock =
        ullInputSize / (2 * static_cast<ULONGLONG>(std::max(nThreads, 1u)));
    ULONGLONG ullBlock = kPolicyMinBlock;
    while (ullBlock * 2 <= ullPerBlock && ullBlock < kPolicyMaxBlock)
        ullBlock *= 2;
    while ((ullInputSize + ullBlock - 1) / ullBlock > kMaxBlocks && ullBlock < (1ull << 31))
        ullBlock *= 2;
    return static_cast<DWORD>(ullBlock);
}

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
    // Inputs: one per worker being compressed, one queued and one filling. Outputs: one per
    // worker and as many again, for blocks that are finished or queued, so that a slow block at
    // the head does not idle the others at once (on the mixed tar a 4 MiB block takes from 0.05
    // to 0.3 s); large blocks keep to the budget, down to one output beyond the workers'. The
    // blocks that wait for the head hold no input, so the budget goes to outputs: on 10 workers
    // and 4 MiB, 12 inputs and 19 outputs where blocks holding both fitted 15 times. With no
    // thread the one block filling is compressed and passed on before the next is taken.
    const size_t nWorkers = m_threads.size();
    m_nOutCapacity = libdeflate_deflate_compress_bound(nullptr, m_dwBlockSize) + 8;
    if (nWorkers == 0) {
        m_nMaxInputs = m_nMaxOutputs = m_nMaxInFlight = 1;
        return;
    }
    m_nMaxInputs = nWorkers + 2;
    const ULONGLONG ullInputBytes = static_cast<ULONGLONG>(m_nMaxInputs) * m_dwBlockSize;
    const size_t nBudgetOutputs =
        ullInputBytes < kInFlightBudget
            ? static_cast<size_t>((kInFlightBudget - ullInputBytes) / m_nOutCapacity)
            : 0;
    const size_t nFull = 2 * nWorkers;
    m_nMaxOutputs = std::max(std::min(nFull, nBudgetOutputs), nWorkers + 1);
    m_nMaxInFlight = m_nMaxOutputs + 1;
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

int CParallelDeflate::FailByException() {
    // Whatever threw may have left a block out of line (taken, but never queued or drained):
    // the stream is broken from here on, and waiting for that block would never end.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return Fail(Z_MEM_ERROR);
    } catch (const std::system_error&) {
        return Fail(Z_ERRNO);
    } catch (...) {
        Fail(Z_STREAM_ERROR);
        throw;
    }
}

int CParallelDeflate::Write(const void* pData, size_t nLength) {
    if (m_nFailed != Z_OK)
        return m_nFailed;
    if (m_bFinished)
        return Z_STREAM_ERROR;
    try {
        return Feed(static_cast<const BYTE*>(pData), nLength);
    } catch (...) {
        return FailByException();
    }
}

int CParallelDeflate::Feed(const BYTE* pSrc, size_t nLength) {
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
            int nStatus = Submit(false);
            if (nStatus == Z_OK)
                nStatus = DrainDone(false);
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
    try {
        return Drain();
    } catch (...) {
        return FailByException();
    }
}

int CParallelDeflate::Drain() {
    if (m_ullTotalIn == 0) {
        m_sink(kEmptyStream, sizeof kEmptyStream);
        m_ullTotalOut = sizeof kEmptyStream;
        return Z_OK;
    }
    int nSubmitted = Submit(true);
    if (nSubmitted != Z_OK)
        return Fail(nSubmitted);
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
    std::unique_ptr<Block> pBlock;
    if (m_spare.empty()) {
        pBlock = std::make_unique<Block>();
    } else {
        pBlock = std::move(m_spare.back());
        m_spare.pop_back();
    }
    int nStatus = TakeInput(*pBlock);
    if (nStatus != Z_OK)
        return nStatus;
    pBlock->m_nInLength = 0;
    pBlock->m_nOutLength = 0;
    m_pFilling = std::move(pBlock);
    return Z_OK;
}

// Buffers are made up to their bound before any is reused, so that the footprint reaches its
// bound within the first blocks whatever the timing of the workers.
int CParallelDeflate::TakeInput(Block& block) {
    if (m_nInputsMade < m_nMaxInputs) {
        block.m_pIn.reset(new BYTE[m_dwBlockSize]);
        ++m_nInputsMade;
        return Z_OK;
    }
    for (;;) {
        {
            // Every input is in a block that is queued or being compressed: the first worker to
            // finish one gives its input back. Blocks finished meanwhile go to the sink.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_blockDone.wait(lock, [this] {
                return !m_spareInputs.empty() ||
                       (!m_inFlight.empty() && m_inFlight.front()->m_bDone);
            });
            if (!m_spareInputs.empty()) {
                block.m_pIn = std::move(m_spareInputs.back());
                m_spareInputs.pop_back();
                return Z_OK;
            }
        }
        int nStatus = DrainDone(false);
        if (nStatus != Z_OK)
            return nStatus;
    }
}

// A new output is zeroed by the worker that first compresses into it (CompressBlock).
int CParallelDeflate::TakeOutput(Block& block) {
    if (m_nOutputsMade < m_nMaxOutputs) {
        block.m_pOut.reset(new BYTE[m_nOutCapacity]);
        block.m_bOutputNew = true;
        ++m_nOutputsMade;
    } else {
        // Every output is in flight: the oldest block must reach the sink first.
        while (m_spareOutputs.empty()) {
            int nStatus = DrainDone(true);
            if (nStatus != Z_OK)
                return nStatus;
        }
        block.m_pOut = std::move(m_spareOutputs.back());
        m_spareOutputs.pop_back();
    }
    block.m_nOutCapacity = m_nOutCapacity;
    return Z_OK;
}

int CParallelDeflate::Submit(bool bFinal) {
    int nStatus = TakeOutput(*m_pFilling);
    if (nStatus != Z_OK)
        return nStatus;
    Block* pBlock = m_pFilling.get();
    pBlock->m_bFinal = bFinal;
    pBlock->m_bDone = false;
    pBlock->m_nStatus = Z_OK;
    if (m_threads.empty()) {
        // No worker runs: the block is compressed here and waits in line like any other.
        pBlock->m_nStatus = CompressBlock(*m_workers.front(), *pBlock);
        pBlock->m_bDone = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_spareInputs.push_back(std::move(pBlock->m_pIn));
        m_inFlight.push_back(std::move(m_pFilling));
        return Z_OK;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight.push_back(std::move(m_pFilling));
        m_queue.push_back(pBlock);
    }
    m_workReady.notify_one();
    return Z_OK;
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
        m_sink(pBlock->m_pOut.get(), pBlock->m_nOutLength);
        m_ullTotalOut += pBlock->m_nOutLength;
        m_blockLengths.push_back(static_cast<DWORD>(pBlock->m_nOutLength));
        m_spareOutputs.push_back(std::move(pBlock->m_pOut));
        m_spare.push_back(std::move(pBlock));
    }
}

void CParallelDeflate::SetGiveUpFlag(const std::atomic<bool>* pGiveUp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pGiveUp = pGiveUp;
}

void CParallelDeflate::WorkerLoop(Worker* pWorker) {
    for (;;) {
        Block* pBlock;
        bool bGivenUp;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_workReady.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
            if (m_bStop)
                return;
            pBlock = m_queue.front();
            m_queue.pop_front();
            bGivenUp = m_pGiveUp != nullptr && m_pGiveUp->load();
        }
        // A block of a stream given up fails at once; the feeder learns of it in order, as of
        // any failed block, and stops feeding.
        int nStatus = bGivenUp ? Z_STREAM_ERROR : CompressBlock(*pWorker, *pBlock);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pBlock->m_nStatus = nStatus;
            pBlock->m_bDone = true;
            m_spareInputs.push_back(std::move(pBlock->m_pIn));
        }
        m_blockDone.notify_one();
    }
}

int CParallelDeflate::CompressBlock(Worker& worker, Block& block) {
    const BYTE* pIn = block.m_pIn.get();
    const size_t nIn = block.m_nInLength;
    BYTE* pOut = block.m_pOut.get();
    if (block.m_bOutputNew) {
        // Zeroing touches all of the new output at once: otherwise its pages become resident
        // one by one as blocks that compress worse come along, and the pool's footprint would
        // creep up with the input's length instead of staying at its bound from the start.
        // Here rather than on the feeder: the first touch of fresh memory (about half a
        // millisecond a MiB on the benchmark's virtual machine) was most of the feeder's time
        // while it filled the first blocks, which the workers waited for one after another.
        std::memset(pOut, 0, block.m_nOutCapacity);
        block.m_bOutputNew = false;
    }
    block.m_dwCrc32 = libdeflate_crc32(0, pIn, nIn);
    const size_t nOut =
        libdeflate_deflate_compress(worker.m_pCompressor, pIn, nIn, pOut, block.m_nOutCapacity - 8);
    if (nOut == 0) // cannot happen with a buffer of the bound's size
        return Z_STREAM_ERROR;
    if (HighlyCompressible(nIn, nOut)) {
        // zlib's stream is written after libdeflate's and kept when it is the shorter; it ends
        // as a block must end already.
        BYTE* pZlib = pOut + nOut + 8;
        const size_t nZlib = CompressWithZlib(worker.Zlib(), pIn, nIn, pZlib,
                                              block.m_nOutCapacity - nOut - 8, block.m_bFinal);
        if (nZlib != 0 && nZlib < nOut) {
            std::memmove(pOut, pZlib, nZlib);
            block.m_nOutLength = nZlib;
            return Z_OK;
        }
    }
    if (block.m_bFinal) {
        block.m_nOutLength = nOut;
        return Z_OK;
    }
    DeflateStreamBounds bounds;
    if (!FindFinalBlock(pOut, nOut, pIn, nIn, &bounds))
        return Z_STREAM_ERROR;
    ClearFinalBit(pOut, bounds.m_ullLastHeaderBit);
    block.m_nOutLength = EndOnByteBoundary(pOut, bounds.m_ullEndBit);
    return Z_OK;
}
