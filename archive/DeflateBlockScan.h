// ScanDeflateAgainst: walks a raw deflate stream against the bytes it must decode to, for
// CParallelDeflate, which must find where a compressed block's last deflate block starts.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>

// Where a raw deflate stream's final block starts and where the stream ends, in bits from the
// first byte's least significant bit.
struct DeflateStreamBounds {
    ULONGLONG m_ullLastHeaderBit = 0; // the final block's BFINAL bit
    ULONGLONG m_ullEndBit = 0;        // the bit after the final block's end-of-block code
};

// Decodes the raw deflate stream pStream[0, nStream) without writing any output: every literal
// and every copy is compared with pExpected[0, nExpected) at the place it would be written, so
// the walk proves that the stream inflates to exactly those bytes, which is a stronger check
// than a length and a CRC-32 of the output.
//
// Returns true, with *pBounds set, when the stream is complete and valid as zlib's inflate
// judges it (complete Huffman codes but for a single code of one bit, an end-of-block code,
// no distance before the stream's start, LEN and NLEN that agree), its final block ends within
// nStream bytes and it decodes to exactly nExpected bytes equal to pExpected. Returns false on
// the first difference, when the stream is cut or invalid, or when it decodes to more or fewer
// bytes; *pBounds is then unspecified. Bytes of pStream after the end bit are not looked at.
// Allocates nothing and touches only its arguments, so any thread may call it.
bool ScanDeflateAgainst(const BYTE* pStream, size_t nStream, const BYTE* pExpected,
                        size_t nExpected, DeflateStreamBounds* pBounds);
