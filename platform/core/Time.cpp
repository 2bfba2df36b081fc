/*
 * Converts between time_t and local calendar fields through the system wrappers. The getters and
 * Format all go through GetLocalTm, which supplies a fallback date when conversion fails.
 */
#include "platform/core/Time.h"

#include "platform/core/PosixSys.h"

#include <cstring>

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMin;
    tm.tm_sec = nSec;
    tm.tm_isdst = nDST < 0 ? -1 : (nDST > 0 ? 1 : 0);
    // If the conversion fails, m_time keeps its default of 0.
    time_t t = 0;
    if (orlemo::sys::MakeTime(tm, t) == 0)
        m_time = t;
}

// Unpacks the bit fields: 0x5D96 and 0x6DAF give 2026-12-22 13:45:30, the seconds being 15 * 2.
CTime::CTime(WORD wDosDate, WORD wDosTime, int nDST)
    : CTime(((wDosDate >> 9) & 0x7f) + 1980, (wDosDate >> 5) & 0x0f, wDosDate & 0x1f,
            (wDosTime >> 11) & 0x1f, (wDosTime >> 5) & 0x3f, (wDosTime & 0x1f) * 2, nDST) {}

CTime CTime::GetCurrentTime() {
    return CTime(orlemo::sys::Now());
}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
    // Calls without a buffer share this struct per thread, so a later getter overwrites what an
    // earlier pointer shows.
    static thread_local struct tm tmShared;
    struct tm* pOut = ptm ? ptm : &tmShared;
    if (orlemo::sys::LocalTime(m_time, *pOut) != 0) {
        // The fallback is 1970-01-01 00:00:00; day 0 would not be a valid date.
        memset(pOut, 0, sizeof *pOut);
        pOut->tm_mday = 1;
        pOut->tm_year = 70;
    }
    return pOut;
}

int CTime::GetYear() const {
    return GetLocalTm()->tm_year + 1900;
}
int CTime::GetMonth() const {
    return GetLocalTm()->tm_mon + 1;
}
int CTime::GetDay() const {
    return GetLocalTm()->tm_mday;
}
int CTime::GetHour() const {
    return GetLocalTm()->tm_hour;
}
int CTime::GetMinute() const {
    return GetLocalTm()->tm_min;
}
int CTime::GetSecond() const {
    return GetLocalTm()->tm_sec;
}

CString CTime::Format(LPCTSTR pFormat) const {
    struct tm tm;
    GetLocalTm(&tm);
    char szBuffer[256];
    size_t n = orlemo::sys::StrftimeC(szBuffer, sizeof szBuffer, pFormat ? pFormat : "", tm);
    return CString(szBuffer, int(n));
}
