// The decompress command gives the output the entry's modification time: the DOS date and time
// taken as local time, as the writer and other ZIP tools store it; an entry whose date and time
// name no real moment gives the output the archive's own time instead.
#include "tests/support/CommandFixture.h"

#include "archive/ZipWriter.h"
#include "res/Resource.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utime.h>

namespace orlemo::commands::test {
namespace {

// 2021-03-04 05:06:08 in Shanghai (UTC+8 all year): 2021-03-03 21:06:08 UTC.
constexpr time_t kShanghaiMorning = 1614805568;
constexpr DWORD kShanghaiMorningDos =
    (DWORD(((2021 - 1980) << 9) | (3 << 5) | 4) << 16) | ((5 << 11) | (6 << 5) | (8 / 2));

time_t ModifiedTime(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0)
        return -1;
    return st.st_mtime;
}

void SetModifiedTime(const std::string& host, time_t t) {
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(host.c_str(), &times), 0) << host;
}

// Every test runs in one time zone that is far from UTC, so that a time taken as UTC where it
// should be local (or the other way round) is eight hours off.
class ModifiedTimeTest : public CommandTest {
protected:
    void SetUp() override {
        const char* pszTz = getenv("TZ");
        m_bHadTz = pszTz != nullptr;
        if (m_bHadTz)
            m_strOldTz = pszTz;
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        CommandTest::SetUp();
    }
    void TearDown() override {
        CommandTest::TearDown();
        if (m_bHadTz)
            setenv("TZ", m_strOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Decompresses the archive C:\data\<archive> into C:\data\out.bin through the command.
    void DecompressToOut(const std::string& archive) {
        ShowFolder("C:\\data");
        SelectRow(archive);
        AnswerSaveWith("C:\\data\\out.bin");
        Command(IDC_DECOMPRESS);
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());
        ASSERT_TRUE(Exists("C:\\data\\out.bin"));
    }

    bool m_bHadTz = false;
    std::string m_strOldTz;
};

TEST_F(ModifiedTimeTest, RoundTripKeepsTheSourcesTime) {
    MakeFolder("C:\\data");
    std::string bytes = MakeBytes(5000, 3);
    WriteFile("C:\\data\\report.txt", bytes);
    SetModifiedTime(Host("C:\\data\\report.txt"), kShanghaiMorning);

    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("report.txt");
        AnswerSaveWith("C:\\data\\report.zg");
        Command(IDC_COMPRESS);
        WaitForJobs();
        ASSERT_TRUE(Exists("C:\\data\\report.zg"));
        // The archive itself is new; only the entry carries the source's time.
        ASSERT_NE(ModifiedTime(Host("C:\\data\\report.zg")), kShanghaiMorning);

        DecompressToOut("report.zg");
        EXPECT_EQ(ModifiedTime(Host("C:\\data\\out.bin")), kShanghaiMorning);
        EXPECT_TRUE(ReadFile("C:\\data\\out.bin") == bytes);
    });
}

// An archive that Info-ZIP's zip wrote, with no extra fields (-X), so that its time is the DOS
// date and time alone, in local time as that tool stores it.
TEST_F(ModifiedTimeTest, ArchiveFromZipKeepsItsEntrysTime) {
    if (system("command -v zip > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "zip is not installed (scripts/setup.sh test installs it)";
    MakeFolder("C:\\data");
    std::string bytes = MakeBytes(20000, 5);
    WriteFile("C:\\data\\peer.txt", bytes);
    SetModifiedTime(Host("C:\\data\\peer.txt"), kShanghaiMorning);
    std::string dir = Host("C:\\data");
    std::string command = "cd '" + dir + "' && TZ=Asia/Shanghai zip -q -X -9 peer.zg peer.txt";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    ASSERT_EQ(remove(Host("C:\\data\\peer.txt").c_str()), 0);

    RunInDialog([&] {
        DecompressToOut("peer.zg");
        EXPECT_EQ(ModifiedTime(Host("C:\\data\\out.bin")), kShanghaiMorning);
        EXPECT_TRUE(ReadFile("C:\\data\\out.bin") == bytes);
    });
}

struct InvalidTimeCase {
    const char* label;
    DWORD dwDosDateTime; // date in the upper 16 bits, time in the lower
};
void PrintTo(const InvalidTimeCase& c, std::ostream* os) {
    *os << c.label;
}

constexpr DWORD Dos(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nHalfSeconds) {
    return (DWORD(((nYear - 1980) << 9) | (nMonth << 5) | nDay) << 16) |
           DWORD((nHour << 11) | (nMinute << 5) | nHalfSeconds);
}

const InvalidTimeCase kInvalidTimes[] = {
    {"AllZero", 0},
    {"MonthZero", Dos(2021, 0, 4, 5, 6, 4)},
    {"MonthThirteen", Dos(2021, 13, 4, 5, 6, 4)},
    {"DayZero", Dos(2021, 3, 0, 5, 6, 4)},
    {"February29InACommonYear", Dos(2021, 2, 29, 5, 6, 4)},
    {"February29In2100", Dos(2100, 2, 29, 5, 6, 4)},
    {"April31", Dos(2021, 4, 31, 5, 6, 4)},
    {"Hour24", Dos(2021, 3, 4, 24, 0, 0)},
    {"Minute60", Dos(2021, 3, 4, 5, 60, 0)},
    {"Second60", Dos(2021, 3, 4, 5, 6, 30)},
};

class InvalidEntryTimeTest : public ModifiedTimeTest,
                             public ::testing::WithParamInterface<InvalidTimeCase> {};

// The writer stores a non-zero DOS date and time as given; a zero one is patched into both
// headers afterwards.
TEST_P(InvalidEntryTimeTest, OutputTakesTheArchivesTime) {
    const InvalidTimeCase& c = GetParam();
    MakeFolder("C:\\data");
    std::string archive = Host("C:\\data\\odd.zg");
    {
        CZipWriter writer("C:\\data\\odd.zg", false);
        ZipFileInfo info;
        info.m_dwDosDateTime = c.dwDosDateTime != 0 ? c.dwDosDateTime : kShanghaiMorningDos;
        writer.BeginEntry("C:\\data\\odd.txt", &info, 9);
        writer.WriteEntryData("odd", 3);
        writer.CloseArchive();
    }
    if (c.dwDosDateTime == 0) {
        std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The local header's date and time at offset 10, the central record's at offset 12.
        size_t central = raw.find(std::string("PK\x01\x02", 4));
        ASSERT_NE(central, std::string::npos);
        for (size_t at : {size_t(10), central + 12}) {
            f.seekp(std::streamoff(at));
            f.write("\0\0\0\0", 4);
        }
        ASSERT_TRUE(f.good());
    }
    const time_t kArchiveTime = 1561939200; // 2019-07-01 00:00:00 UTC
    SetModifiedTime(archive, kArchiveTime);

    RunInDialog([&] {
        DecompressToOut("odd.zg");
        EXPECT_EQ(ModifiedTime(Host("C:\\data\\out.bin")), kArchiveTime);
        EXPECT_EQ(ReadFile("C:\\data\\out.bin"), "odd");
    });
}

INSTANTIATE_TEST_SUITE_P(Entries, InvalidEntryTimeTest, ::testing::ValuesIn(kInvalidTimes),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orlemo::commands::test
