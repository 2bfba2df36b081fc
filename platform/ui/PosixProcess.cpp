// POSIX part of the window system: readlink on /proc, nothing else.
#include "platform/ui/PosixProcess.h"

#include <limits.h>
#include <unistd.h>

namespace orlemo::posix {

std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || (size_t)n >= sizeof buf)
        return std::string();
    return std::string(buf, (size_t)n);
}

} // namespace orlemo::posix
