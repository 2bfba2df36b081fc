/*
 * Runs a caller's function on a new thread and lets others hold it back, wait for it or join it. A
 * CWinThread and its running thread share one reference-counted State, whose address is also the
 * waitable handle. AfxBeginThread fills the State and starts RunThread, which waits at a gate
 * until the suspend count reaches 0, calls the function, marks the State ended and wakes the
 * waiters. The State's mutex guards that count, the end mark and the link back to the object.
 * CJoinableThread is separate: its owner joins it, with no handle or gate. The remaining functions
 * settle thread counts from the environment or the allowed CPUs.
 */
#include "platform/core/Thread.h"

#include "platform/core/PosixSys.h"
#include "platform/core/PosixThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr unsigned kStateMagic = 0x7448524Eu;

std::atomic<orlemo::WaitHook> g_waitHook{nullptr};
std::atomic<void (*)()> g_signalListener{nullptr};
// Ids start at 1, so 0 in t_threadId can mean that the thread has no id yet.
std::atomic<DWORD> g_nextThreadId{1};
std::atomic<int> g_liveThreadObjects{0};
thread_local DWORD t_threadId = 0;

} // namespace

// Shared by the object and its running thread; the last of the two to let go frees it.
struct CWinThread::State {
    unsigned magic = kStateMagic;
    std::atomic<int> refs{1};
    std::mutex mutex;
    std::condition_variable cv;
    int suspendCount = 0;
    bool ended = false;          // the function returned, or will never run
    bool abandoned = false;      // the object was deleted while the thread was held at its gate
    CWinThread* owner = nullptr; // nullptr once the object is gone
    AFX_THREADPROC proc = nullptr;
    LPVOID param = nullptr;
    DWORD threadId = 0;

    void Release() {
        // Acquire-release order makes the other holder's last writes visible to whichever side
        // deletes the State.
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            magic = 0;
            delete this;
        }
    }
};

namespace {

// Reads through the handle to compare the magic, so a non-null handle must still point to readable
// memory.
CWinThread::State* StateOf(HANDLE h) {
    auto* s = static_cast<CWinThread::State*>(h);
    if (s == nullptr || s->magic != kStateMagic)
        return nullptr;
    return s;
}

void RunThread(void* p) {
    auto* state = static_cast<CWinThread::State*>(p);
    t_threadId = state->threadId;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->cv.wait(lock, [&] { return state->suspendCount <= 0 || state->abandoned; });
    }
    // Read without the lock: the count never rises once the thread exists, and the destructor sets
    // abandoned only while it is above 0, so nothing writes the flag after the gate has opened.
    if (!state->abandoned)
        state->proc(state->param);

    CWinThread* toDelete = nullptr;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->ended = true;
        state->cv.notify_all();
        if (state->owner != nullptr && state->owner->m_bAutoDelete)
            toDelete = state->owner;
    }
    // Called with the mutex released, because a listener that asks IsSignalled about this thread
    // would otherwise block on it, and before the delete, while the object still exists.
    if (auto listener = g_signalListener.load())
        listener();
    // The destructor locks the same mutex and drops the object's reference; the thread's own
    // reference keeps the State alive until the Release below.
    delete toDelete;
    state->Release();
}

} // namespace

CWinThread::CWinThread()
    : m_hThread(nullptr), m_nThreadID(0), m_bAutoDelete(TRUE), m_pState(nullptr) {
    g_liveThreadObjects.fetch_add(1);
}

CWinThread::~CWinThread() {
    g_liveThreadObjects.fetch_sub(1);
    if (m_pState == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // From here RunThread finds no owner at its end and so does not delete the object a second
        // time.
        m_pState->owner = nullptr;
        // A thread still held at its gate would never run: let it end without the function.
        if (!m_pState->ended && m_pState->suspendCount > 0) {
            m_pState->abandoned = true;
            m_pState->cv.notify_all();
        }
    }
    // Comes after the lock's scope, since the last Release destroys the mutex.
    m_pState->Release();
}

DWORD CWinThread::ResumeThread() {
    if (m_pState == nullptr)
        return (DWORD)-1;
    std::lock_guard<std::mutex> lock(m_pState->mutex);
    int previous = m_pState->suspendCount;
    if (m_pState->suspendCount > 0 && --m_pState->suspendCount == 0)
        m_pState->cv.notify_all();
    return (DWORD)previous;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int /*nPriority*/,
                           UINT nStackSize, DWORD dwCreateFlags, LPSECURITY_ATTRIBUTES) {
    if (pfnThreadProc == nullptr)
        return nullptr;
    auto* thread = new CWinThread;
    auto* state = new CWinThread::State;
    state->owner = thread;
    state->proc = pfnThreadProc;
    state->param = pParam;
    state->threadId = g_nextThreadId.fetch_add(1);
    // Held at the gate until the object is set up, and until ResumeThread when asked.
    state->suspendCount = (dwCreateFlags & CREATE_SUSPENDED) ? 2 : 1;
    thread->m_pState = state;
    thread->m_hThread = state;
    thread->m_nThreadID = state->threadId;

    // Taken before the start, because the new thread may be running before the start call returns.
    state->refs.fetch_add(1); // the running thread's reference
    if (orlemo::posix::StartDetachedThread(&RunThread, state, nStackSize) != 0) {
        // Drops the reference of the thread that never started; deleting the object below releases
        // the last one and frees the State.
        state->refs.fetch_sub(1);
        thread->m_bAutoDelete = FALSE; // nothing runs: the caller never sees the object
        delete thread;
        return nullptr;
    }
    // Takes away the setup's own hold: a count of 1 becomes 0 and the function runs, while with
    // CREATE_SUSPENDED 2 becomes 1 and the caller's ResumeThread, returning 1, opens the gate.
    // Without that flag an auto-deleting object may be gone before the caller gets the pointer.
    thread->ResumeThread();
    return thread;
}

DWORD ResumeThread(HANDLE hThread) {
    CWinThread::State* s = StateOf(hThread);
    if (s == nullptr)
        return (DWORD)-1;
    std::lock_guard<std::mutex> lock(s->mutex);
    int previous = s->suspendCount;
    if (s->suspendCount > 0 && --s->suspendCount == 0)
        s->cv.notify_all();
    return (DWORD)previous;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    CWinThread::State* s = StateOf(hHandle);
    if (s == nullptr)
        return WAIT_FAILED;
    if (auto hook = g_waitHook.load()) {
        DWORD result = WAIT_FAILED;
        if (hook(hHandle, dwMilliseconds, &result))
            return result;
    }
    std::unique_lock<std::mutex> lock(s->mutex);
    if (dwMilliseconds == INFINITE) {
        // The predicate covers a thread that ended before the wait began as well as spurious
        // wake-ups; ended is never reset, so later waits succeed too.
        s->cv.wait(lock, [&] { return s->ended; });
        return WAIT_OBJECT_0;
    }
    bool ended =
        s->cv.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), [&] { return s->ended; });
    return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD GetCurrentThreadId() {
    // A thread not started by AfxBeginThread draws its id from the same counter at its first call.
    if (t_threadId == 0)
        t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

namespace orlemo {

bool IsSignalled(HANDLE hHandle) {
    CWinThread::State* s = StateOf(hHandle);
    if (s == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(s->mutex);
    return s->ended;
}

int LiveThreadObjects() {
    return g_liveThreadObjects.load();
}

void SetWaitHook(WaitHook pfnHook) {
    g_waitHook.store(pfnHook);
}

void SetSignalListener(void (*pfnListener)()) {
    g_signalListener.store(pfnListener);
}

namespace {
void RunFunction(void* p) {
    std::unique_ptr<std::function<void()>> pFn(static_cast<std::function<void()>*>(p));
    (*pFn)();
}
} // namespace

CJoinableThread::~CJoinableThread() {
    Join();
}

int CJoinableThread::Start(std::function<void()> fn) {
    if (m_bStarted)
        return EINVAL;
    auto pFn = std::make_unique<std::function<void()>>(std::move(fn));
    int err = posix::StartJoinableThread(&RunFunction, pFn.get(), m_hThread);
    if (err != 0)
        return err;
    // The new thread may already have run and freed the function; release merely forgets the
    // pointer. After a failed start the unique_ptr still owns it and frees it.
    pFn.release(); // the thread's now
    m_bStarted = true;
    return 0;
}

void CJoinableThread::Join() {
    if (!m_bStarted)
        return;
    posix::JoinThread(m_hThread);
    m_bStarted = false;
}

UINT GetAllowedCpuCount() {
    unsigned nCpus = 0;
    if (posix::AllowedCpuCount(nCpus) == 0 && nCpus > 0)
        return nCpus;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

namespace {

// A thread count from the environment variable pszName (0 to 256), or the allowed CPUs.
UINT ThreadCountFromEnv(const char* pszName) {
    constexpr long kMaxThreads = 256;
    if (const char* pszValue = sys::GetEnv(pszName)) {
        char* pEnd = nullptr;
        // "8" gives 8 and "0" gives 0, but "8x" stops at the x and "300" is over the limit, so
        // both fall back to the CPU count. An empty value also leaves pEnd at a terminator, which
        // is why the first character is tested as well.
        long nValue = std::strtol(pszValue, &pEnd, 10);
        if (*pszValue != '\0' && *pEnd == '\0' && nValue >= 0 && nValue <= kMaxThreads)
            return static_cast<UINT>(nValue);
    }
    return GetAllowedCpuCount();
}

} // namespace

UINT GetCompressThreadCount() {
    return ThreadCountFromEnv("ORLEMO_COMPRESS_THREADS");
}

UINT GetInflateThreadCount() {
    return ThreadCountFromEnv("ORLEMO_INFLATE_THREADS");
}

bool IsInflatePipeThreaded() {
    const char* pszValue = sys::GetEnv("ORLEMO_INFLATE_PIPE_THREAD");
    return pszValue != nullptr && std::strcmp(pszValue, "1") == 0;
}

void FailThreadStartsAfter(int nAllowed) {
    posix::FailThreadStartsAfter(nAllowed);
}

} // namespace orlemo
