// The walk that finds a deflate stream's final block: it must agree with zlib's inflate on
// every stream zlib writes, and on every damaged one, about whether the stream inflates to the
// expected bytes and where its final block starts and ends.
#include "ArchiveTestSupport.h"

#include "archive/DeflateBlockScan.h"

#include <string>

namespace {

using namespace archive_test;

// What zlib's inflate says of a stream: whether it ends within the stream having given exactly
// `expected`, and (Z_BLOCK stops) where the final block's header starts and the stream ends.
struct ZlibVerdict {
    bool bMatches = false;
    DeflateStreamBounds bounds;
};

ZlibVerdict InflateWithZlib(const Bytes& stream, const Bytes& expected) {
    ZlibVerdict verdict;
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        return verdict;
    Bytes out(expected.size() + 1);
    s.next_in = const_cast<BYTE*>(stream.data());
    s.avail_in = static_cast<uInt>(stream.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    ULONGLONG ullHeader = 0;
    ULONGLONG ullEnd = 0;
    for (;;) {
        // data_type: bit 7 at a block boundary, bit 6 in the final block, low six bits unused.
        // A boundary outside the final block is where the next header starts; the boundary
        // after the final block is the stream's end (Z_STREAM_END comes after it).
        ULONGLONG ullBit = static_cast<ULONGLONG>(s.total_in) * 8 - (s.data_type & 63);
        if ((s.data_type & 128) != 0)
            ((s.data_type & 64) == 0 ? ullHeader : ullEnd) = ullBit;
        int nStatus = inflate(&s, Z_BLOCK);
        if (nStatus == Z_STREAM_END) {
            verdict.bMatches = s.total_out == expected.size() &&
                               std::equal(expected.begin(), expected.end(), out.begin());
            verdict.bounds.m_ullLastHeaderBit = ullHeader;
            verdict.bounds.m_ullEndBit = ullEnd;
            break;
        }
        if (nStatus != Z_OK)
            break;
        if (s.avail_out == 0)
            break; // more output than expected
    }
    inflateEnd(&s);
    return verdict;
}

// The walk and zlib must give the same verdict, and the same bounds where both accept.
void ExpectAgreement(const Bytes& stream, const Bytes& expected, const std::string& what) {
    ZlibVerdict zlib = InflateWithZlib(stream, expected);
    DeflateStreamBounds bounds;
    bool bScan =
        ScanDeflateAgainst(stream.data(), stream.size(), expected.data(), expected.size(), &bounds);
    ASSERT_EQ(bScan, zlib.bMatches) << what;
    if (!bScan)
        return;
    EXPECT_EQ(bounds.m_ullLastHeaderBit, zlib.bounds.m_ullLastHeaderBit) << what;
    EXPECT_EQ(bounds.m_ullEndBit, zlib.bounds.m_ullEndBit) << what;
}

// A raw deflate stream of zlib's, made in pieces of nPiece bytes each ended by nFlush, so that
// it holds many blocks (and empty stored blocks where the flush asks for them).
Bytes ZlibStream(const Bytes& data, int nLevel, int nStrategy, size_t nPiece, int nFlush) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, nLevel, Z_DEFLATED, -15, 8, nStrategy), Z_OK);
    Bytes out(deflateBound(&s, data.size()) + 64 + data.size() / 8);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    do {
        size_t n = std::min(nPiece, data.size() - at);
        s.next_in = const_cast<BYTE*>(data.data() + at);
        s.avail_in = static_cast<uInt>(n);
        at += n;
        EXPECT_EQ(deflate(&s, at == data.size() ? Z_FINISH : nFlush),
                  at == data.size() ? Z_STREAM_END : Z_OK);
    } while (at < data.size());
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes Zeros(size_t n) {
    return Bytes(n, 0);
}

struct StreamCase {
    const char* name;
    Bytes data;
    int nLevel;
    int nStrategy;
    size_t nPiece;
    int nFlush;
};

std::vector<StreamCase> StreamCases() {
    const Bytes text = CompressibleBytes(300000, 3);
    const Bytes random = RandomBytes(100000, 4);
    return {
        {"empty input", {}, 9, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH},
        {"one byte", {0x41}, 9, Z_DEFAULT_STRATEGY, 1, Z_NO_FLUSH},
        {"text, level 9, dynamic blocks", text, 9, Z_DEFAULT_STRATEGY, 1 << 20, Z_NO_FLUSH},
        {"text, level 1", text, 1, Z_DEFAULT_STRATEGY, 1 << 20, Z_NO_FLUSH},
        {"text, fixed codes", text, 6, Z_FIXED, 1 << 20, Z_NO_FLUSH},
        {"text, Huffman only", text, 6, Z_HUFFMAN_ONLY, 1 << 20, Z_NO_FLUSH},
        {"text, run lengths", text, 6, Z_RLE, 1 << 20, Z_NO_FLUSH},
        {"text, stored (level 0)", text, 0, Z_DEFAULT_STRATEGY, 1 << 20, Z_NO_FLUSH},
        {"text, synced every 7,000 bytes", text, 9, Z_DEFAULT_STRATEGY, 7000, Z_SYNC_FLUSH},
        {"text, a full flush every 5,000", text, 9, Z_DEFAULT_STRATEGY, 5000, Z_FULL_FLUSH},
        {"text, partial flushes", text, 9, Z_DEFAULT_STRATEGY, 3000, Z_PARTIAL_FLUSH},
        {"random bytes, stored blocks", random, 9, Z_DEFAULT_STRATEGY, 1 << 20, Z_NO_FLUSH},
        {"zeros, long overlapping copies", Zeros(200000), 9, Z_DEFAULT_STRATEGY, 1 << 20,
         Z_NO_FLUSH},
    };
}

// Streams zlib writes: the walk accepts each against its input, at zlib's own bounds.
TEST(DeflateBlockScan, FindsTheFinalBlockOfEveryKindOfStream) {
    for (const StreamCase& c : StreamCases()) {
        Bytes stream = ZlibStream(c.data, c.nLevel, c.nStrategy, c.nPiece, c.nFlush);
        DeflateStreamBounds bounds;
        ASSERT_TRUE(
            ScanDeflateAgainst(stream.data(), stream.size(), c.data.data(), c.data.size(), &bounds))
            << c.name;
        ExpectAgreement(stream, c.data, c.name);
    }
}

// Against any other bytes the walk refuses: one byte changed, one missing, one too many.
TEST(DeflateBlockScan, RefusesEveryOtherExpectedOutput) {
    for (const StreamCase& c : StreamCases()) {
        if (c.data.empty())
            continue;
        Bytes stream = ZlibStream(c.data, c.nLevel, c.nStrategy, c.nPiece, c.nFlush);
        DeflateStreamBounds bounds;
        for (size_t at : {size_t{0}, c.data.size() / 2, c.data.size() - 1}) {
            Bytes changed = c.data;
            changed[at] ^= 0x01;
            EXPECT_FALSE(ScanDeflateAgainst(stream.data(), stream.size(), changed.data(),
                                            changed.size(), &bounds))
                << c.name << ", byte " << at << " changed";
        }
        Bytes shorter(c.data.begin(), c.data.end() - 1);
        EXPECT_FALSE(ScanDeflateAgainst(stream.data(), stream.size(), shorter.data(),
                                        shorter.size(), &bounds))
            << c.name << ", one byte short";
        Bytes longer = c.data;
        longer.push_back(0);
        EXPECT_FALSE(
            ScanDeflateAgainst(stream.data(), stream.size(), longer.data(), longer.size(), &bounds))
            << c.name << ", one byte more";
    }
}

// Every cut of a stream is refused, and every single-bit flip gets zlib's verdict: a damaged
// stream is never taken for its input, and one that still inflates to it is found as zlib
// finds it.
TEST(DeflateBlockScan, AgreesWithZlibOnEveryCutAndEveryBitFlip) {
    const Bytes text = CompressibleBytes(6000, 11);
    const std::vector<std::pair<const char*, Bytes>> streams = {
        {"dynamic", ZlibStream(text, 9, Z_DEFAULT_STRATEGY, 1 << 20, Z_NO_FLUSH)},
        {"fixed", ZlibStream(text, 9, Z_FIXED, 1 << 20, Z_NO_FLUSH)},
        {"synced", ZlibStream(text, 9, Z_DEFAULT_STRATEGY, 1500, Z_SYNC_FLUSH)},
        {"stored", ZlibStream(RandomBytes(3000, 12), 0, Z_DEFAULT_STRATEGY, 1000, Z_NO_FLUSH)},
    };
    for (const auto& [name, stream] : streams) {
        const Bytes& expected = std::string(name) == "stored" ? RandomBytes(3000, 12) : text;
        DeflateStreamBounds bounds;
        for (size_t n = 0; n < stream.size(); ++n)
            ASSERT_FALSE(
                ScanDeflateAgainst(stream.data(), n, expected.data(), expected.size(), &bounds))
                << name << " cut to " << n << " bytes";
        for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
            Bytes damaged = stream;
            damaged[bit / 8] ^= static_cast<BYTE>(1u << (bit % 8));
            ExpectAgreement(damaged, expected, std::string(name) + ", bit " + std::to_string(bit));
        }
    }
}

} // namespace
