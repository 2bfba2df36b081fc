/*
 * Converts the compressed lengths of an entry's blocks to an extra-field record and back.
 * BlockIndexField stores every length but the last, and FindBlockIndex recovers that one by
 * subtracting the stored lengths from the entry's compressed size. Both take their length limit
 * from MaxCompressedLength, so changing it alters what is written and what is accepted.
 */
#include "archive/ZipBlockIndex.h"

#include "archive/ZipFormat.h"

namespace {

// Builds the value from the highest byte down, whatever the host's byte order: bytes 34 12 give
// 0x12, then 0x1234. The caller checks that nBytes, at most 4, can be read.
DWORD LoadLe(const BYTE* p, int nBytes) {
    DWORD v = 0;
    for (int i = nBytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

void StoreLe(std::string& s, DWORD v, int nBytes) {
    for (int i = 0; i < nBytes; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

} // namespace

DWORD ZipBlockIndex::GetOutputSize(size_t nBlock) const {
    if (nBlock + 1 < m_lengths.size())
        return m_dwBlockSize;
    // With 150,000 bytes in blocks of 65,536, the last of three blocks gets 150,000 - 131,072 =
    // 18,928. The product is 64-bit because the blocks before the last may pass 4 GiB.
    return static_cast<DWORD>(m_ullUncompressedSize -
                              static_cast<ULONGLONG>(m_dwBlockSize) * (m_lengths.size() - 1));
}

namespace orlemo::zipindex {

DWORD MaxCompressedLength(DWORD dwInput) {
    return dwInput + dwInput / 256 + 1024;
}

std::string BlockIndexField(DWORD dwBlockSize, const std::vector<DWORD>& lengths, DWORD dwRoom) {
    if (lengths.size() < 2 || dwBlockSize == 0)
        return {};
    const size_t nSize =
        ZIP_EXTRA_HEADER_SIZE + ZIP_BLOCK_INDEX_FIXED_SIZE + 4 * (lengths.size() - 1);
    // The second limit also keeps the data size within the two bytes StoreLe gives it; higher bits
    // would be dropped silently.
    if (nSize > dwRoom || nSize > ZIP_EXTRA_MAX_LENGTH)
        return {};
    // The last length is checked too, although it is not stored, because the reader derives it and
    // tests it as well.
    for (DWORD dwLength : lengths) {
        if (dwLength == 0 || dwLength > MaxCompressedLength(dwBlockSize))
            return {};
    }
    std::string s;
    s.reserve(nSize);
    StoreLe(s, ZIP_EXTRA_BLOCK_INDEX, 2);                             // header id
    StoreLe(s, static_cast<DWORD>(nSize - ZIP_EXTRA_HEADER_SIZE), 2); // data size
    StoreLe(s, ZIP_BLOCK_INDEX_VERSION, 1);                           // version
    StoreLe(s, dwBlockSize, 4);                                       // block size
    for (size_t i = 0; i + 1 < lengths.size(); ++i)
        StoreLe(s, lengths[i], 4); // compressed length of block i
    return s;
}

bool FindBlockIndex(const BYTE* pExtra, size_t nExtra, ULONGLONG ullUncompressed,
                    ULONGLONG ullCompressed, ZipBlockIndex& index) {
    const BYTE* pData = nullptr;
    size_t nData = 0;
    size_t at = 0;
    while (at < nExtra) {
        // Fields that do not add up to the extra field's length say nothing trustworthy.
        if (nExtra - at < ZIP_EXTRA_HEADER_SIZE)
            return false;
        const DWORD dwId = LoadLe(pExtra + at, 2);   // header id
        const size_t n = LoadLe(pExtra + at + 2, 2); // data size
        // Compared with the room left instead of computing at + n first, which keeps at <= nExtra
        // and the subtractions above from wrapping.
        if (n > nExtra - at - ZIP_EXTRA_HEADER_SIZE)
            return false;
        if (dwId == ZIP_EXTRA_BLOCK_INDEX) {
            // Two indexes cannot both be right.
            if (pData != nullptr)
                return false;
            pData = pExtra + at + ZIP_EXTRA_HEADER_SIZE;
            nData = n;
        }
        at += ZIP_EXTRA_HEADER_SIZE + n;
    }
    if (pData == nullptr || nData < ZIP_BLOCK_INDEX_FIXED_SIZE)
        return false;
    if (pData[0] != ZIP_BLOCK_INDEX_VERSION) // version
        return false;
    const DWORD dwBlockSize = LoadLe(pData + 1, 4); // block size
    if (dwBlockSize < ZIP_BLOCK_INDEX_MIN_BLOCK || dwBlockSize > ZIP_BLOCK_INDEX_MAX_BLOCK)
        return false;
    // One stored length for each block but the last.
    if ((nData - ZIP_BLOCK_INDEX_FIXED_SIZE) % 4 != 0)
        return false;
    const ULONGLONG ullStored = (nData - ZIP_BLOCK_INDEX_FIXED_SIZE) / 4;
    // Rounds up without an addition that could overflow: 150,000 / 65,536 is 2 with a remainder,
    // so 3 blocks and 2 stored lengths.
    const ULONGLONG ullBlocks =
        ullUncompressed / dwBlockSize + (ullUncompressed % dwBlockSize != 0);
    if (ullBlocks < 2 || ullStored != ullBlocks - 1)
        return false;

    ZipBlockIndex found;
    found.m_dwBlockSize = dwBlockSize;
    found.m_ullUncompressedSize = ullUncompressed;
    // The count already matches the lengths present in the field, so a huge claimed size cannot
    // cause a huge reservation.
    found.m_lengths.reserve(static_cast<size_t>(ullBlocks));
    const DWORD dwMax = MaxCompressedLength(dwBlockSize);
    ULONGLONG ullSum = 0;
    for (ULONGLONG i = 0; i < ullStored; ++i) {
        const DWORD dwLength = LoadLe(pData + ZIP_BLOCK_INDEX_FIXED_SIZE + 4 * i, 4);
        if (dwLength == 0 || dwLength > dwMax)
            return false;
        ullSum += dwLength;
        found.m_lengths.push_back(dwLength);
    }
    // The last block takes the rest of the compressed size: at least a byte, within its bound.
    if (ullSum >= ullCompressed)
        return false;
    const ULONGLONG ullLast = ullCompressed - ullSum;
    // GetOutputSize counts the entries of m_lengths, so the last block needs a placeholder before
    // its size can be asked for. The bound is tested in 64 bits, before the narrowing cast.
    found.m_lengths.push_back(0);
    if (ullLast > MaxCompressedLength(found.GetOutputSize(found.m_lengths.size() - 1)))
        return false;
    found.m_lengths.back() = static_cast<DWORD>(ullLast);
    for (DWORD dwLength : found.m_lengths)
        found.m_dwMaxLength = dwLength > found.m_dwMaxLength ? dwLength : found.m_dwMaxLength;
    index = std::move(found);
    return true;
}

} // namespace orlemo::zipindex
