// File times from DOS dates and times: which ones name a real moment, and setting an open file's
// last-write time so that its own buffered data does not move it again.
#include "platform/core/FileTime.h"

#include "platform/core/FileApi.h"
#include "tests/platform/core/CoreFixture.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

constexpr WORD DosDate(int nYear, int nMonth, int nDay) {
    return WORD(((nYear - 1980) << 9) | (nMonth << 5) | nDay);
}
constexpr WORD DosTime(int nHour, int nMinute, int nSecond) {
    return WORD((nHour << 11) | (nMinute << 5) | (nSecond / 2));
}

struct DosCase {
    const char* label;
    WORD wDate;
    WORD wTime;
    bool bValid;
};

const DosCase kDosCases[] = {
    {"FirstMoment", DosDate(1980, 1, 1), DosTime(0, 0, 0), true},
    {"LastMoment", DosDate(2107, 12, 31), DosTime(23, 59, 58), true},
    {"February29In2020", DosDate(2020, 2, 29), DosTime(12, 0, 0), true},
    {"February29In2000", DosDate(2000, 2, 29), DosTime(12, 0, 0), true},
    {"April30", DosDate(2021, 4, 30), DosTime(12, 0, 0), true},
    {"ZeroDate", 0, 0, false},
    {"MonthZero", DosDate(2021, 0, 1), 0, false},
    {"MonthThirteen", DosDate(2021, 13, 1), 0, false},
    {"MonthFifteen", DosDate(2021, 15, 1), 0, false},
    {"DayZero", DosDate(2021, 1, 0), 0, false},
    {"February29In2021", DosDate(2021, 2, 29), 0, false},
    {"February29In2100", DosDate(2100, 2, 29), 0, false},
    {"February30In2020", DosDate(2020, 2, 30), 0, false},
    {"April31", DosDate(2021, 4, 31), 0, false},
    {"Hour24", DosDate(2021, 1, 1), DosTime(24, 0, 0), false},
    {"Hour31", DosDate(2021, 1, 1), DosTime(31, 0, 0), false},
    {"Minute60", DosDate(2021, 1, 1), DosTime(0, 60, 0), false},
    {"Second60", DosDate(2021, 1, 1), WORD(30), false},
    {"Second62", DosDate(2021, 1, 1), WORD(31), false},
};

TEST(DosDateTimeTest, OnlyRealDaysAndTimesAreValid) {
    for (const DosCase& c : kDosCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(orlemo::IsValidDosDateTime(c.wDate, c.wTime), c.bValid);
    }
}

class SetFileModifiedTimeTest : public CoreTest {};

time_t HostModifiedTime(const std::string& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0)
        return -1;
    return st.st_mtime;
}

// The data still held in the file's buffer is written before the time is set: a small write
// followed at once by the time keeps both.
TEST_F(SetFileModifiedTimeTest, BufferedDataIsWrittenBeforeTheTime) {
    const CTime kTime(time_t(1614805568));
    {
        CFile file("C:\\out.bin", CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
        file.Write("abc", 3);
        ASSERT_TRUE(orlemo::SetFileModifiedTime(file, kTime));
        file.Close();
    }
    EXPECT_EQ(ReadHostFile("c/out.bin"), "abc");
    EXPECT_EQ(HostModifiedTime(Host("c/out.bin")), kTime.GetTime());
}

TEST_F(SetFileModifiedTimeTest, AClosedFileFailsWithBadDescriptor) {
    CFile file;
    SetLastError(0);
    EXPECT_FALSE(orlemo::SetFileModifiedTime(file, CTime(time_t(1614805568))));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
}

} // namespace
