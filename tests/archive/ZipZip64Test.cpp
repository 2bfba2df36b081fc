// ZIP64 and the other records that archives of other tools carry: what the reader takes and
// refuses (ZIP64 fields in any allowed combination, the ZIP64 end record, counts, offsets that
// only meet modulo 2^32, encryption), and where the writer uses ZIP64 (only where it must).
#include "ArchiveTestSupport.h"

using namespace archive_test;

namespace {

constexpr DWORD kMax32 = 0xFFFFFFFF;

void Add64(Bytes& b, ULONGLONG v) {
    Add32(b, (DWORD)v);
    Add32(b, (DWORD)(v >> 32));
}
ULONGLONG Le64(const Bytes& b, size_t at) {
    return Le32(b, at) | (ULONGLONG)Le32(b, at + 4) << 32;
}
void Put64(Bytes& b, size_t at, ULONGLONG v) {
    Put32(b, at, (DWORD)v);
    Put32(b, at + 4, (DWORD)(v >> 32));
}

// How a one-entry archive uses ZIP64. Each "c" flag puts that central field at its maximum
// with its value in the central ZIP64 field.
struct Zip64Layout {
    bool cU = false, cC = false, cOfs = false, cDisk = false;
    bool bLocal = false;    // local sizes 0xFFFFFFFF, both in a local ZIP64 field
    bool bEnd64 = false;    // the ZIP64 end record and its locator
    bool bEndAtMax = false; // the 32-bit end record says 0xFFFF / 0xFFFFFFFF
    size_t nExtensible = 0; // bytes of extensible data in the ZIP64 end record
    size_t nPrefix = 0;     // bytes in front of the archive
    DWORD dwFlag = 2;       // in both headers
    DWORD dwMethod = 8;     // in both headers
};

struct Built64 {
    Bytes bytes;
    size_t dataOfs = 0, centralOfs = 0, end64Ofs = 0, locatorOfs = 0, endOfs = 0;
    size_t localFieldOfs = 0;   // data of the local ZIP64 field
    size_t centralFieldOfs = 0; // data of the central ZIP64 field
};

const Bytes& Data() {
    static const Bytes data = CompressibleBytes(5000, 64);
    return data;
}

Built64 Build64(const Zip64Layout& z) {
    Built64 r;
    Bytes& b = r.bytes;
    b = RandomBytes(z.nPrefix, 5);
    const Bytes comp = z.dwMethod == 0 ? Data() : RawDeflate(Data());
    const std::string name = "C:\\data\\big.bin";
    const ULONGLONG ullU = Data().size(), ullC = comp.size();
    Add32(b, 0x04034b50);
    Add16(b, 45);
    Add16(b, z.dwFlag);
    Add16(b, z.dwMethod);
    Add32(b, 0x2F2573D7);
    Add32(b, Crc(Data()));
    Add32(b, z.bLocal ? kMax32 : (DWORD)ullC);
    Add32(b, z.bLocal ? kMax32 : (DWORD)ullU);
    Add16(b, (DWORD)name.size());
    Add16(b, z.bLocal ? 20 : 0);
    AddStr(b, name);
    if (z.bLocal) {
        Add16(b, 1);
        Add16(b, 16);
        r.localFieldOfs = b.size();
        Add64(b, ullU);
        Add64(b, ullC);
    }
    r.dataOfs = b.size();
    b.insert(b.end(), comp.begin(), comp.end());

    Bytes field;
    if (z.cU)
        Add64(field, ullU);
    if (z.cC)
        Add64(field, ullC);
    if (z.cOfs)
        Add64(field, 0);
    if (z.cDisk)
        Add32(field, 0);
    const bool bField = !field.empty();
    r.centralOfs = b.size();
    Add32(b, 0x02014b50);
    Add16(b, 45);
    Add16(b, 45);
    Add16(b, z.dwFlag);
    Add16(b, z.dwMethod);
    Add32(b, 0x2F2573D7);
    Add32(b, Crc(Data()));
    Add32(b, z.cC ? kMax32 : (DWORD)ullC);
    Add32(b, z.cU ? kMax32 : (DWORD)ullU);
    Add16(b, (DWORD)name.size());
    Add16(b, bField ? 4 + (DWORD)field.size() : 0);
    Add16(b, 0);
    Add16(b, z.cDisk ? 0xFFFF : 0);
    Add16(b, 0);
    Add32(b, 0x20);
    Add32(b, z.cOfs ? kMax32 : 0);
    AddStr(b, name);
    if (bField) {
        Add16(b, 1);
        Add16(b, (DWORD)field.size());
        r.centralFieldOfs = b.size();
        b.insert(b.end(), field.begin(), field.end());
    }
    const ULONGLONG ullDirOfs = r.centralOfs - z.nPrefix;
    const ULONGLONG ullDirSize = b.size() - r.centralOfs;
    if (z.bEnd64) {
        r.end64Ofs = b.size();
        Add32(b, 0x06064b50);
        Add64(b, 44 + z.nExtensible);
        Add16(b, 45);
        Add16(b, 45);
        Add32(b, 0);
        Add32(b, 0);
        Add64(b, 1);
        Add64(b, 1);
        Add64(b, ullDirSize);
        Add64(b, ullDirOfs);
        AddStr(b, std::string(z.nExtensible, 'x'));
        r.locatorOfs = b.size();
        Add32(b, 0x07064b50);
        Add32(b, 0);
        Add64(b, r.end64Ofs - z.nPrefix);
        Add32(b, 1);
    }
    r.endOfs = b.size();
    Add32(b, 0x06054b50);
    Add16(b, 0);
    Add16(b, 0);
    Add16(b, z.bEndAtMax ? 0xFFFF : 1);
    Add16(b, z.bEndAtMax ? 0xFFFF : 1);
    Add32(b, z.bEndAtMax ? kMax32 : (DWORD)ullDirSize);
    Add32(b, z.bEndAtMax ? kMax32 : (DWORD)ullDirOfs);
    Add16(b, 0);
    return r;
}

Zip64Layout PythonForceZip64() {
    Zip64Layout z;
    z.cU = z.cC = true;
    z.bLocal = z.bEnd64 = true;
    return z;
}

// Opens, reads in pieces of 1,024 and closes as the decompress command does; 0 or the cause.
int ReadBack(const std::string& dosPath, Bytes* pData) {
    return CauseOf([&] { *pData = ReadFirstEntry(dosPath); });
}

struct Row64 {
    const char* pszLabel;
    std::function<Bytes()> build;
    int nOpenCause; // the cause the reader's construction ends with; 0: it reads back
};

const std::vector<Row64>& Rows() {
    auto layout = [](auto change) {
        return [change] {
            Zip64Layout z;
            change(z);
            return Build64(z).bytes;
        };
    };
    auto patched = [](Zip64Layout z, auto patch) {
        return [z, patch] {
            Built64 r = Build64(z);
            patch(r);
            return r.bytes;
        };
    };
    static const std::vector<Row64> rows = {
        // Accepted: the combinations the format allows, as the peers write them.
        {"ZIP64 end record, locator and both central sizes (Python's force_zip64)",
         patched(PythonForceZip64(), [](Built64&) {}), 0},
        {"the 32-bit end record at its maximum", layout([](Zip64Layout& z) {
             z.bEnd64 = z.bEndAtMax = true;
             z.cU = true;
         }),
         0},
        {"ZIP64 end record with extensible data", layout([](Zip64Layout& z) {
             z.bEnd64 = true;
             z.nExtensible = 7;
         }),
         0},
        {"ZIP64 end record behind 1,000 bytes of prefix", layout([](Zip64Layout& z) {
             z.bEnd64 = z.bEndAtMax = true;
             z.nPrefix = 1000;
         }),
         0},
        {"central compressed size only", layout([](Zip64Layout& z) { z.cC = true; }), 0},
        {"central uncompressed size only", layout([](Zip64Layout& z) { z.cU = true; }), 0},
        {"central offset only", layout([](Zip64Layout& z) { z.cOfs = true; }), 0},
        {"central sizes, offset and disk",
         layout([](Zip64Layout& z) { z.cU = z.cC = z.cOfs = z.cDisk = true; }), 0},
        {"local ZIP64 sizes beside a plain central header (zip ARCHIVE -)",
         layout([](Zip64Layout& z) { z.bLocal = true; }), 0},
        {"a stored entry with ZIP64 sizes", layout([](Zip64Layout& z) {
             z.dwMethod = 0;
             z.dwFlag = 0;
             z.cU = z.cC = z.bLocal = true;
         }),
         0},
        // Refused as damaged.
        {"a central size of 0xFFFFFFFF missing from a short ZIP64 field",
         patched(PythonForceZip64(),
                 [](Built64& r) {
                     Put16(r.bytes, r.centralFieldOfs - 2, 8); // the field's data size
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"local ZIP64 sizes that differ from the directory's",
         patched(PythonForceZip64(),
                 [](Built64& r) { Put64(r.bytes, r.localFieldOfs, Data().size() + 1); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 compressed size past the end of the file",
         patched(PythonForceZip64(),
                 [](Built64& r) {
                     Put64(r.bytes, r.localFieldOfs + 8, 1ull << 40);
                     Put64(r.bytes, r.centralFieldOfs + 8, 1ull << 40);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 compressed size of 2^64 - 1",
         patched(PythonForceZip64(),
                 [](Built64& r) {
                     Put64(r.bytes, r.localFieldOfs + 8, ~0ull);
                     Put64(r.bytes, r.centralFieldOfs + 8, ~0ull);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 local header offset past the end of the file",
         patched(([] {
                     Zip64Layout z;
                     z.cOfs = true;
                     return z;
                 })(),
                 [](Built64& r) { Put64(r.bytes, r.centralFieldOfs, 1ull << 33); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 local header offset of 2^64 - 1",
         patched(([] {
                     Zip64Layout z;
                     z.cOfs = true;
                     return z;
                 })(),
                 [](Built64& r) { Put64(r.bytes, r.centralFieldOfs, ~0ull); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a 32-bit directory size that disagrees with the ZIP64 end record",
         patched(
             ([] {
                 Zip64Layout z;
                 z.bEnd64 = true;
                 return z;
             })(),
             [](Built64& r) { Put32(r.bytes, r.endOfs + 12, Le32(r.bytes, r.endOfs + 12) + 1); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a locator whose ZIP64 end record is not there",
         patched(PythonForceZip64(), [](Built64& r) { r.bytes[r.end64Ofs] ^= 1; }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 end record whose size field does not reach the locator",
         patched(PythonForceZip64(), [](Built64& r) { Put64(r.bytes, r.end64Ofs + 4, 45); }),
         ZIP_CAUSE_BADARCHIVE},
        {"ZIP64 entry counts that differ",
         patched(PythonForceZip64(), [](Built64& r) { Put64(r.bytes, r.end64Ofs + 24, 2); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 entry count of 0",
         patched(PythonForceZip64(),
                 [](Built64& r) {
                     Put64(r.bytes, r.end64Ofs + 24, 0);
                     Put64(r.bytes, r.end64Ofs + 32, 0);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"a ZIP64 directory offset that wraps around 64 bits",
         patched(PythonForceZip64(),
                 [](Built64& r) { Put64(r.bytes, r.end64Ofs + 48, ~0ull - 10); }),
         ZIP_CAUSE_BADARCHIVE},
        {"a locator on disk 1",
         patched(PythonForceZip64(), [](Built64& r) { Put32(r.bytes, r.locatorOfs + 4, 1); }),
         ZIP_CAUSE_BADARCHIVE},
        // The 32-bit end record's count must describe the directory of one record.
        {"count 0 with one directory record",
         patched(Zip64Layout{},
                 [](Built64& r) {
                     Put16(r.bytes, r.endOfs + 8, 0);
                     Put16(r.bytes, r.endOfs + 10, 0);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"count 65,535 with one directory record and no ZIP64",
         patched(Zip64Layout{},
                 [](Built64& r) {
                     Put16(r.bytes, r.endOfs + 8, 0xFFFF);
                     Put16(r.bytes, r.endOfs + 10, 0xFFFF);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"count 2 with one directory record",
         patched(Zip64Layout{},
                 [](Built64& r) {
                     Put16(r.bytes, r.endOfs + 8, 2);
                     Put16(r.bytes, r.endOfs + 10, 2);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"an entry comment length past the end of the file",
         patched(Zip64Layout{}, [](Built64& r) { Put16(r.bytes, r.centralOfs + 32, 1000); }),
         ZIP_CAUSE_BADARCHIVE},
        // Offsets that meet only modulo 2^32: the directory's offset moved 100 bytes down makes
        // a start of 100, and a local header offset of 2^32 - 100 would lead back to 0.
        {"offsets that only meet modulo 2^32",
         patched(Zip64Layout{},
                 [](Built64& r) {
                     Put32(r.bytes, r.endOfs + 16, Le32(r.bytes, r.endOfs + 16) - 100);
                     Put32(r.bytes, r.centralOfs + 42, 0u - 100u);
                 }),
         ZIP_CAUSE_BADARCHIVE},
        {"a directory offset and size whose sum wraps around 32 bits",
         patched(Zip64Layout{}, [](Built64& r) { Put32(r.bytes, r.endOfs + 16, kMax32 - 10); }),
         ZIP_CAUSE_BADARCHIVE},
        // Encryption: its own cause, whichever mark it carries, before any other check of the
        // data.
        {"flag bit 0 (ZipCrypto) in both headers", layout([](Zip64Layout& z) { z.dwFlag = 3; }),
         ZIP_CAUSE_ENCRYPTED},
        {"flag bit 6 (strong encryption) in both headers",
         layout([](Zip64Layout& z) { z.dwFlag = 0x42; }), ZIP_CAUSE_ENCRYPTED},
        {"method 99 (AES) with bit 0", layout([](Zip64Layout& z) {
             z.dwMethod = 99;
             z.dwFlag = 1;
         }),
         ZIP_CAUSE_ENCRYPTED},
        {"method 99 without bit 0", layout([](Zip64Layout& z) { z.dwMethod = 99; }),
         ZIP_CAUSE_ENCRYPTED},
        {"bit 0 in the local header only",
         patched(Zip64Layout{}, [](Built64& r) { Put16(r.bytes, 6, 3); }), ZIP_CAUSE_ENCRYPTED},
        {"bit 0 in the central header only",
         patched(Zip64Layout{}, [](Built64& r) { Put16(r.bytes, r.centralOfs + 8, 3); }),
         ZIP_CAUSE_ENCRYPTED},
        // zip -0 -P: stored, 12 bytes of encryption header, so the sizes differ.
        {"an encrypted stored entry whose sizes differ",
         patched(([] {
                     Zip64Layout z;
                     z.dwMethod = 0;
                     z.dwFlag = 1;
                     return z;
                 })(),
                 [](Built64& r) {
                     Put32(r.bytes, 18, Le32(r.bytes, 18) + 12);
                     Put32(r.bytes, r.centralOfs + 20, Le32(r.bytes, r.centralOfs + 20) + 12);
                 }),
         ZIP_CAUSE_ENCRYPTED},
    };
    return rows;
}

class ZipZip64Reader : public ArchiveTest {};

TEST_F(ZipZip64Reader, AcceptsAndRefusesAsEachRowSaysWhenTheArchiveIsOpened) {
    for (const Row64& row : Rows()) {
        SCOPED_TRACE(row.pszLabel);
        WriteHost("t.zip", row.build());
        // Every refusal comes from the reader's construction, which the decompress command runs
        // before its save dialog.
        EXPECT_EQ(CauseOf([&] { CZipReader r(Dos("t.zip").c_str()); }), row.nOpenCause)
            << row.pszLabel;
        if (row.nOpenCause != 0)
            continue;
        Bytes data;
        EXPECT_EQ(ReadBack(Dos("t.zip"), &data), 0) << row.pszLabel;
        EXPECT_EQ(data, Data()) << row.pszLabel;
        CZipReader reader(Dos("t.zip").c_str());
        ZipEntryInfo info;
        reader.GetEntryInfo(&info, nullptr, 0);
        EXPECT_EQ(info.m_ullUncompressedSize, Data().size()) << row.pszLabel;
    }
}

TEST_F(ZipZip64Reader, EveryBitFlipInTheHeadersIsRefusedWhenOpenedOrHarmless) {
    // Every ZIP64 record and field there is, each bit flipped in turn: the archive is refused
    // when it is opened (before the command's save dialog), or reads back whole.
    Zip64Layout z = PythonForceZip64();
    z.cOfs = true;
    z.bEndAtMax = true;
    const Built64 b = Build64(z);
    std::vector<size_t> at;
    for (size_t i = 0; i < b.dataOfs; ++i)
        at.push_back(i);
    for (size_t i = b.centralOfs; i < b.bytes.size(); ++i)
        at.push_back(i);
    for (size_t i : at) {
        for (int nBit = 0; nBit < 8; ++nBit) {
            Bytes damaged = b.bytes;
            damaged[i] ^= (BYTE)(1 << nBit);
            WriteHost("t.zip", damaged);
            if (CauseOf([&] { CZipReader r(Dos("t.zip").c_str()); }) != 0)
                continue;
            Bytes data;
            EXPECT_EQ(ReadBack(Dos("t.zip"), &data), 0) << "byte " << i << " bit " << nBit;
            EXPECT_EQ(data, Data()) << "byte " << i << " bit " << nBit;
        }
    }
}

TEST_F(ZipZip64Reader, SizesOf0xFFFFFFFFWithoutAZip64FieldCountAsTheyStand) {
    // What this writer stored for a source of exactly 4 GiB - 1 before it wrote ZIP64: the
    // archive opens, and its sizes are the 32-bit ones.
    Built64 r = Build64(Zip64Layout{});
    Put32(r.bytes, 22, kMax32);
    Put32(r.bytes, r.centralOfs + 24, kMax32);
    WriteHost("t.zip", r.bytes);
    CZipReader reader(Dos("t.zip").c_str());
    ZipEntryInfo info;
    reader.GetEntryInfo(&info, nullptr, 0);
    EXPECT_EQ(info.m_ullUncompressedSize, 0xFFFFFFFFull);
    EXPECT_EQ(info.m_dwUncompressedSize, kMax32);
}

class ZipZip64Writer : public ArchiveTest {
protected:
    // Writes data as one entry, the writer told ullAnnounced first (unless it is unknown).
    void WriteEntry(ULONGLONG ullAnnounced, const Bytes& data, bool bAppend) {
        CZipWriter writer(Dos("w.zg").c_str(), bAppend);
        ZipFileInfo info = FixedInfo();
        if (ullAnnounced != ZIP_SIZE_UNKNOWN)
            writer.SetSourceSize(ullAnnounced);
        writer.BeginEntry("C:\\a.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.CloseArchive("");
    }
    // The same into a new archive, whose bytes it returns.
    Bytes Write(ULONGLONG ullAnnounced, const Bytes& data) {
        WriteEntry(ullAnnounced, data, false);
        return ReadHost("w.zg");
    }
};

TEST_F(ZipZip64Writer, AnEntryThatMayReach4GiBCarriesZip64InBothHeaders) {
    const Bytes data = CompressibleBytes(3000, 1);
    const Bytes a = Write(0x180000000ull, data); // told 6 GiB
    const size_t n = 8;                          // "C:\a.bin"
    const ULONGLONG ullComp = RawDeflate(data).size();
    // Local header: version 45, 0xFFFFFFFF in both sizes, the ZIP64 field with both.
    EXPECT_EQ(Le16(a, 4), 45u);
    EXPECT_EQ(Le32(a, 14), Crc(data));
    EXPECT_EQ(Le32(a, 18), kMax32);
    EXPECT_EQ(Le32(a, 22), kMax32);
    EXPECT_EQ(Le16(a, 28), 20u);
    EXPECT_EQ(Le16(a, 30 + n), 1u);
    EXPECT_EQ(Le16(a, 32 + n), 16u);
    EXPECT_EQ(Le64(a, 34 + n), data.size());
    EXPECT_EQ(Le64(a, 42 + n), ullComp);
    // Central header: the same, and its offset as a plain 32-bit 0.
    const size_t cd = 30 + n + 20 + ullComp;
    ASSERT_EQ(Le32(a, cd), 0x02014b50u);
    EXPECT_EQ(Le16(a, cd + 4), 45u) << "version made by: MS-DOS, 4.5";
    EXPECT_EQ(Le16(a, cd + 6), 45u);
    EXPECT_EQ(Le32(a, cd + 20), kMax32);
    EXPECT_EQ(Le32(a, cd + 24), kMax32);
    EXPECT_EQ(Le16(a, cd + 30), 20u);
    EXPECT_EQ(Le32(a, cd + 42), 0u);
    EXPECT_EQ(Le16(a, cd + 46 + n), 1u);
    EXPECT_EQ(Le16(a, cd + 48 + n), 16u);
    EXPECT_EQ(Le64(a, cd + 50 + n), data.size());
    EXPECT_EQ(Le64(a, cd + 58 + n), ullComp);
    // The ZIP64 end record, its locator, then the end record.
    const size_t e64 = cd + 46 + n + 20;
    ASSERT_EQ(a.size(), e64 + 56 + 20 + 22);
    EXPECT_EQ(Le32(a, e64), 0x06064b50u);
    EXPECT_EQ(Le64(a, e64 + 4), 44u);
    EXPECT_EQ(Le64(a, e64 + 24), 1u);
    EXPECT_EQ(Le64(a, e64 + 32), 1u);
    EXPECT_EQ(Le64(a, e64 + 40), 46 + n + 20);
    EXPECT_EQ(Le64(a, e64 + 48), cd);
    EXPECT_EQ(Le32(a, e64 + 56), 0x07064b50u);
    EXPECT_EQ(Le64(a, e64 + 64), e64);
    EXPECT_EQ(Le32(a, e64 + 72), 1u);
    EXPECT_EQ(Le32(a, e64 + 76), 0x06054b50u);
    EXPECT_EQ(Le32(a, e64 + 76 + 12), 46 + n + 20);
    EXPECT_EQ(Le32(a, e64 + 76 + 16), cd);
    EXPECT_EQ(ReadFirstEntry(Dos("w.zg")), data);
}

TEST_F(ZipZip64Writer, OnlyASizeThatMayReach4GiBGivesZip64) {
    // The deflate of incompressible data grows by a fraction of a percent: a size told within
    // 1/256 and a MiB of 0xFFFFFFFF may reach it.
    struct Row {
        ULONGLONG ullAnnounced;
        bool bZip64;
    };
    const Row rows[] = {
        {ZIP_SIZE_UNKNOWN, false}, {0, false},
        {1ull << 30, false},       {4270000000ull, false},
        {4280000000ull, true},     {0xFFFFFFFEull, true},
        {0xFFFFFFFFull, true},     {0x100000000ull, true},
        {0x180000000ull, true},
    };
    const Bytes data = CompressibleBytes(1000, 2);
    const Bytes plain = Write(ZIP_SIZE_UNKNOWN, data);
    ASSERT_EQ(Le16(plain, 4), 20u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ullAnnounced);
        const Bytes a = Write(row.ullAnnounced, data);
        EXPECT_EQ(Le16(a, 4), row.bZip64 ? 45u : 20u);
        if (!row.bZip64) {
            EXPECT_EQ(a, plain) << "the 32-bit layout, byte for byte";
        }
        EXPECT_EQ(ReadFirstEntry(Dos("w.zg")), data);
    }
}

// A sparse file of nSize bytes as w.zg, or false when the file system has none.
bool MakeSparse(const std::string& host, std::uintmax_t nSize) {
    { std::ofstream out(host, std::ios::binary); }
    std::error_code ec;
    std::filesystem::resize_file(host, nSize, ec);
    return !ec;
}

TEST_F(ZipZip64Writer, ALocalHeaderPast4GiBHasItsOffsetInTheZip64Field) {
    // Appended after 4 GiB of other bytes: offsets are file positions, beyond 32 bits.
    const std::uintmax_t nPrefix = 0x100000010ull;
    if (!MakeSparse(Host("w.zg"), nPrefix))
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    const Bytes data = CompressibleBytes(2000, 3);
    WriteEntry(ZIP_SIZE_UNKNOWN, data, true);
    std::ifstream in(Host("w.zg"), std::ios::binary);
    in.seekg((std::streamoff)nPrefix);
    const Bytes a((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t n = 8;
    EXPECT_EQ(Le16(a, 4), 45u);
    EXPECT_EQ(Le32(a, 22), data.size()) << "sizes that fit stay in the local header";
    EXPECT_EQ(Le16(a, 28), 0u);
    const size_t cd = 30 + n + RawDeflate(data).size();
    EXPECT_EQ(Le32(a, cd + 24), data.size());
    EXPECT_EQ(Le32(a, cd + 42), kMax32);
    EXPECT_EQ(Le16(a, cd + 30), 12u);
    EXPECT_EQ(Le16(a, cd + 46 + n), 1u);
    EXPECT_EQ(Le16(a, cd + 48 + n), 8u) << "the offset alone";
    EXPECT_EQ(Le64(a, cd + 50 + n), nPrefix);
    const size_t e64 = cd + 46 + n + 12;
    EXPECT_EQ(Le32(a, e64), 0x06064b50u);
    EXPECT_EQ(Le64(a, e64 + 48), nPrefix + cd);
    EXPECT_EQ(Le32(a, e64 + 76 + 16), kMax32) << "the 32-bit directory offset cannot hold it";
    EXPECT_EQ(ReadFirstEntry(Dos("w.zg")), data);
}

TEST_F(ZipZip64Writer, ADirectoryThatEndsPast4GiBGetsTheZip64EndRecord) {
    // The entry and the directory's start fit below 4 GiB, the directory's end does not.
    const std::uintmax_t nPrefix = 0xFFFFFFFFull - 40;
    if (!MakeSparse(Host("w.zg"), nPrefix))
        GTEST_SKIP() << "no sparse file of 4 GiB here";
    CZipWriter writer(Dos("w.zg").c_str(), true);
    ZipFileInfo info = FixedInfo();
    writer.BeginEntry("b", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    writer.CloseArchive("");
    const std::uintmax_t nDir = nPrefix + 31 + 2;
    ASSERT_EQ(std::filesystem::file_size(Host("w.zg")), nDir + 47 + 56 + 20 + 22);
    std::ifstream in(Host("w.zg"), std::ios::binary);
    in.seekg((std::streamoff)nDir);
    const Bytes a((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Le16(a, 6), 20u) << "the entry itself needs no ZIP64";
    EXPECT_EQ(Le16(a, 30), 0u);
    EXPECT_EQ(Le32(a, 47), 0x06064b50u);
    EXPECT_EQ(Le64(a, 47 + 48), nDir);
    EXPECT_EQ(Le32(a, 47 + 76 + 16), (DWORD)nDir) << "a directory offset that fits stays";
    EXPECT_EQ(ReadFirstEntry(Dos("w.zg")), Bytes{});
}

TEST_F(ZipZip64Writer, AnEntryNotToldItsSizeCannotPass4GiB) {
    // Without the field's room the local header cannot describe the entry; the writer says so
    // rather than write sizes that are wrong. The pool deflates 4 GiB of zeros quickly.
    CZipWriter writer(Dos("w.zg").c_str(), false);
    writer.SetThreadCount(4);
    ZipFileInfo info = FixedInfo();
    writer.BeginEntry("z", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    const Bytes zeros(1 << 24);
    for (int i = 0; i < 256; ++i)
        writer.WriteEntryData(zeros.data(), (DWORD)zeros.size());
    EXPECT_EQ(CauseOf([&] { writer.EndEntry(); }), ZIP_CAUSE_ARGUMENT);
}

} // namespace
