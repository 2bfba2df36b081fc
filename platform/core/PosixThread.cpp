// POSIX part of the threads: pthread calls only, errno values returned as they are.
#include "platform/core/PosixThread.h"

#include <pthread.h>

namespace orlemo::posix {

namespace {
// Lives on the heap because StartDetachedThread may return before the new thread reads it.
struct Start {
    void (*fn)(void*);
    void* arg;
};

void* Trampoline(void* p) {
    // Copied and freed before fn runs, so the memory is released even if fn never returns.
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.fn(start.arg);
    return nullptr;
}
} // namespace

int StartDetachedThread(void (*fn)(void*), void* arg, size_t nStackSize) {
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        return err;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size below the minimum would be refused by pthread_attr_setstacksize, so the host's
    // default is kept.
    if (nStackSize != 0 && nStackSize >= (size_t)PTHREAD_STACK_MIN)
        pthread_attr_setstacksize(&attr, nStackSize);
    auto* start = new Start{fn, arg};
    pthread_t thread;
    err = pthread_create(&thread, &attr, &Trampoline, start);
    pthread_attr_destroy(&attr);
    // No thread took ownership of start, so it is freed here.
    if (err != 0)
        delete start;
    return err;
}

} // namespace orlemo::posix
