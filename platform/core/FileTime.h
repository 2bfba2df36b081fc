// File times from and to the DOS date and time that archives store.
#pragma once

#include "platform/core/File.h"
#include "platform/core/Types.h"

namespace orlemo {

// TRUE when wDosDate (bits 15-9 year - 1980, 8-5 month, 4-0 day) and wDosTime (bits 15-11 hour,
// 10-5 minute, 4-0 seconds / 2) name a real day of the years 1980 to 2107 and a time of day:
// month 1 to 12, a day that month has (29 February in leap years only), hour 0 to 23, minute
// 0 to 59, seconds 0 to 58. FALSE for anything else, the zero date included. Any thread.
bool IsValidDosDateTime(WORD wDosDate, WORD wDosTime);

// Sets the last-write time of the open file to tModified, to the second. The file's buffered
// data is written out first (which throws CFileException* as Flush does), so that no later
// write moves the time again; writing to the file after this call does. Returns FALSE, with
// the calling thread's last error (GetLastError) set to the host's error number, when the time
// cannot be set or the file is not open; the file stays open and unchanged then. The caller
// owns the file; the thread that uses it may call this.
BOOL SetFileModifiedTime(CFile& file, CTime tModified);

} // namespace orlemo
