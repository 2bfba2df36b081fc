// CZipReader's side of the block index: the entry's blocks inflated side by side
// (CZipBlockInflater), and the way back to the one stream when a block does not fit its index.
#include "archive/ZipReader.h"

#include "archive/ZipBlockIndex.h"
#include "archive/ZipBlockInflate.h"
#include "archive/ZipReaderInflate.h"

#include <algorithm>
#include <vector>

namespace {

constexpr UINT kStoredLikeThreads = 4;

} // namespace

bool CZipReader::IsInflatingBlocks() const {
    return m_pReadState && m_pReadState->m_pBlocks;
}

bool CZipReader::StartBlockInflate(ZipReadState& state) {
    const ZipEntryInfo& info = m_currentInfo;
    // An index names two blocks of 64 KiB at least: enough for a pool of a few threads.
    if (info.m_dwExtraFieldLength < ZIP_EXTRA_HEADER_SIZE + ZIP_BLOCK_INDEX_FIXED_SIZE)
        return false;
    std::vector<BYTE> extra(info.m_dwExtraFieldLength);
    GetEntryInfo(nullptr, nullptr, 0, extra.data(), static_cast<DWORD>(extra.size()));
    ZipBlockIndex index;
    if (!orlemo::zipindex::FindBlockIndex(extra.data(), extra.size(), info.m_ullUncompressedSize,
                                          info.m_ullCompressedSize, index))
        return false;
    // On one CPU the caller's thread inflates the blocks itself: a hand-over would only cost.
    const UINT nCpus = orlemo::GetInflateThreadCount();
    UINT nThreads =
        nCpus <= 1 ? 0 : static_cast<UINT>(std::min<size_t>(nCpus, index.GetBlockCount()));
    // Data that hardly compresses is stored blocks, whose inflate is a copy at the caller's own
    // pace: four workers keep up with the caller's delivery, more only cost their threads and
    // slots (bench/extract: 64 MiB of random bytes on 10 CPUs, 2 workers 18-22 ms, 4 and 6
    // 15-17, 10 19).
    if (info.m_ullCompressedSize >= info.m_ullUncompressedSize / 16 * 15)
        nThreads = std::min(nThreads, kStoredLikeThreads);
    // The workers read their blocks themselves while the caller's thread delivers: CFile reads
    // at a place of their own (pread), so neither moves the other's.
    const ULONGLONG ullBase = m_ullArchiveStart + state.m_ullDataStart;
    const CFile& file = m_file;
    state.m_pBlocks = std::make_unique<CZipBlockInflater>(
        index, nThreads, [&file, ullBase](ULONGLONG ullOffset, BYTE* pData, DWORD dwLength) {
            return file.ReadAt(ullBase + ullOffset, pData, dwLength) != FALSE;
        });
    return true;
}

bool CZipReader::NextBlockOutput() {
    ZipReadState& state = *m_pReadState;
    CZipBlockInflater& blocks = *state.m_pBlocks;
    const CZipBlockInflater::Output* pOut = blocks.TakeOutput();
    // The block held before is the pool's again: nothing may point into it.
    state.m_pOut = nullptr;
    state.m_dwOutPos = 0;
    state.m_dwOutEnd = 0;
    if (pOut->bFailed) {
        // Every byte delivered so far is the stream's own; the pipe starts over from the
        // stream's first byte and passes over them. The blocks go only once the pipe exists, so
        // that a failure to make it leaves the entry as it was.
        std::unique_ptr<CZipInflatePipe> pPipe = StartInflate();
        state.m_pBlocks.reset();
        state.m_pPipe = std::move(pPipe);
        state.m_ullSkip = m_currentInfo.m_ullUncompressedSize - state.m_ullRemainingUncompressed;
        state.m_ullDataPos = state.m_ullDataStart;
        state.m_ullRemainingCompressed = m_currentInfo.m_ullCompressedSize;
        return false;
    }
    state.m_pOut = pOut->pData;
    state.m_dwOutEnd = pOut->dwSize;
    state.m_dwCrc32 = pOut->dwCrc32;
    state.m_bStreamEnded = pOut->bEnd;
    state.m_nInflateError = 0;
    return true;
}
