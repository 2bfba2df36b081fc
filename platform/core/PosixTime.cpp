// POSIX only: wrappers over the clock, time-zone conversion, file times and C-locale formatting
// calls.
#include "platform/core/PosixSys.h"

#include <cerrno>
#include <clocale>
#include <ctime>
#include <locale.h>
#include <sys/stat.h>
#include <time.h>

namespace orlemo::sys {

time_t Now() {
    return ::time(nullptr);
}

int LocalTime(time_t t, struct tm& out) {
    if (!::localtime_r(&t, &out))
        return errno ? errno : EOVERFLOW;
    return 0;
}

int MakeTime(struct tm& in, time_t& out) {
    // mktime returns -1 both for failure and for one second before 1970; tm_wday tells them apart.
    in.tm_wday = -1;
    out = ::mktime(&in);
    if (out == time_t(-1) && in.tm_wday == -1)
        return EOVERFLOW;
    return 0;
}

int SetModifiedTime(int fd, time_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
    // futimens(2) is not interrupted by signals; no retry is needed.
    if (::futimens(fd, times) != 0)
        return errno;
    return 0;
}

size_t StrftimeC(char* buf, size_t n, const char* format, const struct tm& tm) {
    // One C locale for the process, made on first use; newlocale's result is never freed.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (cLocale == locale_t(0))
        return ::strftime(buf, n, format, &tm);
    return ::strftime_l(buf, n, format, &tm, cLocale);
}

} // namespace orlemo::sys
