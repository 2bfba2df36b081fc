// The writer's parallel mode: blocks from a pool of workers join into one deflate stream that
// gives the input back, in an archive laid out as the single stream's, and a writer destroyed
// mid-entry stops its pool cleanly.
#include "ArchiveTestSupport.h"

#include "archive/ParallelDeflate.h"

#include <cstdlib>
#include <thread>

namespace {

using namespace archive_test;

constexpr size_t kBlock = CParallelDeflate::DEFAULT_BLOCK_SIZE;

// Writes an entry through CZipWriter in the mode that the thread count picks: 0 gives the single
// stream, a larger count the pool.
class ZipWriterParallel : public ArchiveTest {
protected:
    // One entry as the compress command writes it, in the given mode.
    void Write(const std::string& name, const Bytes& data, UINT nThreads, size_t nPiece = 1024) {
        CZipWriter writer(Dos(name).c_str(), false);
        writer.SetThreadCount(nThreads);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        // Data longer than nPiece goes in as several calls, the last one shorter: 2500 bytes in
        // pieces of 1024 make 1024, 1024 and 452. Empty data makes no call at all, so the entry is
        // begun and closed with nothing in between.
        for (size_t at = 0; at < data.size(); at += nPiece)
            writer.WriteEntryData(data.data() + at, (DWORD)std::min(nPiece, data.size() - at));
        writer.CloseArchive("");
    }
};

// The entry's data bytes of an archive with one entry named "entry.bin" (9 bytes).
Bytes DataOf(const Bytes& archive) {
    // The local header is 30 fixed bytes plus the name, with the compressed size at offset 18. The
    // sum holds only while the entry has the 9-byte name and no extra field.
    size_t nStart = 30 + 9;
    size_t nSize = Le32(archive, 18);
    return Bytes(archive.begin() + nStart, archive.begin() + nStart + nSize);
}

Bytes Zeros(size_t n, unsigned) {
    return Bytes(n, 0);
}

TEST_F(ZipWriterParallel, EveryBlockBoundaryJoinsIntoOneStream) {
    struct Kind {
        const char* m_pszName;
        Bytes (*m_pMake)(size_t, unsigned);
    };
    const Kind kinds[] = {{"text", CompressibleBytes}, {"random", RandomBytes}, {"zeros", Zeros}};
    // Lengths around the block size: the last block short, exactly full, or one byte long.
    const size_t lengths[] = {1, 1023, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17};
    // The longest input makes four blocks, so 5 workers outnumber the blocks in each case, and 1
    // worker has to compress them all in turn.
    const UINT threads[] = {1, 2, 5};
    for (const Kind& kind : kinds) {
        const Bytes all = kind.m_pMake(3 * kBlock + 17, 21);
        for (size_t nLength : lengths) {
            const Bytes data(all.begin(), all.begin() + nLength);
            for (UINT nThreads : threads) {
                SCOPED_TRACE(std::string(kind.m_pszName) + " length " + std::to_string(nLength) +
                             " threads " + std::to_string(nThreads));
                Write("p.zg", data, nThreads);
                const Bytes archive = ReadHost("p.zg");
                // One raw stream that ends exactly where the entry's data ends.
                const Bytes comp = DataOf(archive);
                z_stream s{};
                // Negative window bits make zlib expect raw deflate data, with no zlib header or
                // checksum, as a zip entry holds it.
                ASSERT_EQ(inflateInit2(&s, -15), Z_OK);
                // One byte more than expected: a stream that yields too much fills it, and the
                // comparison with data then fails on the length.
                Bytes out(nLength + 1);
                s.next_in = const_cast<Bytef*>(comp.data());
                s.avail_in = (uInt)comp.size();
                s.next_out = out.data();
                s.avail_out = (uInt)out.size();
                EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
                EXPECT_EQ(s.avail_in, 0u) << "nothing follows the final block";
                out.resize(s.total_out);
                inflateEnd(&s);
                EXPECT_TRUE(out == data);
                // The reader checks the CRC-32 and both sizes against the data.
                EXPECT_TRUE(ReadFirstEntry(Dos("p.zg")) == data);
                EXPECT_EQ(Le32(archive, 14), Crc(data));
                EXPECT_EQ(Le32(archive, 22), nLength);
            }
        }
    }
}

TEST_F(ZipWriterParallel, PieceSizesDoNotMatter) {
    const Bytes data = CompressibleBytes(2 * kBlock + 4321, 3);
    // With kBlock + 3 the first two calls each run across a block boundary, at kBlock and at 2 *
    // kBlock.
    for (size_t nPiece : {size_t(777), size_t(4099), size_t(65536), kBlock + 3, 3 * kBlock}) {
        SCOPED_TRACE(nPiece);
        Write("p.zg", data, 3, nPiece);
        EXPECT_TRUE(ReadFirstEntry(Dos("p.zg")) == data);
    }
}

TEST_F(ZipWriterParallel, OnlyTheDataBytesDifferFromTheSingleStream) {
    const Bytes data = CompressibleBytes(2 * kBlock + 100, 8);
    Write("one.zg", data, 0);
    Write("par.zg", data, 4);
    Bytes one = ReadHost("one.zg"), par = ReadHost("par.zg");
    const size_t nOneData = Le32(one, 18), nParData = Le32(par, 18);
    // The parallel entry's central header adds the block index as its one extra field: three
    // blocks, so version, block size and two lengths. Without it the directories compare.
    const size_t nParDir = 30 + 9 + nParData;
    ASSERT_EQ(Le16(par, nParDir + 30), 4u + 5 + 2 * 4);
    EXPECT_EQ(Le16(par, nParDir + 46 + 9), 0x7a67u);
    par.erase(par.begin() + nParDir + 46 + 9, par.begin() + nParDir + 46 + 9 + 17);
    Put16(par, nParDir + 30, 0);
    Put32(par, par.size() - 22 + 12, Le32(par, par.size() - 22 + 12) - 17);
    // Blank each archive's compressed size and directory offset, then drop its data: the rest,
    // every header byte, is the same.
    auto Skeleton = [](Bytes b, size_t nData) {
        const size_t nDir = 30 + 9 + nData;
        Put32(b, 18, 0);
        Put32(b, nDir + 20, 0);
        Put32(b, b.size() - 22 + 16, 0);
        b.erase(b.begin() + 39, b.begin() + 39 + nData);
        return b;
    };
    EXPECT_EQ(Skeleton(one, nOneData), Skeleton(par, nParData));
    EXPECT_EQ(Le32(par, 18), Le32(par, 30 + 9 + nParData + 20)) << "both headers agree";
}

// An entry announced at one block or less is the single zlib stream, byte for byte; one byte
// more is written by the pool.
TEST_F(ZipWriterParallel, AnEntryAnnouncedAtOneBlockIsTheSingleStream) {
    const DWORD dwBlock = CParallelDeflate::ChooseBlockSize(1, 4);
    for (size_t nLength : {size_t(0), size_t(1000), size_t(dwBlock), size_t(dwBlock) + 1}) {
        SCOPED_TRACE(nLength);
        const Bytes data = Zeros(nLength, 0);
        for (UINT nThreads : {0u, 4u}) {
            CZipWriter writer(Dos(nThreads == 0 ? "one.zg" : "par.zg").c_str(), false);
            writer.SetThreadCount(nThreads);
            writer.SetSourceSize(nLength);
            ZipFileInfo info = FixedInfo();
            writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
            if (nLength > 0)
                writer.WriteEntryData(data.data(), (DWORD)nLength);
            writer.CloseArchive("");
        }
        const bool bSame = ReadHost("one.zg") == ReadHost("par.zg");
        EXPECT_EQ(bSame, nLength <= dwBlock);
        EXPECT_TRUE(ReadFirstEntry(Dos("par.zg")) == data);
    }
}

TEST_F(ZipWriterParallel, EmptyEntryIsTheTwoByteStream) {
    Write("e.zg", {}, 4);
    const Bytes archive = ReadHost("e.zg");
    // 30 + 9 for the local header, 2 of data, 46 + 9 for the directory entry and 22 for the end
    // record make 118.
    EXPECT_EQ(archive.size(), 100u + 2 * 9);
    // A final block with fixed codes that holds just the end-of-block code: 3 header bits and 7
    // zero bits, padded to two bytes.
    EXPECT_EQ(DataOf(archive), (Bytes{0x03, 0x00}));
    EXPECT_EQ(Le32(archive, 14), 0u);
    EXPECT_TRUE(ReadFirstEntry(Dos("e.zg")).empty());
}

TEST_F(ZipWriterParallel, TwoEntriesEachGetTheirOwnStream) {
    const Bytes a = CompressibleBytes(kBlock + 5, 1), b = RandomBytes(70000, 2);
    {
        CZipWriter writer(Dos("two.zg").c_str(), false);
        writer.SetThreadCount(2);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("a", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(a.data(), (DWORD)a.size());
        // Begun while "a" is still open, so this call has to finish the first stream and its
        // header before the second starts.
        writer.BeginEntry("b", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(b.data(), (DWORD)b.size());
        writer.CloseArchive("");
        EXPECT_EQ(writer.GetEntryCount(), 2u);
    }
    const Bytes archive = ReadHost("two.zg");
    const size_t nFirst = 30 + 1 + Le32(archive, 18);
    EXPECT_EQ(RawInflate(Bytes(archive.begin() + 31, archive.begin() + nFirst), a.size()), a);
    const Bytes second(archive.begin() + nFirst, archive.end());
    EXPECT_EQ(Le32(second, 0), 0x04034b50u);
    EXPECT_EQ(Le32(second, 14), Crc(b));
    const Bytes comp(second.begin() + 31, second.begin() + 31 + Le32(second, 18));
    EXPECT_EQ(RawInflate(comp, b.size()), b);
}

TEST_F(ZipWriterParallel, LevelsOutsideZlibsRangeAreRefusedAsZlibRefusesThem) {
    CZipWriter writer(Dos("l.zg").c_str(), false);
    writer.SetThreadCount(2);
    ZipFileInfo info = FixedInfo();
    // The nearest values outside zlib's range of -1 to 9. Both run on one writer, so a refused
    // entry must leave it able to take the next BeginEntry.
    for (int nLevel : {10, -2}) {
        SCOPED_TRACE(nLevel);
        EXPECT_EQ(
            CauseOf([&] { writer.BeginEntry("x", &info, nLevel, "", nullptr, 0, nullptr, 0, 8); }),
            ZIP_CAUSE_STREAM_ERROR);
        BYTE b = 0;
        EXPECT_EQ(CauseOf([&] { writer.WriteEntryData(&b, 1); }), ZIP_CAUSE_ARGUMENT)
            << "the entry is not open";
    }
    for (int nLevel : {1, 5, -1}) {
        SCOPED_TRACE(nLevel);
        // For -1 the unsigned sum wraps around to 9, so the seeds are 11, 15 and 9.
        const Bytes data = CompressibleBytes(5000, (unsigned)nLevel + 10);
        CZipWriter w(Dos("ok.zg").c_str(), false);
        w.SetThreadCount(2);
        w.BeginEntry("x", &info, nLevel, "", nullptr, 0, nullptr, 0, 8);
        w.WriteEntryData(data.data(), (DWORD)data.size());
        w.CloseArchive("");
        EXPECT_TRUE(ReadFirstEntry(Dos("ok.zg")) == data);
    }
}

// No CloseArchive: the destructor alone has to end the workers, and it must not complete the
// archive.
TEST_F(ZipWriterParallel, DestroyedMidEntryStopsThePoolAndLeavesNoDirectory) {
    // Many blocks in flight on few workers, and on more workers than blocks.
    const Bytes data = CompressibleBytes(9 * kBlock + 3, 4);
    for (UINT nThreads : {1u, 3u, 16u}) {
        SCOPED_TRACE(nThreads);
        {
            CZipWriter writer(Dos("cut.zg").c_str(), false);
            writer.SetThreadCount(nThreads);
            ZipFileInfo info = FixedInfo();
            writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
            for (size_t at = 0; at < data.size(); at += 1024)
                writer.WriteEntryData(data.data() + at,
                                      (DWORD)std::min<size_t>(1024, data.size() - at));
        }
        const Bytes a = ReadHost("cut.zg");
        EXPECT_EQ(Le32(a, 14), 0u) << "crc-32 never patched";
        // After the 39 header bytes the file grows by whole 16384-byte buffers; a partly filled
        // one is dropped with the writer. No data at all passes as well, since 0 is a multiple.
        EXPECT_EQ((a.size() - 39) % 16384, 0u) << "only full buffers reached the file";
        EXPECT_EQ(CauseOf([&] { CZipReader r(Dos("cut.zg").c_str()); }), ZIP_CAUSE_BADARCHIVE);
    }
    { // begun and destroyed at once: workers waiting for their first block
        CZipWriter writer(Dos("idle.zg").c_str(), false);
        writer.SetThreadCount(8);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    }
    EXPECT_EQ(ReadHost("idle.zg").size(), 39u);
}

} // namespace
