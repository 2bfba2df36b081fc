/*
 * Checks packed DOS dates and times field by field, and stamps a modification time on an open file
 * through its handle, reporting host errors in the thread's last error.
 */
#include "platform/core/FileTime.h"

#include "platform/core/FileApi.h"
#include "platform/core/PosixSys.h"

#include <cerrno>

namespace orlemo {

bool IsValidDosDateTime(WORD wDosDate, WORD wDosTime) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For example, 0x585D unpacks to year 44 + 1980 = 2024, month 2, day 29, which passes because
    // 2024 is a leap year.
    int nYear = ((wDosDate >> 9) & 0x7f) + 1980;
    int nMonth = (wDosDate >> 5) & 0x0f;
    int nDay = wDosDate & 0x1f;
    int nHour = (wDosTime >> 11) & 0x1f;
    int nMinute = (wDosTime >> 5) & 0x3f;
    int nHalfSeconds = wDosTime & 0x1f;
    // Four bits can hold 0 to 15, so this must precede the table lookup.
    if (nMonth < 1 || nMonth > 12)
        return false;
    // 2000 is a leap year and 2100 is not; no other century falls in the DOS range.
    bool bLeap = nYear % 4 == 0 && nYear != 2100;
    int nDays = kDaysInMonth[nMonth - 1] + (nMonth == 2 && bLeap ? 1 : 0);
    if (nDay < 1 || nDay > nDays)
        return false;
    return nHour <= 23 && nMinute <= 59 && nHalfSeconds <= 29;
}

BOOL SetFileModifiedTime(CFile& file, CTime tModified) {
    if (file.m_hFile == CFile::hFileNull) {
        SetLastError(EBADF);
        return FALSE;
    }
    file.Flush();
    if (int err = sys::SetModifiedTime(file.m_hFile, tModified.GetTime())) {
        SetLastError(DWORD(err));
        return FALSE;
    }
    return TRUE;
}

} // namespace orlemo
