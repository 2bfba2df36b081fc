// POSIX part of the threads: the only place that creates threads through the host.
#pragma once

#include <cstddef>

namespace orlemo::posix {

// Starts fn(arg) on a new detached thread with at least nStackSize bytes of stack (0: the
// host's default). Returns 0, or the errno value pthread_create gave.
int StartDetachedThread(void (*fn)(void*), void* arg, size_t nStackSize);

} // namespace orlemo::posix
