// CTime: a point in time held as a time_t, shown in local time.
#pragma once

#include "platform/core/String.h"

#include <ctime>

// Local time is the process's TZ (localtime_r, mktime). Any thread may use distinct objects.
class CTime {
public:
    CTime() = default;
    CTime(time_t t) : m_time(t) {}
    // A local time; nDST < 0 lets mktime decide whether daylight-saving time applies, 0 says
    // standard time, > 0 daylight-saving time.
    CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
    // A DOS date (bits 15-9 year - 1980, 8-5 month, 4-0 day) and DOS time (bits 15-11 hour,
    // 10-5 minute, 4-0 seconds / 2) taken as local time.
    CTime(WORD wDosDate, WORD wDosTime, int nDST = -1);

    static CTime GetCurrentTime();

    time_t GetTime() const { return m_time; }
    // Fills *ptm (or a thread-local struct when ptm is null) with the local time and returns it.
    struct tm* GetLocalTm(struct tm* ptm = nullptr) const;

    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;

    // strftime of the local time in the run-time library's locale, which the system never
    // changes: the "C" (POSIX) locale, whatever locale the process (or Qt) has set with
    // setlocale. "%x" gives "12/22/26". Any thread may call it. The result is cut at 255 bytes.
    CString Format(LPCTSTR pFormat) const;

    bool operator==(CTime t) const { return m_time == t.m_time; }
    bool operator!=(CTime t) const { return m_time != t.m_time; }
    bool operator<(CTime t) const { return m_time < t.m_time; }
    bool operator>(CTime t) const { return m_time > t.m_time; }
    bool operator<=(CTime t) const { return m_time <= t.m_time; }
    bool operator>=(CTime t) const { return m_time >= t.m_time; }

private:
    time_t m_time = 0;
};
