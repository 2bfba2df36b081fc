// POSIX part of the threads: pthread and sched calls only, errno values returned as they are.
#include "platform/core/PosixThread.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace orlemo::posix {

namespace {
// Carries fn and arg through the single pointer pthread_create passes on. It lives on the heap
// because Create may return before the new thread has read it.
struct Start {
    void (*fn)(void*);
    void* arg;
};

// Copies the record and frees it before calling fn, so nothing is leaked even if fn ends the
// thread without returning.
void* Trampoline(void* p) {
    Start start = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    start.fn(start.arg);
    return nullptr;
}

// Starts left before the seam fails them; negative: no seam.
std::atomic<int> g_nStartsAllowed{-1};

// Takes one start from the allowance. With 2 allowed, two calls move it 2 to 1 to 0 and return
// false; the third finds 0 and returns true.
bool SeamRefusesStart() {
    int n = g_nStartsAllowed.load();
    while (n >= 0) {
        if (n == 0)
            return true;
        // A failed exchange reloads n, so the loop tests the new value and racing starts cannot
        // share one allowance.
        if (g_nStartsAllowed.compare_exchange_weak(n, n - 1))
            return false;
    }
    return false;
}

int Create(void (*fn)(void*), void* arg, size_t nStackSize, bool bDetached, pthread_t& thread) {
    if (SeamRefusesStart())
        return EAGAIN;
    pthread_attr_t attr;
    int err = pthread_attr_init(&attr);
    if (err != 0)
        return err;
    if (bDetached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A size below the minimum would be refused with EINVAL, so such a request keeps the default
    // stack.
    if (nStackSize != 0 && nStackSize >= (size_t)PTHREAD_STACK_MIN)
        pthread_attr_setstacksize(&attr, nStackSize);
    auto* start = new (std::nothrow) Start{fn, arg};
    if (start == nullptr) {
        pthread_attr_destroy(&attr);
        return ENOMEM;
    }
    // On success the new thread owns start and may already have freed it; only a failure leaves it
    // to be deleted here.
    err = pthread_create(&thread, &attr, &Trampoline, start);
    pthread_attr_destroy(&attr);
    if (err != 0)
        delete start;
    return err;
}
} // namespace

int StartDetachedThread(void (*fn)(void*), void* arg, size_t nStackSize) {
    pthread_t thread;
    return Create(fn, arg, nStackSize, true, thread);
}

int StartJoinableThread(void (*fn)(void*), void* arg, unsigned long& hThread) {
    static_assert(sizeof(pthread_t) <= sizeof(unsigned long), "pthread_t fits the handle");
    pthread_t thread;
    int err = Create(fn, arg, 0, false, thread);
    if (err == 0)
        hThread = static_cast<unsigned long>(thread);
    return err;
}

int JoinThread(unsigned long hThread) {
    return pthread_join(static_cast<pthread_t>(hThread), nullptr);
}

int AllowedCpuCount(unsigned& nCpus) {
    // The mask grows until it holds every CPU the kernel knows of (EINVAL: too small).
    for (size_t nMaxCpus = 1024; nMaxCpus <= (size_t(1) << 20); nMaxCpus *= 2) {
        cpu_set_t* pSet = CPU_ALLOC(nMaxCpus);
        if (pSet == nullptr)
            return ENOMEM;
        size_t nSize = CPU_ALLOC_SIZE(nMaxCpus);
        CPU_ZERO_S(nSize, pSet);
        // errno is saved at once, before CPU_FREE could change it.
        int err = sched_getaffinity(0, nSize, pSet) == 0 ? 0 : errno;
        if (err == 0) {
            int nCount = CPU_COUNT_S(nSize, pSet);
            nCpus = nCount > 0 ? static_cast<unsigned>(nCount) : 1u;
        }
        CPU_FREE(pSet);
        // Only EINVAL doubles the mask, from 1024 up to 1048576 CPUs; success leaves here with 0.
        if (err != EINVAL)
            return err;
    }
    return EINVAL;
}

void FailThreadStartsAfter(int nAllowed) {
    g_nStartsAllowed.store(nAllowed < 0 ? -1 : nAllowed);
}

} // namespace orlemo::posix
