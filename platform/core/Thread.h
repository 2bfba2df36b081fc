// Threads and waits: AfxBeginThread in its worker-function form, CWinThread, ResumeThread and
// WaitForSingleObject. No Qt here; the UI layer plugs into the wait through SetWaitHook.
#pragma once

#include "platform/core/Object.h"

#include <functional>

#define CREATE_SUSPENDED 0x00000004
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

typedef UINT (*AFX_THREADPROC)(LPVOID);
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// One thread started by AfxBeginThread. m_hThread is its waitable handle: WaitForSingleObject
// on it returns WAIT_OBJECT_0 once the thread function has returned. The handle lives as long
// as the object; deleting the object closes it (do not wait on it afterwards).
//
// With m_bAutoDelete TRUE (the default) the object deletes itself right after the thread
// function returns, so nobody else may touch it then. Set it to FALSE while the thread is still
// suspended (or before it can end) to own the object; delete it after the thread ended, or at
// any time: deleting the object of a thread that still runs only detaches it (the thread runs
// on; its handle is gone).
class CWinThread : public CObject {
public:
    CWinThread();
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Decrements the suspend count; the thread starts running when it reaches 0. Returns the
    // previous count, or (DWORD)-1 when the object has no thread. Any thread may call it.
    DWORD ResumeThread();

    HANDLE m_hThread;
    DWORD m_nThreadID;
    BOOL m_bAutoDelete;

    // Layer internals: the state shared with the running thread.
    struct State;

private:
    friend CWinThread* AfxBeginThread(AFX_THREADPROC, LPVOID, int, UINT, DWORD,
                                      LPSECURITY_ATTRIBUTES);
    State* m_pState;
};

// Starts pfnThreadProc(pParam) on a new thread and returns its object, or nullptr when no
// thread could be created. With CREATE_SUSPENDED in dwCreateFlags the function does not run
// before ResumeThread. nPriority and nStackSize are accepted and have no effect beyond a stack
// size request; lpSecurityAttrs is ignored. Any thread may call it.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                           int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

// ResumeThread on a thread's handle (m_hThread). (DWORD)-1 for a handle that is not a thread.
DWORD ResumeThread(HANDLE hThread);

// Waits until hHandle (a thread's m_hThread) is signalled or dwMilliseconds passed
// (INFINITE: no limit). Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a null handle.
// On the UI thread the wait keeps running the messages that other threads send to its windows
// (through the hook below), so waiting for a thread that is sending cannot deadlock.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// The current thread's id, as CWinThread::m_nThreadID gives it.
DWORD GetCurrentThreadId();

namespace orlemo {

// TRUE once the thread behind hHandle has ended. Any thread.
bool IsSignalled(HANDLE hHandle);

// Replaces WaitForSingleObject on the threads the hook cares about. The hook returns true and
// stores the wait's result when it handled the wait, false to let the plain wait run. The UI
// layer installs one at start (nullptr removes it); install it before other threads wait.
typedef bool (*WaitHook)(HANDLE hHandle, DWORD dwMilliseconds, DWORD* pResult);
void SetWaitHook(WaitHook pfnHook);

// How many CWinThread objects exist now: lets tests see that an auto-deleting object went away.
int LiveThreadObjects();

// Called, on the ending thread, each time a thread's handle becomes signalled, so that a hooked
// wait can wake up. nullptr removes it. Install it before any thread starts.
void SetSignalListener(void (*pfnListener)());

// A thread that runs one function and that its owner joins: the archive classes' workers. Not
// copyable; the object belongs to the thread that started it.
class CJoinableThread {
public:
    CJoinableThread() = default;
    // Joins the thread when it was started and not yet joined.
    ~CJoinableThread();
    CJoinableThread(const CJoinableThread&) = delete;
    CJoinableThread& operator=(const CJoinableThread&) = delete;

    // Starts fn on a new thread. Returns 0, or the errno value when the host made no thread
    // (EAGAIN under a limit on threads: RLIMIT_NPROC, a cgroup's pids.max); nothing runs then
    // and the object may start again. Throws only std::bad_alloc. Call it once per join.
    int Start(std::function<void()> fn);
    // Waits until the function has returned; does nothing when no thread runs. Safe to call
    // twice.
    void Join();
    bool IsStarted() const { return m_bStarted; }

private:
    unsigned long m_hThread = 0;
    bool m_bStarted = false;
};

// The number of CPUs this process may run on (its affinity mask, as taskset or a cgroup's
// cpuset leaves it), at least 1; the machine's count when the mask cannot be read. Any thread.
UINT GetAllowedCpuCount();

// The worker threads the compress command gives the archive writer: the environment variable
// ORLEMO_COMPRESS_THREADS when it holds a whole number from 0 to 256 (0: the single zlib
// stream; benchmarks use it to size the pool), otherwise GetAllowedCpuCount(). Any thread.
UINT GetCompressThreadCount();

// The CPUs the archive reader inflates with: the environment variable ORLEMO_INFLATE_THREADS
// when it holds a whole number from 0 to 256 (0 or 1: every inflate on the reader's caller's
// thread; benchmarks use it to compare the ways), otherwise GetAllowedCpuCount(). Any thread.
UINT GetInflateThreadCount();

// True when the environment variable ORLEMO_INFLATE_PIPE_THREAD is "1": the archive reader's
// single-stream inflate then runs on a thread of its own, as the benchmarks compare it; by
// default it runs on the reader's caller's thread, which measured as fast or faster on 1, 2 and
// 15 CPUs (bench/extract). Any thread.
bool IsInflatePipeThreaded();

// Test seam for every thread the layer starts (AfxBeginThread and CJoinableThread): the next
// nAllowed starts go ahead, and every later one fails as under a limit on threads (EAGAIN);
// a negative nAllowed lifts it. Any thread.
void FailThreadStartsAfter(int nAllowed);

} // namespace orlemo
