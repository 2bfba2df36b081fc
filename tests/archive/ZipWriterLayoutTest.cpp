// The bytes the writer puts on disk: every field of the three records, where each record
// starts, the entry name's encoding, the DOS date and time, several entries, comments, append.
#include "ArchiveTestSupport.h"

#include <algorithm>

using namespace archive_test;

namespace {

// Random data whose raw deflate at level 9 is exactly nTarget bytes long.
Bytes SourceCompressingTo(size_t nTarget) {
    // Each seed gives another pool. One pool may have no prefix of the wanted deflated size, since
    // the size can jump where a new block starts; then the next seed is tried.
    for (unsigned seed = 1; seed < 50; ++seed) {
        Bytes pool = RandomBytes(nTarget + 1024, seed);
        auto sizeFor = [&](size_t n) {
            return RawDeflate(Bytes(pool.begin(), pool.begin() + (long)n)).size();
        };
        // Deflate makes random data slightly longer, so the wanted prefix is shorter than nTarget
        // and the search can end there.
        size_t lo = nTarget / 2, hi = nTarget; // deflated random data grows with its input
        // Narrows down to the smallest length whose deflated size reaches nTarget, as far as the
        // size does not fall while the length grows.
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (sizeFor(mid) < nTarget)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The size need not rise evenly, so eight lengths on either side are tried too. The
        // condition keeps lo - 8 from wrapping below zero, and lo + 8 stays inside the pool, which
        // has 1024 bytes to spare.
        for (size_t n = lo >= 8 ? lo - 8 : 0; n <= lo + 8; ++n) {
            if (sizeFor(n) == nTarget)
                return Bytes(pool.begin(), pool.begin() + (long)n);
        }
    }
    // The failure is recorded, and the empty result then also misses the compressed size that the
    // case expects.
    ADD_FAILURE() << "no source compresses to " << nTarget << " bytes";
    return {};
}

// One archive to write and what it must look like. Offsets follow from stored.size(), not
// name.size(), because the conversion can change the length: the CJK name below has 20 bytes in
// UTF-8 and 16 in code page 936.
struct LayoutCase {
    const char* pszLabel;
    std::string name;   // as given to BeginEntry (UTF-8)
    std::string stored; // the bytes expected on disk
    DWORD dwFlag;
    Bytes data;
    size_t nCompressed = 0; // 0: not fixed by the case
};

// Checks every field of a one-entry archive written by WriteOneEntry with FixedInfo().
void ExpectOneEntryLayout(const Bytes& a, const LayoutCase& c) {
    const size_t n = c.stored.size();
    // 98 is 30 + 46 + 22, the fixed parts of the three records, and the name occurs twice. A
    // shorter file ends the check here, before the reads below run past its end.
    ASSERT_GE(a.size(), 98 + 2 * n) << c.pszLabel;
    // Local file header at offset 0.
    EXPECT_EQ(Le32(a, 0), 0x04034b50u);
    // The signature again, byte by byte, so that the byte order is checked without relying on
    // Le32.
    EXPECT_EQ(std::vector<BYTE>(a.begin(), a.begin() + 4), (Bytes{0x50, 0x4B, 0x03, 0x04}));
    EXPECT_EQ(Le16(a, 4), 20u) << "version needed";
    EXPECT_EQ(Le16(a, 6), c.dwFlag) << "flag";
    EXPECT_EQ(Le16(a, 8), 8u) << "method";
    // The low half 0x73D7 is 14:30:46, or 14 << 11 | 30 << 5 | 23 with the seconds halved. The
    // high half 0x2F25 is 5 Sep 2003, or 23 << 9 | 9 << 5 | 5 with years counted from 1980.
    EXPECT_EQ(Le32(a, 10), 0x2F2573D7u) << "DOS time, then date";
    const DWORD dwCrc = Le32(a, 14), d = Le32(a, 18);
    // The CRC-32 covers the source bytes, not the compressed ones.
    EXPECT_EQ(dwCrc, Crc(c.data));
    EXPECT_EQ(Le32(a, 22), c.data.size()) << "uncompressed size";
    EXPECT_EQ(Le16(a, 26), n) << "file name length";
    EXPECT_EQ(Le16(a, 28), 0u) << "extra field length";
    EXPECT_EQ(std::string(a.begin() + 30, a.begin() + 30 + (long)n), c.stored);
    if (c.nCompressed != 0) {
        EXPECT_EQ(d, c.nCompressed);
    }
    // From here on d serves as an offset, so a wrong total ends the check. For the 18-byte report
    // name and an empty source, d is 2 and the file has 98 + 36 + 2 = 136 bytes.
    ASSERT_EQ(a.size(), 98 + 2 * n + d) << "nothing but the three records and the data";

    // The data: a raw deflate stream that gives back the source.
    Bytes comp(a.begin() + 30 + (long)n, a.begin() + 30 + (long)(n + d));
    // A raw stream carries no zlib header or checksum, so the CRC-32 in the records is the one
    // stored check of the data.
    EXPECT_EQ(RawInflate(comp, c.data.size()), c.data) << c.pszLabel;

    // Central directory file header at 30 + n + d.
    const size_t cd = 30 + n + d;
    EXPECT_EQ(Le32(a, cd), 0x02014b50u);
    EXPECT_EQ(Le16(a, cd + 4), 0u) << "version made by";
    EXPECT_EQ(Le16(a, cd + 6), 20u);
    EXPECT_EQ(Le16(a, cd + 8), c.dwFlag);
    EXPECT_EQ(Le16(a, cd + 10), 8u);
    EXPECT_EQ(Le32(a, cd + 12), 0x2F2573D7u);
    // The CRC-32 and the sizes have to agree with the local header, where they were patched in
    // after the data.
    EXPECT_EQ(Le32(a, cd + 16), dwCrc);
    EXPECT_EQ(Le32(a, cd + 20), d);
    EXPECT_EQ(Le32(a, cd + 24), c.data.size());
    EXPECT_EQ(Le16(a, cd + 28), n);
    EXPECT_EQ(Le16(a, cd + 30), 0u) << "extra field length";
    EXPECT_EQ(Le16(a, cd + 32), 0u) << "file comment length";
    EXPECT_EQ(Le16(a, cd + 34), 0u) << "disk number start";
    EXPECT_EQ(Le16(a, cd + 36), 0u) << "internal attributes";
    EXPECT_EQ(Le32(a, cd + 38), 0x20u) << "external attributes";
    EXPECT_EQ(Le32(a, cd + 42), 0u) << "relative offset of local header";
    EXPECT_EQ(std::string(a.begin() + (long)cd + 46, a.begin() + (long)(cd + 46 + n)), c.stored);

    // End of central directory record at 76 + 2n + d.
    const size_t er = 76 + 2 * n + d;
    EXPECT_EQ(Le32(a, er), 0x06054b50u);
    EXPECT_EQ(Le16(a, er + 4), 0u);
    EXPECT_EQ(Le16(a, er + 6), 0u);
    // Entries on this disk, then entries in total; the two are equal because the archive is not
    // split.
    EXPECT_EQ(Le16(a, er + 8), 1u);
    EXPECT_EQ(Le16(a, er + 10), 1u);
    EXPECT_EQ(Le32(a, er + 12), 46 + n) << "size of the central directory";
    EXPECT_EQ(Le32(a, er + 16), 30 + n + d) << "offset of the central directory";
    EXPECT_EQ(Le16(a, er + 20), 0u) << "comment length";
}

class ZipWriterLayout : public ArchiveTest {};

TEST_F(ZipWriterLayout, OneEntryByteForByte) {
    const std::string report = "C:\\data\\report.txt";
    // Flag 2 belongs to levels 8 and 9; bit 11, 0x800, marks a UTF-8 name and makes it 0x802. The
    // sizes 16383, 16384 and 16385 lie around the writer's output buffer, whose last write is then
    // one byte short, exactly full, or followed by a single byte.
    std::vector<LayoutCase> cases = {
        {"empty source", report, report, 2, {}, 2},
        {"one byte", report, report, 2, {'A'}, 0},
        {"compressed data ends below a buffer", report, report, 2, SourceCompressingTo(16383),
         16383},
        {"compressed data fills one buffer", report, report, 2, SourceCompressingTo(16384), 16384},
        {"compressed data ends above a buffer", report, report, 2, SourceCompressingTo(16385),
         16385},
        {"compressed data spans several buffers", report, report, 2, RandomBytes(70000, 3), 0},
        {"compressible data", report, report, 2, CompressibleBytes(300000, 4), 0},
        {"empty name stored as -", "", "-", 2, {'x', 'y'}, 0},
        {"CJK name in code page 936",
         "C:\\数据\\报告.txt",
         "C:\\\xCA\xFD\xBE\xDD\\\xB1\xA8\xB8\xE6.txt",
         2,
         {'z'},
         0},
        {"name outside code page 936 as UTF-8, bit 11",
         "C:\\smile\xF0\x9F\x98\x80.txt",
         "C:\\smile\xF0\x9F\x98\x80.txt",
         0x802,
         {'z'},
         0},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.pszLabel);
        WriteOneEntry(Dos("a.zg"), c.name, c.data, FixedInfo());
        Bytes a = ReadHost("a.zg");
        ExpectOneEntryLayout(a, c);
        // An empty source still yields a deflate stream of two bytes, 03 00: one final block with
        // fixed codes that holds just its end mark. Hence 98 + 2 = 100.
        if (c.data.empty()) {
            EXPECT_EQ(a.size(), 100 + 2 * c.stored.size());
            EXPECT_EQ(a[30 + c.stored.size()], 0x03);
            EXPECT_EQ(a[31 + c.stored.size()], 0x00);
        }
    }
}

TEST_F(ZipWriterLayout, PiecesOfAnySizeGiveTheSameEntry) {
    // Several buffers' worth of output, fed in pieces that do not line up with them.
    Bytes data = RandomBytes(100000, 9);
    // However they arrive, the 100000 random bytes fill the 16384-byte output buffer six times,
    // with a remainder for the end of the entry.
    for (size_t nPiece : {size_t(1), size_t(777), size_t(1024), size_t(16384), data.size()}) {
        SCOPED_TRACE(nPiece);
        WriteOneEntry(Dos("a.zg"), "e", data, FixedInfo(), nPiece);
        Bytes a = ReadHost("a.zg");
        ExpectOneEntryLayout(a, {"pieces", "e", "e", 2, data, 0});
    }
    // Pieces of length 0, with or without a pointer, change nothing (the CRC-32 included).
    {
        CZipWriter writer(Dos("b.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("e", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        // Null is accepted here because the length is 0; with a nonzero length it is refused as an
        // argument error.
        writer.WriteEntryData(nullptr, 0);
        writer.WriteEntryData(data.data(), 5000);
        // This empty piece comes after data. For a null buffer zlib's crc32 returns its starting
        // value, so handing the piece on to it would lose the CRC-32 of the first 5000 bytes.
        writer.WriteEntryData(nullptr, 0);
        writer.WriteEntryData(data.data() + 5000, 0);
        writer.WriteEntryData(data.data() + 5000, (DWORD)data.size() - 5000);
        writer.CloseArchive("");
    }
    ExpectOneEntryLayout(ReadHost("b.zg"), {"empty pieces", "e", "e", 2, data, 0});
}

TEST_F(ZipWriterLayout, FlagFollowsTheLevel) {
    struct Row {
        int nLevel;
        DWORD dwFlag;
    };
    // Bits 1 and 2 of the flag tell the deflate effort: 2 for levels 8 and 9, 4 for level 2, 6 for
    // level 1. The other levels give 0, among them -1, which is zlib's default.
    for (Row row : {Row{9, 2}, Row{8, 2}, Row{2, 4}, Row{1, 6}, Row{3, 0}, Row{7, 0}, Row{-1, 0}}) {
        {
            CZipWriter writer(Dos("a.zg").c_str(), false);
            ZipFileInfo info = FixedInfo();
            writer.BeginEntry("n", &info, row.nLevel, "", nullptr, 0, nullptr, 0, 8);
            writer.WriteEntryData("abcabcabc", 9);
            writer.CloseArchive("");
        }
        Bytes a = ReadHost("a.zg");
        EXPECT_EQ(Le16(a, 6), row.dwFlag) << "level " << row.nLevel;
        // The central header starts after 30 fixed bytes, the 1-byte name and the data. Its flag
        // lies 8 bytes in, against 6 in the local header.
        EXPECT_EQ(Le16(a, 30 + 1 + Le32(a, 18) + 8), row.dwFlag) << "level " << row.nLevel;
        EXPECT_EQ(ReadFirstEntry(Dos("a.zg")),
                  (Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}));
    }
}

TEST_F(ZipWriterLayout, DosDateAndTime) {
    struct Row {
        const char* pszLabel;
        CTime time;
        DWORD dwReady;  // m_dwDosDateTime
        Bytes expected; // the four bytes at offset 10
    };
    // The bytes are little-endian, time before date. 1 Jan 1980 is 0x0021: year 0, month 1 << 5,
    // day 1. The upper bound is time 0xBF7D, 23 << 11 | 59 << 5 | 29, and date 0xFF9F, 127 << 9 |
    // 12 << 5 | 31. Second 47 is halved to 23, which reads back as 46.
    const Row rows[] = {
        {"5 Sep 2003 14:30:46", CTime(2003, 9, 5, 14, 30, 46), 0, {0xD7, 0x73, 0x25, 0x2F}},
        {"odd second stored as the even one below",
         CTime(2003, 9, 5, 14, 30, 47),
         0,
         {0xD7, 0x73, 0x25, 0x2F}},
        {"1 Jan 1980 00:00:00", CTime(1980, 1, 1, 0, 0, 0), 0, {0x00, 0x00, 0x21, 0x00}},
        {"before 1980: 1 Jan 1980 00:00:00",
         CTime(1975, 6, 15, 12, 0, 0),
         0,
         {0x00, 0x00, 0x21, 0x00}},
        {"31 Dec 2107 23:59:59", CTime(2107, 12, 31, 23, 59, 59), 0, {0x7D, 0xBF, 0x9F, 0xFF}},
        {"after 2107: 31 Dec 2107 23:59:58",
         CTime(2110, 3, 1, 8, 0, 0),
         0,
         {0x7D, 0xBF, 0x9F, 0xFF}},
        {"a ready value is used unchanged",
         CTime(2003, 9, 5, 14, 30, 46),
         0x12345678,
         {0x78, 0x56, 0x34, 0x12}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        ZipFileInfo info;
        info.m_time = row.time;
        // With 0 the value is worked out from m_time; the nonzero one in the last row goes to disk
        // and m_time is ignored.
        info.m_dwDosDateTime = row.dwReady;
        WriteOneEntry(Dos("a.zg"), "t", {}, info);
        Bytes a = ReadHost("a.zg");
        EXPECT_EQ(Bytes(a.begin() + 10, a.begin() + 14), row.expected) << "local header";
        // 33 is the 30-byte header, the 1-byte name and the 2 bytes of the empty stream. The time
        // field lies 12 bytes into the central header.
        EXPECT_EQ(Bytes(a.begin() + 33 + 12, a.begin() + 33 + 16), row.expected) << "central";
    }
}

TEST_F(ZipWriterLayout, FileInfoFromAnOpenFile) {
    WriteHost("src.txt", {'s'});
    // Set 50 hours back, so that a time taken from the clock instead of the file cannot pass.
    std::filesystem::last_write_time(
        Host("src.txt"), std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
    CFile src(Dos("src.txt").c_str(), CFile::modeRead);
    CFileStatus status;
    ASSERT_TRUE(src.GetStatus(status));
    ZipFileInfo info;
    CZipWriter::FillFileInfo(info, src);
    EXPECT_EQ(info.m_time, status.m_mtime);
    EXPECT_EQ(info.m_dwExternalAttr, (DWORD)FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info.m_dwDosDateTime, 0u);
    EXPECT_EQ(info.m_dwInternalAttr, 0u);
    struct tm tmLocal;
    status.m_mtime.GetLocalTm(&tmLocal);
    // tm_year counts from 1900 and the DOS year from 1980, hence - 80; tm_mon starts at 0, hence +
    // 1. Multiplying by 512, 32 and 2048 shifts by 9, 5 and 11 bits.
    DWORD dwExpected =
        (DWORD)((tmLocal.tm_year - 80) * 512 + (tmLocal.tm_mon + 1) * 32 + tmLocal.tm_mday) << 16 |
        (DWORD)(tmLocal.tm_hour * 2048 + tmLocal.tm_min * 32 + tmLocal.tm_sec / 2);
    EXPECT_EQ(info.GetDosDateTime(), dwExpected);

    // An attribute query that fails stores its failure value unchanged.
    src.Close();
    // The file is removed while its handle is open, so the attribute query finds nothing.
    // FillFileInfo does not throw then, and the caller sees 0xFFFFFFFF.
    CFile gone(Dos("gone.txt").c_str(), CFile::modeCreate | CFile::modeWrite);
    std::filesystem::remove(Host("gone.txt"));
    CZipWriter::FillFileInfo(info, gone);
    EXPECT_EQ(info.m_dwExternalAttr, 0xFFFFFFFFu);
}

TEST_F(ZipWriterLayout, TwoEntriesThroughASecondBeginEntry) {
    Bytes first = CompressibleBytes(40000, 1), second = RandomBytes(3000, 2);
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("one", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(first.data(), (DWORD)first.size());
        writer.BeginEntry("second", &info, 9, "", nullptr, 0, nullptr, 0, 8); // ends "one"
        // The count covers ended entries, so "second", still open, is not in it.
        EXPECT_EQ(writer.GetEntryCount(), 1u);
        writer.WriteEntryData(second.data(), (DWORD)second.size());
        writer.CloseArchive("");
        EXPECT_EQ(writer.GetEntryCount(), 2u);
    }
    Bytes a = ReadHost("a.zg");
    const DWORD d1 = Le32(a, 18);
    const size_t l2 = 30 + 3 + d1; // the second local header follows the first entry's data
    EXPECT_EQ(Le32(a, l2), 0x04034b50u);
    EXPECT_EQ(Le32(a, l2 + 14), Crc(second));
    EXPECT_EQ(Le32(a, l2 + 22), second.size());
    const DWORD d2 = Le32(a, l2 + 18);
    const size_t cd = l2 + 30 + 6 + d2;
    EXPECT_EQ(Le32(a, cd), 0x02014b50u);
    EXPECT_EQ(Le32(a, cd + 42), 0u);
    // The directory keeps the order of writing: its first record belongs to "one", and "second"
    // follows after 46 + 3 bytes.
    EXPECT_EQ(Le32(a, cd + 16), Crc(first));
    const size_t cd2 = cd + 46 + 3;
    EXPECT_EQ(Le32(a, cd2), 0x02014b50u);
    EXPECT_EQ(Le32(a, cd2 + 42), l2) << "second entry's local header offset";
    EXPECT_EQ(std::string(a.begin() + (long)cd2 + 46, a.begin() + (long)cd2 + 52), "second");
    const size_t er = cd2 + 46 + 6;
    EXPECT_EQ(Le32(a, er), 0x06054b50u);
    EXPECT_EQ(Le16(a, er + 8), 2u);
    EXPECT_EQ(Le16(a, er + 10), 2u);
    // The two central headers take 49 and 52 bytes, 101 in all.
    EXPECT_EQ(Le32(a, er + 12), 46u * 2 + 3 + 6);
    EXPECT_EQ(Le32(a, er + 16), cd);
    EXPECT_EQ(a.size(), er + 22);
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), first) << "the reader takes the first entry";
}

TEST_F(ZipWriterLayout, CommentsExtraFieldsAndAttributes) {
    const Bytes localExtra = {1, 2, 3, 4, 5}, centralExtra = {9, 8, 7};
    const std::string entryComment = "entry note", archiveComment = "归档说明 archive";
    Bytes data = {'d', 'a', 't', 'a'};
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo(0x2F2573D7, 0x21);
        info.m_dwInternalAttr = 0x12345; // only the low 16 bits are stored
        writer.BeginEntry("e.txt", &info, 9, entryComment.c_str(), localExtra.data(),
                          (DWORD)localExtra.size(), centralExtra.data(), (DWORD)centralExtra.size(),
                          8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.CloseArchive(archiveComment.c_str());
    }
    Bytes a = ReadHost("a.zg");
    EXPECT_EQ(Le16(a, 28), 5u);
    // The name ends at 35 and the extra field takes 35 to 39, so the compressed data starts at 40
    // and the directory at 40 + d.
    EXPECT_EQ(Bytes(a.begin() + 35, a.begin() + 40), localExtra) << "after the name";
    const DWORD d = Le32(a, 18);
    const size_t cd = 40 + d;
    EXPECT_EQ(Le32(a, cd), 0x02014b50u);
    EXPECT_EQ(Le16(a, cd + 30), 3u);
    EXPECT_EQ(Le16(a, cd + 32), entryComment.size());
    EXPECT_EQ(Le16(a, cd + 36), 0x2345u);
    EXPECT_EQ(Le32(a, cd + 38), 0x21u);
    // Name, extra field and comment follow the fixed part in this order: bytes 46 to 50, 51 to 53
    // and 54 to 63. The local header has no comment.
    EXPECT_EQ(std::string(a.begin() + (long)cd + 46, a.begin() + (long)cd + 51), "e.txt");
    EXPECT_EQ(Bytes(a.begin() + (long)cd + 51, a.begin() + (long)cd + 54), centralExtra);
    EXPECT_EQ(std::string(a.begin() + (long)cd + 54, a.begin() + (long)cd + 64), entryComment);
    const size_t er = cd + 46 + 5 + 3 + entryComment.size();
    EXPECT_EQ(Le32(a, er), 0x06054b50u);
    EXPECT_EQ(Le32(a, er + 12), 46u + 5 + 3 + entryComment.size());
    EXPECT_EQ(Le16(a, er + 20), archiveComment.size());
    // The comment comes back as the UTF-8 bytes passed in, so it is not converted to code page 936
    // as an entry name is.
    EXPECT_EQ(std::string(a.begin() + (long)er + 22, a.end()), archiveComment)
        << "the archive comment ends the file";
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), data);
}

TEST_F(ZipWriterLayout, DirectoryBufferFillsBlocksOf4080Bytes) {
    CZipDirBuffer dir;
    // No block exists before the first byte arrives.
    EXPECT_EQ(dir.m_pFirst, nullptr);
    Bytes all;
    // The pieces run from 37 to 466 bytes, 10060 in all: two full blocks and 1900 bytes in a
    // third.
    for (unsigned i = 0; i < 40; ++i) {
        Bytes piece = RandomBytes(37 + i * 11, i); // pieces that straddle block ends
        dir.Append(piece.data(), (DWORD)piece.size());
        all.insert(all.end(), piece.begin(), piece.end());
    }
    // Adds neither bytes nor a block, as the counts below confirm.
    dir.Append(nullptr, 0);
    size_t nBlocks = 0;
    for (const CZipDirBuffer::Block* p = dir.m_pFirst; p != nullptr; p = p->m_pNext, ++nBlocks) {
        EXPECT_EQ(p->m_dwUsed + p->m_dwFree, 4080u);
        if (p->m_pNext != nullptr)
            EXPECT_EQ(p->m_dwFree, 0u) << "only the last block has room left";
        else
            EXPECT_EQ(p, dir.m_pLast);
    }
    // The division rounds up: (10060 + 4079) / 4080 is 3. A block opened too early, with nothing
    // in it, would make the count too high.
    EXPECT_EQ(nBlocks, (all.size() + 4079) / 4080);
    {
        CFile file(Dos("dir.bin").c_str(), CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(dir.WriteTo(file), all.size());
        file.Close();
    }
    EXPECT_EQ(ReadHost("dir.bin"), all);
}

TEST_F(ZipWriterLayout, DirectoryLargerThanABlock) {
    // Three entries whose central headers (with 3,000-byte extra fields) straddle blocks.
    std::vector<Bytes> extras;
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        // Each directory record takes 46 + 6 + 3000 = 3052 bytes, so the second crosses the block
        // end at 4080 and the third the one at 8160.
        for (unsigned i = 0; i < 3; ++i) {
            extras.push_back(RandomBytes(3000, 20 + i));
            std::string name = "entry" + std::to_string(i);
            writer.BeginEntry(name.c_str(), &info, 9, "", nullptr, 0, extras[i].data(), 3000, 8);
            writer.WriteEntryData(name.data(), (DWORD)name.size());
        }
        writer.CloseArchive("");
    }
    Bytes a = ReadHost("a.zg");
    // There is no archive comment, so the end record is the last 22 bytes of the file.
    const size_t er = a.size() - 22;
    ASSERT_EQ(Le32(a, er), 0x06054b50u);
    EXPECT_EQ(Le16(a, er + 10), 3u);
    const DWORD dirSize = Le32(a, er + 12), dirOfs = Le32(a, er + 16);
    EXPECT_EQ(dirSize, 3u * (46 + 6 + 3000));
    // The directory has to end exactly where the end record begins, with no gap from a partly
    // filled block.
    EXPECT_EQ(dirOfs + dirSize, er);
    for (size_t i = 0, at = dirOfs; i < 3; ++i, at += 46 + 6 + 3000) {
        EXPECT_EQ(Le32(a, at), 0x02014b50u) << "entry " << i;
        EXPECT_EQ(Bytes(a.begin() + (long)at + 52, a.begin() + (long)at + 3052), extras[i]);
    }
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), (Bytes{'e', 'n', 't', 'r', 'y', '0'}));
}

// This thread's write system calls and the bytes they carried, from /proc/thread-self/io. The
// writer's file is opened with shareDenyWrite, under which CFile holds no write back, so every
// CFile::Write of the writer is one system call here.
struct WriteCount {
    unsigned long long nCalls = 0, nBytes = 0;
};
// Takes both counters from one pass and returns false if the file or either line is missing. It
// does no writing itself, so taking a count does not change the counts.
bool CountWrites(WriteCount& c) {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    unsigned long long value;
    bool bCalls = false, bBytes = false;
    // Extraction splits at white space, so the key keeps its colon and the names below include it.
    while (in >> key >> value) {
        if (key == "syscw:")
            c.nCalls = value, bCalls = true;
        else if (key == "wchar:")
            c.nBytes = value, bBytes = true;
    }
    return bCalls && bBytes;
}
// The later count goes on the left: the counters grow, and in the other order the unsigned
// differences would wrap.
WriteCount operator-(const WriteCount& a, const WriteCount& b) {
    return {a.nCalls - b.nCalls, a.nBytes - b.nBytes};
}

TEST_F(ZipWriterLayout, WritesAreOnePerFieldWholeBuffersAndOnePerBlock) {
    WriteCount c0, c1;
    if (!CountWrites(c0))
        GTEST_SKIP() << "no /proc/thread-self/io with write counts here";
    {
        // Under valgrind, for one, the counts include writes of the tool's own.
        CFile probe(Dos("probe.bin").c_str(),
                    CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite);
        CountWrites(c0);
        // A known write of 7 bytes tests the counters themselves. Unless it shows as 1 call and 7
        // bytes, the exact counts below would mean nothing.
        probe.Write("seven b", 7);
        CountWrites(c1);
        if (c1.nCalls - c0.nCalls != 1 || c1.nBytes - c0.nBytes != 7)
            GTEST_SKIP() << "the write counts here include writes other than the file's";
    }
    // Text, whose deflate blocks come out a few KiB at a time, then incompressible bytes.
    Bytes data = CompressibleBytes(600000, 31);
    const Bytes random = RandomBytes(60000, 31);
    data.insert(data.end(), random.begin(), random.end());
    const std::string comment(2000, 'k');
    const BYTE localExtra[] = {1, 2, 3};
    CZipWriter writer(Dos("w.zg").c_str(), false);
    ZipFileInfo info = FixedInfo();
    std::vector<unsigned long long> dataBytes;

    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        CountWrites(c0);
        writer.BeginEntry("name", &info, 9, comment.c_str(), localExtra, sizeof localExtra, nullptr,
                          0, 8);
        CountWrites(c1);
        // The 2000-byte entry comment belongs to the central header, so it is not among the bytes
        // counted here.
        WriteCount d = c1 - c0;
        // Ten fixed fields of 2 or 4 bytes, the name and the local extra field.
        EXPECT_EQ(d.nCalls, 12u);
        EXPECT_EQ(d.nBytes, 30u + 4 + 3);

        unsigned long long nDataBytes = 0, nDataCalls = 0;
        for (size_t at = 0; at < data.size(); at += 1024) {
            CountWrites(c0);
            writer.WriteEntryData(data.data() + at,
                                  (DWORD)std::min<size_t>(1024, data.size() - at));
            CountWrites(c1);
            d = c1 - c0;
            // This also holds for 0 calls, when the output still fits in the buffer; the count
            // after the loop makes sure that full buffers did go out.
            EXPECT_EQ(d.nBytes, d.nCalls * 16384) << "mid-entry writes are whole buffers";
            nDataBytes += d.nBytes;
            nDataCalls += d.nCalls;
        }
        EXPECT_GE(nDataCalls, 5u);

        CountWrites(c0);
        // Ended explicitly, so that its writes are counted apart from those of the next
        // BeginEntry.
        writer.EndEntry();
        CountWrites(c1);
        d = c1 - c0;
        // The rest of the data, the last buffer of it shorter, then crc-32 and sizes patched.
        nDataBytes += d.nBytes - 12;
        // The three patches of 4 bytes each are taken off first. The bounds below then say that
        // the rest used no more calls than it needs: 20000 bytes, for example, take two, as 16384
        // < 20000 <= 32768.
        const unsigned long long nLastCalls = d.nCalls - 3;
        EXPECT_GE(nLastCalls, 1u);
        EXPECT_LE(d.nBytes - 12, nLastCalls * 16384);
        EXPECT_GT(d.nBytes - 12, (nLastCalls - 1) * 16384);
        dataBytes.push_back(nDataBytes);
    }

    CountWrites(c0);
    writer.CloseArchive("archive comment");
    CountWrites(c1);
    const WriteCount d = c1 - c0;
    const unsigned long long nDir = 3 * (46 + 4 + comment.size()); // 6,150 bytes: two blocks
    // The blocks hold 4080 and 2070 bytes. The end record has eight fields of 4, 2, 2, 2, 2, 4, 4
    // and 2 bytes, 22 in all.
    EXPECT_EQ(d.nCalls, 2u + 8 + 1) << "one write per block, per end record field, the comment";
    EXPECT_EQ(d.nBytes, nDir + 22 + 15);

    // The data writes carried each entry's compressed data, no more and no less.
    const Bytes a = ReadHost("w.zg");
    const size_t er = a.size() - 22 - 15;
    ASSERT_EQ(Le32(a, er), 0x06054b50u);
    // Offset 20 of a central header is the compressed size. A mismatch would mean that data was
    // written twice or lost.
    for (size_t i = 0, at = Le32(a, er + 16); i < 3; ++i, at += 46 + 4 + comment.size())
        EXPECT_EQ(Le32(a, at + 20), dataBytes[i]) << "entry " << i;
    EXPECT_EQ(ReadFirstEntry(Dos("w.zg")), data);
}

TEST_F(ZipWriterLayout, AppendWritesAfterTheBytesThatAreThere) {
    Bytes prefix = RandomBytes(1000, 5);
    WriteHost("a.zg", prefix);
    Bytes data = CompressibleBytes(20000, 6);
    {
        CZipWriter writer(Dos("a.zg").c_str(), true);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("p", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.CloseArchive("");
    }
    Bytes a = ReadHost("a.zg");
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 1000), prefix) << "the old bytes stay in place";
    EXPECT_EQ(Le32(a, 1000), 0x04034b50u);
    const DWORD d = Le32(a, 1018);
    // 31 is the 30-byte header and the 1-byte name.
    const size_t cd = 1000 + 31 + d;
    EXPECT_EQ(Le32(a, cd + 42), 1000u) << "offsets are plain file positions";
    // The central header takes 46 + 1 = 47 bytes, and the directory offset lies 16 bytes into the
    // end record after it.
    EXPECT_EQ(Le32(a, cd + 47 + 16), cd) << "offset of start of central directory";
    EXPECT_EQ(a.size(), cd + 47 + 22);
    // The reader finds the entry in spite of the 1000 bytes before it, because the stored offsets
    // count from the start of the file.
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), data);

    // Without append an existing file is emptied first.
    WriteOneEntry(Dos("a.zg"), "p", data, FixedInfo());
    // A local header signature at offset 0, where the random prefix stood, shows that the old
    // content is gone.
    EXPECT_EQ(Le32(ReadHost("a.zg"), 0), 0x04034b50u);
}

} // namespace
