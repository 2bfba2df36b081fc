// How entry names go to disk and come back: code page 936, UTF-8 with flag bit 11, bytes that
// are not UTF-8, and the Unicode path extra field beside a code page 936 name.
#include "ArchiveTestSupport.h"

#include "archive/ZipNameCodec.h"

using namespace archive_test;

namespace {

TEST(ZipNameCodec, ToDiskChoosesTheStoredBytesAndTheFlag) {
    struct Row {
        const char* pszLabel;
        std::string name;
        std::string stored;
        bool bUtf8Flag;
    };
    const Row rows[] = {
        {"ASCII", "C:\\data\\a.txt", "C:\\data\\a.txt", false},
        {"code page 936", "C:\\数据", "C:\\\xCA\xFD\xBE\xDD", false},
        {"a character outside code page 936", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
        // Host names may hold any bytes: bit 11 would claim UTF-8 for them.
        {"a byte that is no UTF-8", "a\xFF.txt", "a\xFF.txt", false},
        {"UTF-8 cut short", "\xE6\x95", "\xE6\x95", false},
        {"an overlong form", "\xC0\xAF", "\xC0\xAF", false},
        {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", false},
        {"valid UTF-8 outside code page 936 and a bad byte", "\xF0\x9F\x98\x80\xFF",
         "\xF0\x9F\x98\x80\xFF", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        std::string stored;
        EXPECT_EQ(orlemo::zipname::ToDisk(row.name.c_str(), stored), row.bUtf8Flag);
        EXPECT_EQ(stored, row.stored);
    }
}

TEST(ZipNameCodec, UnicodePathFieldBesideEveryNameThatIsNotAscii) {
    const std::string field = orlemo::zipname::UnicodePathField("C:\\数据");
    const std::string stored = "C:\\\xCA\xFD\xBE\xDD";
    const DWORD dwCrc = Crc(Bytes(stored.begin(), stored.end()));
    Bytes expected = {0x75, 0x70, (BYTE)(5 + 9), 0x00, 0x01};
    Add32(expected, dwCrc);
    AddStr(expected, "C:\\数据");
    EXPECT_EQ(Bytes(field.begin(), field.end()), expected);

    // A name stored as UTF-8 (bit 11) carries the field too, whose CRC-32 is then that of the
    // UTF-8 bytes: readers that take the name as the host's code page by version made by 0
    // show it right through the field.
    const std::string utf8 = "\xED\x95\x9C\xEA\xB8\x80-\xF0\x9F\x98\x80"; // 한글-😀
    Bytes expectedUtf8 = {0x75, 0x70, (BYTE)(5 + utf8.size()), 0x00, 0x01};
    Add32(expectedUtf8, Crc(Bytes(utf8.begin(), utf8.end())));
    AddStr(expectedUtf8, utf8);
    const std::string fieldUtf8 = orlemo::zipname::UnicodePathField(utf8.c_str());
    EXPECT_EQ(Bytes(fieldUtf8.begin(), fieldUtf8.end()), expectedUtf8);

    for (const char* pszName : {"C:\\data\\a.txt", "a\xFF", ""}) {
        SCOPED_TRACE(pszName);
        EXPECT_EQ(orlemo::zipname::UnicodePathField(pszName), "")
            << "ASCII and bytes that are not UTF-8 need no field";
    }
}

class ZipNameRoundTrip : public ArchiveTest {};

// Writes an entry as the compress command does: the Unicode path field, when the name needs
// one, in the local and the central header.
void WriteWithField(const std::string& dosPath, const std::string& name, const Bytes& data) {
    const std::string field = orlemo::zipname::UnicodePathField(name.c_str());
    CZipWriter writer(dosPath.c_str(), false);
    ZipFileInfo info = FixedInfo();
    writer.BeginEntry(name.c_str(), &info, 9, "", field.data(), (DWORD)field.size(), field.data(),
                      (DWORD)field.size(), 8);
    writer.WriteEntryData(data.data(), (DWORD)data.size());
    writer.CloseArchive("");
}

TEST_F(ZipNameRoundTrip, TheStoredFlagFieldAndDeliveredName) {
    struct Row {
        const char* pszLabel;
        std::string name;
        std::string stored;
        DWORD dwFlag;
        size_t nExtra;         // length of the extra field in both headers
        std::string delivered; // by the reader
    };
    const Row rows[] = {
        {"code page 936 with its field", "C:\\数据\\报告.txt",
         "C:\\\xCA\xFD\xBE\xDD\\\xB1\xA8\xB8\xE6.txt", 2, 9 + 20, "C:\\数据\\报告.txt"},
        {"UTF-8 with bit 11 and its field", "C:\\\xF0\x9F\x98\x80", "C:\\\xF0\x9F\x98\x80", 0x802,
         7 + 9, "C:\\\xF0\x9F\x98\x80"},
        // The reader decodes such a name as code page 936, as for any name without bit 11.
        {"bytes that are not UTF-8, no flag, no field", "C:\\a\xFF.txt", "C:\\a\xFF.txt", 2, 0,
         "C:\\a\xEF\xBF\xBD.txt"},
    };
    const Bytes data = CompressibleBytes(3000, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        WriteWithField(Dos("a.zg"), row.name, data);
        const Bytes a = ReadHost("a.zg");
        const size_t n = row.stored.size();
        EXPECT_EQ(Le16(a, 6), row.dwFlag) << "local flag";
        EXPECT_EQ(Le16(a, 26), n);
        EXPECT_EQ(std::string(a.begin() + 30, a.begin() + 30 + (long)n), row.stored);
        EXPECT_EQ(Le16(a, 28), row.nExtra) << "local extra field length";
        const size_t cd = Le32(a, a.size() - 22 + 16);
        EXPECT_EQ(Le16(a, cd + 8), row.dwFlag) << "central flag";
        EXPECT_EQ(Le16(a, cd + 30), row.nExtra) << "central extra field length";
        EXPECT_EQ(
            Bytes(a.begin() + 30 + (long)n, a.begin() + 30 + (long)(n + row.nExtra)),
            Bytes(a.begin() + (long)(cd + 46 + n), a.begin() + (long)(cd + 46 + n + row.nExtra)))
            << "the same field in both headers";

        CZipReader reader(Dos("a.zg").c_str());
        std::vector<char> name(3 * n + 1);
        reader.GetEntryInfo(nullptr, name.data(), (DWORD)name.size());
        EXPECT_EQ(std::string(name.data()), row.delivered);
        reader.CloseArchive();
        EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), data);
    }
}

} // namespace
