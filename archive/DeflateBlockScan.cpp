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

// What a code's entry says once its bits are taken: the symbol's meaning, decoded when the
// table is built so that the walk does no second lookup. Above bit 16 the value (a literal,
// a length's or a distance's base, a code length symbol, a subtable's offset), bits 8 to 11
// the extra bits that follow (a subtable's index bits), then the kind, and in the low 4 bits
// the code's whole length (0 where no code begins with those bits, or the symbol is invalid).
constexpr uint32_t kEntryLiteral = 0x10; // a literal byte, or any symbol of the code length code
constexpr uint32_t kEntryLength = 0x20;  // a length (litlen) or a distance (dist)
constexpr uint32_t kEntryEnd = 0x40;     // end-of-block
constexpr uint32_t kEntrySubtable = 0x80;

constexpr uint32_t Entry(uint32_t nValue, uint32_t nExtra, uint32_t nKind) {
    return (nValue << 16) | (nExtra << 8) | nKind;
}

// A canonical Huffman code as lookup tables indexed by the stream's next bits: a primary table
// of up to kPrimaryBits bits, small enough to stay in the first-level cache and cheap to fill
// for each of the many blocks a stream holds, and below it one subtable for each primary index
// that longer codes begin with.
struct CHuffmanTable {
    static constexpr unsigned kPrimaryBits = 11;
    // The primary table, then at most one subtable of the longest code's depth per primary index.
    static constexpr size_t kCapacity = (1u << kPrimaryBits) + (1u << kMaxCodeBits);

    unsigned m_nBits = 0; // of the primary table
    uint32_t m_entries[kCapacity];

    // Builds the code of pLengths[0, nSymbols), symbol n standing for pMeaning[n] (an Entry
    // without its length; 0 for a symbol the format does not allow, which decodes as no code).
    // Refuses, as zlib's inflate does, an over-subscribed code, and an incomplete one unless
    // bAllowSingle and its longest code has one bit (a code of a single symbol).
    bool Build(const uint8_t* pLengths, unsigned nSymbols, bool bAllowSingle,
               const uint32_t* pMeaning) {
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
            const uint32_t nEntry = pMeaning[nSym] == 0 ? 0 : pMeaning[nSym] | nLen;
            if (nLen <= m_nBits) {
                for (unsigned i = nReversed; i < nPrimary; i += 1u << nLen)
                    m_entries[i] = nEntry;
                continue;
            }
            uint32_t& head = m_entries[nReversed & (nPrimary - 1)];
            if (head == 0) {
                if (nUsed + (size_t{1} << nSubBits) > kCapacity)
                    return false; // cannot happen for a code that is not over-subscribed
                head = Entry(static_cast<uint32_t>(nUsed), nSubBits, kEntrySubtable);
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

    // The next code's entry, its bits taken; 0 where no code begins with the stream's next
    // bits or the symbol is invalid (nothing taken then). The reader must hold at least
    // kMaxCodeBits bits.
    uint32_t Decode(CBitReader& reader) const {
        uint32_t nEntry = m_entries[reader.Peek(m_nBits)];
        if (nEntry & kEntrySubtable) {
            const unsigned nSubBits = (nEntry >> 8) & 0xfu;
            nEntry = m_entries[(nEntry >> 16) + ((reader.Peek(m_nBits + nSubBits) >> m_nBits))];
        }
        reader.Drop(nEntry & 15u);
        return nEntry;
    }
};

// The meanings of the three codes' symbols.
struct CSymbolMeanings {
    uint32_t m_litLen[kLitLenSymbols];
    uint32_t m_dist[kDistSymbols];
    uint32_t m_codeLength[19];

    CSymbolMeanings() {
        for (uint32_t i = 0; i < 256; ++i)
            m_litLen[i] = Entry(i, 0, kEntryLiteral);
        m_litLen[kEndOfBlock] = kEntryEnd;
        for (uint32_t i = 0; i < 29; ++i)
            m_litLen[257 + i] = Entry(kLengthBase[i], kLengthExtra[i], kEntryLength);
        m_litLen[286] = m_litLen[287] = 0; // the fixed code's two symbols no block may use
        for (uint32_t i = 0; i < 30; ++i)
            m_dist[i] = Entry(kDistBase[i], kDistExtra[i], kEntryLength);
        m_dist[30] = m_dist[31] = 0;
        for (uint32_t i = 0; i < 19; ++i)
            m_codeLength[i] = Entry(i, 0, kEntryLiteral);
    }
};

const CSymbolMeanings g_meanings;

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
    return tables.m_litLen.Build(lengths, kLitLenSymbols, false, g_meanings.m_litLen) &&
           tables.m_dist.Build(lengths + kLitLenSymbols, kDistSymbols, false, g_meanings.m_dist);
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
    if (!codeLenTable.Build(codeLengths, 19, false, g_meanings.m_codeLength))
        return false;
    uint8_t lengths[286 + 30] = {};
    const unsigned nTotal = nLitLen + nDist;
    for (unsigned i = 0; i < nTotal;) {
        reader.Refill();
        const uint32_t nEntry = codeLenTable.Decode(reader);
        if ((nEntry & 15u) == 0)
            return false;
        const unsigned nSym = nEntry >> 16;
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
    return tables.m_litLen.Build(lengths, nLitLen, true, g_meanings.m_litLen) &&
           tables.m_dist.Build(lengths + nLitLen, nDist, true, g_meanings.m_dist);
}

uint64_t Load64(const BYTE* p) {
    uint64_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

uint32_t Load32(const BYTE* p) {
    uint32_t n;
    std::memcpy(&n, p, sizeof n);
    return n;
}

// Whether p[0, nLength) equals q[0, nLength), for a copy's 3 to 258 bytes. Nothing is written,
// so the ranges may overlap as a copy's source and destination do. Loads never pass the end.
bool SameBytes(const BYTE* p, const BYTE* q, size_t nLength) {
    if (nLength < 8) {
        if (nLength < 4)
            return p[0] == q[0] && p[1] == q[1] && p[nLength - 1] == q[nLength - 1];
        return Load32(p) == Load32(q) && Load32(p + nLength - 4) == Load32(q + nLength - 4);
    }
    size_t i = 0;
    for (; i + 8 <= nLength; i += 8)
        if (Load64(p + i) != Load64(q + i))
            return false;
    return Load64(p + nLength - 8) == Load64(q + nLength - 8);
}

// Walks one Huffman-coded block's data, comparing as it goes; *pOut is the output position.
bool WalkCodedBlock(CBitReader& stream, const CScanTables& tables, const BYTE* pExpected,
                    size_t nExpected, size_t* pOut) {
    // A local copy of the reader, whose address never escapes, stays in registers: the byte
    // loads below could otherwise alias its fields and force them to memory on every symbol.
    CBitReader reader = stream;
    size_t nOut = *pOut;
    for (;;) {
        // 56 bits hold a literal/length code (15), its extra bits (5), a distance code (15) and
        // its extra bits (13).
        reader.Refill();
        uint32_t nEntry = tables.m_litLen.Decode(reader);
        if (nEntry & kEntryLiteral) {
            if (nOut >= nExpected || pExpected[nOut] != static_cast<BYTE>(nEntry >> 16))
                return false;
            ++nOut;
            // Another literal's code fits in what is left after the first, as it does in most
            // text; anything else waits for the refill.
            nEntry = tables.m_litLen.Decode(reader);
            if (nEntry & kEntryLiteral) {
                if (nOut >= nExpected || pExpected[nOut] != static_cast<BYTE>(nEntry >> 16))
                    return false;
                ++nOut;
                continue;
            }
            if ((nEntry & kEntryLength) != 0)
                reader.Refill();
        }
        if ((nEntry & kEntryLength) == 0) {
            if (nEntry & kEntryEnd)
                break;
            return false; // no code, or a symbol no block may use
        }
        const size_t nLength = (nEntry >> 16) + reader.Take((nEntry >> 8) & 0xfu);
        const uint32_t nDistEntry = tables.m_dist.Decode(reader);
        if ((nDistEntry & kEntryLength) == 0)
            return false;
        const size_t nDistance = (nDistEntry >> 16) + reader.Take((nDistEntry >> 8) & 0xfu);
        if (nDistance > nOut || nLength > nExpected - nOut)
            return false;
        // The bytes a copy would write are the expected ones exactly when they equal the
        // expected bytes nDistance before them, overlapping or not.
        if (!SameBytes(pExpected + nOut, pExpected + nOut - nDistance, nLength))
            return false;
        nOut += nLength;
    }
    *pOut = nOut;
    stream = reader;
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
