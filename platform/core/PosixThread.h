// POSIX part of the threads: the only place that creates threads through the host.
#pragma once

#include <cstddef>

namespace orlemo::posix {

// Starts fn(arg) on a new detached thread with at least nStackSize bytes of stack (0: the
// host's default). Returns 0, or the errno value pthread_create gave (EAGAIN under a limit on
// threads, RLIMIT_NPROC or a cgroup's pids.max).
int StartDetachedThread(void (*fn)(void*), void* arg, size_t nStackSize);

// Starts fn(arg) on a new joinable thread; hThread receives its handle for JoinThread. Returns
// 0 or the errno value pthread_create gave; hThread is untouched then.
int StartJoinableThread(void (*fn)(void*), void* arg, unsigned long& hThread);
// pthread_join(3) on a handle StartJoinableThread gave; 0 or its errno value.
int JoinThread(unsigned long hThread);

// sched_getaffinity(2) for the calling process: nCpus receives how many CPUs it may run on
// (at least 1 when the call succeeds). Returns 0 or the errno value.
int AllowedCpuCount(unsigned& nCpus);

// The test seam on thread starts: every start, detached or joinable, asks it first. After
// FailThreadStartsAfter(n) the next n starts go ahead and every later one fails with EAGAIN,
// as under a limit on threads; a negative n lifts it. Any thread may call it.
void FailThreadStartsAfter(int nAllowed);

} // namespace orlemo::posix
