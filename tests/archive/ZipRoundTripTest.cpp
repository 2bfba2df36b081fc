// Files of many sizes through the writer and back through the reader, byte for byte.
#include "ArchiveTestSupport.h"

using namespace archive_test;

namespace {

// Writes one entry, reads it back and compares the bytes, once over many source sizes and once
// over combinations of write and read piece sizes.
class ZipRoundTrip : public ArchiveTest {};

// 0 gives the empty entry; 1023 to 1025 and 16383 to 16385 step across a piece or buffer length,
// where an off-by-one would show.
const size_t kSizes[] = {0,     1,     2,     1023,  1024,   1025,   16383,   16384,
                         16385, 32768, 65535, 65536, 100000, 262147, 1 << 20, (3 << 20) + 7};

TEST_F(ZipRoundTrip, RandomAndCompressibleDataComeBackExactly) {
    for (bool bRandom : {true, false}) {
        for (size_t n : kSizes) {
            SCOPED_TRACE((bRandom ? "random, " : "compressible, ") + std::to_string(n));
            Bytes data = bRandom ? RandomBytes(n, (unsigned)n) : CompressibleBytes(n, (unsigned)n);
            WriteOneEntry(Dos("r.zg"), "C:\\data\\r.bin", data, ZipFileInfo());
            Bytes a = ReadHost("r.zg");
            // 98 is 30 + 46 + 22, the fixed parts of the three records. The 13-byte name stands in
            // both headers, and offset 18 holds the compressed size.
            EXPECT_EQ(a.size(), 98 + 2 * 13 + Le32(a, 18)) << "one entry, nothing else";
            EXPECT_EQ(ReadFirstEntry(Dos("r.zg")), data);
        }
    }
}

TEST_F(ZipRoundTrip, PieceSizesOnBothSidesDoNotMatter) {
    Bytes data = CompressibleBytes(200000, 77);
    const Bytes random = RandomBytes(100000, 78);
    data.insert(data.end(), random.begin(), random.end());
    for (size_t nWrite : {size_t(1), size_t(1000), size_t(65536)}) {
        WriteOneEntry(Dos("r.zg"), "r", data, ZipFileInfo(), nWrite);
        for (DWORD nRead : {1u, 333u, 1024u, 16384u, 1u << 20}) {
            SCOPED_TRACE("write " + std::to_string(nWrite) + ", read " + std::to_string(nRead));
            EXPECT_EQ(ReadFirstEntry(Dos("r.zg"), nRead), data);
        }
    }
}

} // namespace
