// CTime: DOS date and time conversion around daylight-saving changes, and formatting.
#include "tests/platform/core/CoreFixture.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Builds packed DOS dates and times and checks the instants CTime makes of them, with the process
// moved to Berlin time so that daylight saving matters. The table rows run through one
// parameterised test, which packs the local fields, compares the UTC instant and, where the date
// alone decides summer time, reads the fields back. Years count from 1980 in the bits above month
// and day: 15 January 2026 is (46 << 9) | (1 << 5) | 15 = 23599. The remaining tests cover the
// repeated autumn hour, formatting under other locales, and comparisons.
WORD DosDate(int y, int mo, int d) {
    return WORD(((y - 1980) << 9) | (mo << 5) | d);
}
// Seconds are stored in units of two, so an odd second is lost: 12:00:59 packs 29 and comes back
// as 58.
WORD DosTime(int h, int mi, int s) {
    return WORD((h << 11) | (mi << 5) | (s / 2));
}

// Runs the tests in one time zone and puts the old one back.
class BerlinTime : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0)
            GTEST_SKIP() << "the time zone database (tzdata) is not installed";
        const char* p = getenv("TZ");
        // An unset TZ and an empty one mean different things, so the flag is kept beside the text.
        m_bHadTz = p != nullptr;
        m_strOldTz = p ? p : "";
        setenv("TZ", "Europe/Berlin", 1);
        // The C library must read the changed TZ again before local times are converted.
        tzset();
    }
    void TearDown() override {
        if (m_bHadTz)
            setenv("TZ", m_strOldTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_bHadTz = false;
    std::string m_strOldTz;
};

struct DosCase {
    const char* name;
    int y, mo, d, h, mi, s;
    // -1 lets the date decide, 0 forces standard time and 1 forces summer time; forcing the wrong
    // one moves the instant by 3600 seconds.
    int nDST;
    time_t utc; // the instant expected
};

// 2026: summer time starts on 29 March at 02:00 (to 03:00) and ends on 25 October at 03:00
// (back to 02:00).
const DosCase kDosCases[] = {
    {"winter", 2026, 1, 15, 12, 0, 0, -1, 1768474800},              // 11:00 UTC
    {"summer", 2026, 7, 1, 12, 0, 0, -1, 1782900000},               // 10:00 UTC
    {"last winter minute", 2026, 3, 29, 1, 59, 58, -1, 1774745998}, // 00:59:58 UTC
    {"first summer hour", 2026, 3, 29, 3, 0, 0, -1, 1774746000},    // 01:00 UTC
    {"summer, standard time forced", 2026, 7, 1, 12, 0, 0, 0, 1782903600},
    {"winter, summer time forced", 2026, 1, 15, 12, 0, 0, 1, 1768471200},
    {"odd seconds round down", 2026, 1, 15, 12, 0, 59, -1, 1768474858},
    {"DOS epoch", 1980, 1, 1, 0, 0, 0, -1, 315529200},
};

// googletest finds this overload through the argument's namespace and shows the row's name when a
// case fails.
void PrintTo(const DosCase& c, std::ostream* os) {
    *os << c.name;
}

class DosTimeTest : public BerlinTime, public ::testing::WithParamInterface<DosCase> {};

} // namespace

TEST_P(DosTimeTest, LocalTimeWithDaylightSaving) {
    const DosCase& c = GetParam();
    CTime t(DosDate(c.y, c.mo, c.d), DosTime(c.h, c.mi, c.s), c.nDST);
    EXPECT_EQ(t.GetTime(), c.utc);
    // Forced rows are left out: noon on 1 July taken as standard time is 13:00 on the Berlin
    // clock.
    if (c.nDST < 0) {
        // Back to the same local fields.
        EXPECT_EQ(t.GetYear(), c.y);
        EXPECT_EQ(t.GetMonth(), c.mo);
        EXPECT_EQ(t.GetDay(), c.d);
        EXPECT_EQ(t.GetHour(), c.h);
        EXPECT_EQ(t.GetMinute(), c.mi);
        EXPECT_EQ(t.GetSecond(), c.s & ~1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DosTimeTest, ::testing::ValuesIn(kDosCases),
                         orlemo::test::RowName());

TEST_F(BerlinTime, LocalTmAndAutumnHour) {
    // 25 October 2026, 02:30 happens twice; either instant shows 02:30 local time again.
    CTime t(DosDate(2026, 10, 25), DosTime(2, 30, 0));
    struct tm tm;
    EXPECT_EQ(t.GetLocalTm(&tm), &tm);
    EXPECT_EQ(tm.tm_hour, 2);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_TRUE(t.GetTime() == 1792888200 || t.GetTime() == 1792891800) << t.GetTime();
    EXPECT_EQ(CTime(2026, 10, 25, 2, 30, 0, 1).GetTime(), 1792888200) << "summer time: 00:30 UTC";
    EXPECT_EQ(CTime(2026, 10, 25, 2, 30, 0, 0).GetTime(), 1792891800) << "winter time: 01:30 UTC";
}

TEST(TimeFormat, ShortDateInTheCLocaleWhateverTheProcessLocale) {
    CTime t(2026, 7, 1, 12, 0, 0);
    EXPECT_STREQ(t.Format("%x"), "07/01/26");
    EXPECT_STREQ(t.Format("%Y-%m-%d %H:%M"), "2026-07-01 12:00");
    // A process locale (Qt sets one from the environment) does not change it.
    const char* pOld = setlocale(LC_ALL, nullptr);
    // Copied, because later setlocale calls may overwrite the string returned.
    std::string strOld = pOld ? pOld : "C";
    for (const char* loc : {"de_DE.UTF-8", "zh_CN.UTF-8", "en_GB.UTF-8", "C.UTF-8"}) {
        // A locale that is not installed gives null and is passed over.
        if (!setlocale(LC_ALL, loc))
            continue;
        EXPECT_STREQ(t.Format("%x"), "07/01/26") << loc;
    }
    setlocale(LC_ALL, strOld.c_str());
    EXPECT_STREQ(t.Format(""), "");
}

TEST(TimeBasics, CurrentTimeAndComparisons) {
    time_t before = time(nullptr);
    CTime now = CTime::GetCurrentTime();
    time_t after = time(nullptr);
    // The two clock readings bracket the call, so no exact second is assumed.
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), after);
    CTime a(100), b(200);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(CTime(100) == a);
}
