// POSIX only: the termination signals, caught into a pipe, with a deadline thread behind them;
// the end of the process at once.
#include "platform/core/Termination.h"

#include "platform/core/TempFileBeside.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace orlemo {

namespace {

int s_nWriteFd = -1;
sem_t s_firstSignal;
std::atomic<int> s_nSignal{0};

// Only async-signal-safe calls: write(2) and sem_post(3).
void OnTerminationSignal(int nSignal) {
    int savedErrno = errno;
    int nExpected = 0;
    bool bFirst = s_nSignal.compare_exchange_strong(nExpected, nSignal);
    unsigned char byte = (unsigned char)nSignal;
    ssize_t nIgnored = ::write(s_nWriteFd, &byte, 1);
    (void)nIgnored;
    if (bFirst)
        ::sem_post(&s_firstSignal);
    errno = savedErrno;
}

void Deadline() {
    while (::sem_wait(&s_firstSignal) != 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kTerminationDeadlineMs));
    RemoveAllTempFiles();
    ::_exit(128 + s_nSignal.load());
}

} // namespace

int CatchTerminationSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    s_nWriteFd = fds[1];
    ::sem_init(&s_firstSignal, 0, 0);
    try {
        std::thread(Deadline).detach();
    } catch (const std::system_error&) {
        // Without the deadline the UI thread still ends the program.
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(nSignal, &action, nullptr);
    return fds[0];
}

int ReadTerminationSignal(int fd) {
    int nFirst = 0;
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(fd, bytes, sizeof bytes)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && nFirst == 0)
            nFirst = bytes[0];
    }
    return nFirst;
}

void EndProcessNow(int nStatus) {
    std::fflush(nullptr);
    ::_exit(nStatus);
}

} // namespace orlemo
