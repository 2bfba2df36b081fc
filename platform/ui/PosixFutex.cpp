// POSIX part of the window system: Linux futex system calls and sched_yield, nothing else.
#include "platform/ui/PosixFutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace orlemo::posix {

static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex word is a plain int");

void FutexWait(std::atomic<int>* word, int expected, long long timeoutUs) {
    struct timespec ts;
    struct timespec* pts = nullptr;
    // A negative timeout leaves pts null, so the wait has no limit; 1500000 becomes 1 s and
    // 500000000 ns.
    if (timeoutUs >= 0) {
        ts.tv_sec = (time_t)(timeoutUs / 1000000);
        ts.tv_nsec = (long)(timeoutUs % 1000000) * 1000;
        pts = &ts;
    }
    // The kernel sleeps only if the word still equals expected, so a change just before the call
    // is not missed. The result is dropped because callers re-check.
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, pts, nullptr, 0);
}

void FutexWake(std::atomic<int>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr,
            0);
}

} // namespace orlemo::posix
