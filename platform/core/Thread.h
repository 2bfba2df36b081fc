// Threads and waits: AfxBeginThread in its worker-function form, CWinThread, ResumeThread and
// WaitForSingleObject. No Qt here; the UI layer plugs into the wait through SetWaitHook.
#pragma once

#include "platform/core/Object.h"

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

} // namespace orlemo
