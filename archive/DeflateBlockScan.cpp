#include "archive/DeflateBlockScan.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kEndOfBlock = 256;

// Base and extra bits of the length symbols 257 to 285 and of the distance symbols 0 to 29.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block's header lists the code length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                          11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads the stream's bits, least significant first. Past the stream's end it reads zero bytes,
// which are counted: the walk fails once it has used a bit beyond the end.
class CBitReader {
public:
    CBitReader(const BYTE* pData, size_t nLength) : m_pData(pData), m_nLength(nLength) {}

    // Makes at least 56 bits available.
    void Refill() {
        if (m_nPos + 8 <= m_nLength) {
            uint64_t ullWord;
            std::memcpy(&ullWord, m_pData + m_nPos, sizeof ullWord); // little-endian host
            m_ullBits |= ullWord << m_nCount;
            m_nPos += (63 - m_nCount) >> 3;
            m_nCount |= 56;
            return;
        }
        while (m_nCount <= 56) {
            uint64_t ullByte = m_nPos < m_nLength ? m_pData[m_nPos] : 0;
            m_ullBits |= ullByte << m_nCount;
            ++m_nPos;
            m_nCount += 8;
        }
    }
    // nBits (up to 32) from the refilled buffer.
    uint32_t Peek(unsigned nBits) const {
        return static_cast<uint32_t>(m_ullBits & ((uint64_t{1} << nBits) - 1));
    }
    void Drop(unsigned nBits) {
        m_ullBits >>= nBits;
        m_nCount -= nBits;
    }
    uint32_t Take(unsigned nBits) {
        uint32_t n = Peek(nBits);
        Drop(nBits);
        return n;
    }
    // The position of the next unused bit.
    ULONGLONG BitPos() const { return static_cast<ULONGLONG>(m_nPos) * 8 - m_nCount; }
    bool Overrun() const { return BitPos() > static_cast<ULONGLONG>(m_nLength) * 8; }
    // Moves to the next byte boundary and forgets the buffer; returns the byte position.
    size_t AlignToByte() {
        size_t nByte = static_cast<size_t>((BitPos() + 7) / 8);
        m_nPos = nByte;
        m_ullBits = 0;
        m_nCount = 0;
        return nByte;
    }
    void SkipBytes(size_t nBytes) { m_nPos += nBytes; }

private:
    const BYTE* m_pData;
    size_t m_nLength;
    size_t m_nPos = 0; // the next byte to load
    uint64_t m_ullBits = 0;
    unsigned m_nCount = 0;
};

// A canonical Huffman code as lookup tables indexed by the stream's next bits: a primary table
// of up to kPrimaryBits bits, small enough to stay in the first-level cache and cheap to fill
// for each of the many blocks a stream holds, and below it one subtable for each primary index
// that longer codes begin with. An entry holds the symbol or the subtable's offset (above bit
// 16), a subtable's index bits (bits 8 to 15), a subtable mark (bit 4) and the code's whole
// length (low 4 bits; 0 where no code begins with those bits).
struct CHuffmanTable {
    static constexpr unsigned kPrimaryBits = 10;
    static constexpr uint32_t kSubtable = 16;
    // The primary table, then at most one subtable of the longest code's depth per primary index.
    static constexpr size_t kCapacity = (1u << kPrimaryBits) + (1u << kMaxCodeBits);

    unsigned m_nBits = 0; // of the primary table
    uint32_t m_entries[kCapacity];

    // Builds the code of pLengths[0, nSymbols). Refuses, as zlib's inflate does, an
    // over-subscribed code, and an incomplete one unless bAllowSingle and its longest code has
    // one bit (a code of a single symbol).
    bool Build(const uint8_t* pLengths, unsigned nSymbols, bool bAllowSingle) {
        unsigned counts[kMaxCodeBits + 1] = {};
        for (unsigned i = 0; i < nSymbols; ++i)
            ++counts[pLengths[i]];
        counts[0] = 0;
        unsigned nMax = 0;
        int nLeft = 1;
        for (unsigned nLen = 1; nLen <= kMaxCodeBits; ++nLen) {
            nLeft = nLeft * 2 - static_cast<int>(counts[nLen]);
            if (nLeft < 0)
                return false; // over-subscribed
            if (counts[nLen] != 0)
                nMax = nLen;
        }
        if (nMax == 0) {
            // No code at all: zlib takes it (a block of literals only has no distance code),
            // and any attempt to decode with it fails.
            if (!bAllowSingle)
                return false;
            m_nBits = 1;
            m_entries[0] = m_entries[1] = 0;
            return true;
        }
        if (nLeft > 0 && !(bAllowSingle && nMax == 1))
            return false; // incomplete
        m_nBits = nMax < kPrimaryBits ? nMax : kPrimaryBits;
        const unsigned nPrimary = 1u << m_nBits;
        std::memset(m_entries, 0, nPrimary * sizeof m_entries[0]);
        unsigned next[kMaxCodeBits + 2] = {};
        unsigned nCode = 0;
        for (unsigned nLen = 1; nLen <= kMaxCodeBits; ++nLen) {
            nCode = (nCode + counts[nLen - 1]) << 1;
            next[nLen] = nCode;
        }
        const unsigned nSubBits = nMax - m_nBits; // every subtable is as deep as the longest code
        size_t nUsed = nPrimary;
        for (unsigned nSym = 0; nSym < nSymbols; ++nSym) {
            const unsigned nLen = pLengths[nSym];
            if (nLen == 0)
                continue;
            const unsigned nCodeBits = next[nLen]++;
            unsigned nReversed = 0;
            for (unsigned i = 0; i < nLen; ++i)
                nReversed |= ((nCodeBits >> i) & 1u) << (nLen - 1 - i);
            const uint32_t nEntry = (static_cast<uint32_t>(nSym) << 16) | nLen;
            if (nLen <= m_nBits) {
                for (unsigned i = nReversed; i < nPrimary; i += 1u << nLen)
                    m_entries[i] = nEntry;
                continue;
            }
            uint32_t& head = m_entries[nReversed & (nPrimary - 1)];
            if (head == 0) {
                if (nUsed + (size_t{1} << nSubBits) > kCapacity)
                    return false; // cannot happen for a code that is not over-subscribed
                head = (static_cast<uint32_t>(nUsed) << 16) | (nSubBits << 8) | kSubtable;
                std::memset(m_entries + nUsed, 0, (size_t{1} << nSubBits) * sizeof m_entries[0]);
                nUsed += size_t{1} << nSubBits;
            }
            uint32_t* pSub = m_entries + (head >> 16);
            for (unsigned i = nReversed >> m_nBits; i < (1u << nSubBits);
                 i += 1u << (nLen - m_nBits))
                pSub[i] = nEntry;
        }
        return true;
    }

    // The next symbol, or -1 where no code begins with the stream's next bits. The reader must
    // hold at least kMaxCodeBits bits.
    int Decode(CBitReader& reader) const {
        uint32_t nEntry = m_entries[reader.Peek(m_nBits)];
        if (nEntry & kSubtable) {
            const unsigned nSubBits = (nEntry >> 8) & 0xffu;
            nEntry = m_entries[(nEntry >> 16) + ((reader.Peek(m_nBits + nSubBits) >> m_nBits))];
        }
        const unsigned nLen = nEntry & 15u;
        if (nLen == 0)
            return -1;
        reader.Drop(nLen);
        return static_cast<int>(nEntry >> 16);
    }
};

struct CScanTables {
    CHuffmanTable m_litLen;
    CHuffmanTable m_dist;
};

bool BuildFixed(CScanTables& tables) {
    uint8_t lengths[kLitLenSymbols + kDistSymbols];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 256 - 144);
    std::memset(lengths + 256, 7, 280 - 256);
    std::memset(lengths + 280, 8, kLitLenSymbols - 280);
    std::memset(lengths + kLitLenSymbols, 5, kDistSymbols);
    return tables.m_litLen.Build(lengths, kLitLenSymbols, false) &&
           tables.m_dist.Build(lengths + kLitLenSymbols, kDistSymbols, false);
}

// Reads a dynamic block's header (after BTYPE) into the tables.
bool ReadDynamicHeader(CBitReader& reader, CScanTables& tables) {
    reader.Refill();
    const unsigned nLitLen = reader.Take(5) + 257; // HLIT
    const unsigned nDist = reader.Take(5) + 1;     // HDIST
    const unsigned nCodeLen = reader.Take(4) + 4;  // HCLEN
    if (nLitLen > 286 || nDist > 30)
        return false; // too many length or distance symbols
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < nCodeLen; ++i) {
        reader.Refill();
        codeLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(reader.Take(3));
    }
    CHuffmanTable& codeLenTable = tables.m_dist; // free until the distance code is built
    if (!codeLenTable.Build(codeLengths, 19, false))
        return false;
    uint8_t lengths[286 + 30] = {};
    const unsigned nTotal = nLitLen + nDist;
    for (unsigned i = 0; i < nTotal;) {
        reader.Refill();
        int nSym = codeLenTable.Decode(reader);
        if (nSym < 0)
            return false;
        if (nSym < 16) {
            lengths[i++] = static_cast<uint8_t>(nSym);
            continue;
        }
        uint8_t nValue = 0;
        unsigned nRepeat;
        if (nSym == 16) {
            if (i == 0)
                return false; // a repeat with no length before it
            nValue = lengths[i - 1];
            nRepeat = 3 + reader.Take(2);
        } else if (nSym == 17) {
            nRepeat = 3 + reader.Take(3);
        } else {
            nRepeat = 11 + reader.Take(7);
        }
        if (nRepeat > nTotal - i)
            return false; // repeats past the end of the lengths
        std::memset(lengths + i, nValue, nRepeat);
        i += nRepeat;
    }
    if (lengths[kEndOfBlock] == 0)
        return false; // no end-of-block code
    return tables.m_litLen.Build(lengths, nLitLen, true) &&
           tables.m_dist.Build(lengths + nLitLen, nDist, true);
}

// Walks one Huffman-coded block's data, comparing as it goes; *pOut is the output position.
bool WalkCodedBlock(CBitReader& reader, const CScanTables& tables, const BYTE* pExpected,
                    size_t nExpected, size_t* pOut) {
    size_t nOut = *pOut;
    for (;;) {
        // 56 bits hold a literal/length code (15), its extra bits (5), a distance code (15) and
        // its extra bits (13).
        reader.Refill();
        int nSym = tables.m_litLen.Decode(reader);
        if (nSym < 0)
            return false;
        if (nSym < 256) {
            if (nOut >= nExpected || pExpected[nOut] != static_cast<BYTE>(nSym))
                return false;
            ++nOut;
            continue;
        }
        if (nSym == kEndOfBlock)
            break;
        unsigned nLenSym = static_cast<unsigned>(nSym) - 257;
        if (nLenSym >= 29)
            return false; // symbols 286 and 287
        size_t nLength = kLengthBase[nLenSym] + reader.Take(kLengthExtra[nLenSym]);
        int nDistSym = tables.m_dist.Decode(reader);
        if (nDistSym < 0 || nDistSym >= 30)
            return false;
        size_t nDistance = kDistBase[nDistSym] + reader.Take(kDistExtra[nDistSym]);
        if (nDistance > nOut || nLength > nExpected - nOut)
            return false;
        // The bytes a copy would write are the expected ones exactly when they equal the
        // expected bytes nDistance before them, overlapping or not.
        if (std::memcmp(pExpected + nOut, pExpected + nOut - nDistance, nLength) != 0)
            return false;
        nOut += nLength;
    }
    *pOut = nOut;
    return !reader.Overrun();
}

} // namespace

bool ScanDeflateAgainst(const BYTE* pStream, size_t nStream, const BYTE* pExpected,
                        size_t nExpected, DeflateStreamBounds* pBounds) {
    CBitReader reader(pStream, nStream);
    CScanTables tables;
    size_t nOut = 0;
    for (;;) {
        const ULONGLONG ullHeaderBit = reader.BitPos();
        reader.Refill();
        const bool bFinal = reader.Take(1) != 0; // BFINAL
        const unsigned nType = reader.Take(2);   // BTYPE
        if (nType == 0) {
            // Stored: LEN and NLEN from the next byte boundary, then LEN bytes as they are.
            size_t nByte = reader.AlignToByte();
            if (nByte + 4 > nStream)
                return false;
            const unsigned nLen = pStream[nByte] | (pStream[nByte + 1] << 8);
            const unsigned nNLen = pStream[nByte + 2] | (pStream[nByte + 3] << 8);
            if ((nLen ^ 0xffffu) != nNLen)
                return false;
            nByte += 4;
            if (nLen > nStream - nByte || nLen > nExpected - nOut ||
                std::memcmp(pStream + nByte, pExpected + nOut, nLen) != 0)
                return false;
            nOut += nLen;
            reader.SkipBytes(4 + nLen);
        } else if (nType == 3) {
            return false; // reserved block type
        } else {
            if (!(nType == 1 ? BuildFixed(tables) : ReadDynamicHeader(reader, tables)))
                return false;
            if (!WalkCodedBlock(reader, tables, pExpected, nExpected, &nOut))
                return false;
        }
        if (reader.Overrun())
            return false;
        if (bFinal) {
            pBounds->m_ullLastHeaderBit = ullHeaderBit;
            pBounds->m_ullEndBit = reader.BitPos();
            return nOut == nExpected;
        }
    }
}
