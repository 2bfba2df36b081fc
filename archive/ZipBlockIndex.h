// The block index of an entry (extra field 0x7a67): the writer builds it from the parallel
// deflate's block lengths, the reader checks it against the entry it claims to describe.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <string>
#include <vector>

// Bounds the reader puts on an index it trusts. Blocks smaller than the parallel writer's
// smallest, or so large that a few of them in flight would not fit the reader's memory, are
// not worth inflating side by side: such an entry is inflated as one stream.
constexpr DWORD ZIP_BLOCK_INDEX_MIN_BLOCK = 64u * 1024;
constexpr DWORD ZIP_BLOCK_INDEX_MAX_BLOCK = 16u << 20;

// What a checked block index says of one entry. A plain value.
struct ZipBlockIndex {
    DWORD m_dwBlockSize = 0;
    // The compressed length of every block in order, the last one (which the field does not
    // store: the rest of the compressed size) included. At least two.
    std::vector<DWORD> m_lengths;
    ULONGLONG m_ullUncompressedSize = 0;
    DWORD m_dwMaxLength = 0; // the largest of m_lengths

    size_t GetBlockCount() const { return m_lengths.size(); }
    // The bytes block nBlock inflates to: the block size, the last block the remainder.
    DWORD GetOutputSize(size_t nBlock) const;
};

namespace orlemo::zipindex {

// The most a block of dwInput bytes may take compressed and still be trusted: libdeflate's
// bound (a few bytes per 5,000 of input over a stored copy) and the pool's closing stored block,
// with room to spare. The writer never exceeds it; the reader refuses an index above it.
DWORD MaxCompressedLength(DWORD dwInput);

// The whole field, header id and data size first, for blocks of dwBlockSize whose compressed
// lengths are lengths, in order and all of them (the last is not stored). Empty when there are
// fewer than two blocks, when a length exceeds MaxCompressedLength, or when the field would take
// more than dwRoom bytes. Throws std::bad_alloc.
std::string BlockIndexField(DWORD dwBlockSize, const std::vector<DWORD>& lengths, DWORD dwRoom);

// Looks for the block index in a central header's extra field (pExtra, nExtra bytes) of an entry
// of ullUncompressed bytes stored in ullCompressed. Returns true and fills index only when the
// fields add up to nExtra, exactly one of them is the index, and it fits the entry: version 1,
// a block size from ZIP_BLOCK_INDEX_MIN_BLOCK to ZIP_BLOCK_INDEX_MAX_BLOCK, one stored length for
// every block but the last of ceil(ullUncompressed / block size) (two at least), each length from
// 1 to MaxCompressedLength of its block's output, and the stored lengths less than ullCompressed,
// the last block's the rest within its own bound. False, index untouched, for anything else.
// Throws std::bad_alloc.
bool FindBlockIndex(const BYTE* pExtra, size_t nExtra, ULONGLONG ullUncompressed,
                    ULONGLONG ullCompressed, ZipBlockIndex& index);

} // namespace orlemo::zipindex
