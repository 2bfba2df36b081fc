#include "commands/CommandJobs.h"

#include "commands/JobErrors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace orlemo::commands {

namespace {

// The jobs from AddJob until their worker finishes.
std::mutex s_jobsMutex;
std::condition_variable s_jobsChanged;
std::list<std::unique_ptr<CCommandJob>> s_jobs;
// The jobs whose worker StopAllJobs gave up waiting for, until that worker finishes.
std::list<std::unique_ptr<CCommandJob>> s_leftBehind;

// The jobs between BeginJobProgress and EndJobProgress, oldest first; the last one owns the
// bar. The lock is held while the owner's messages are sent, so that the bar's show, range,
// position and hide of different jobs never interleave. The UI thread never takes it.
std::mutex s_progressMutex;
std::vector<CCommandJob*> s_progressJobs;

constexpr ULONGLONG kMaxPosition = 0x7FFFFFFF;

// BeginJobProgress's running count, so that the newest copy can be told from the others.
std::atomic<unsigned> s_nProgressOrder{0};

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<CCommandTrace*> s_pTrace{nullptr};

void Send(CProgressCtrl& progress, UINT message, WPARAM wParam, LPARAM lParam) {
    progress.SendMessage(message, wParam, lParam);
}

void TracePieceWritten(UINT nBytes) {
    if (CCommandTrace* pTrace = s_pTrace.load(std::memory_order_acquire))
        pTrace->OnPieceWritten(nBytes);
}

void Show(CProgressCtrl& progress, int nCmdShow) {
    progress.ShowWindow(nCmdShow);
}

void SendPosition(CProgressCtrl& progress, const CCommandJob* pJob) {
    // A source that grows during the copy counts past its total; the position stays in range.
    Send(progress, PBM_SETPOS, (WPARAM)std::min(pJob->m_ullCount >> pJob->m_nShift, kMaxPosition),
         0);
}

void SendRange(CProgressCtrl& progress, const CCommandJob* pJob) {
    Send(progress, PBM_SETRANGE32, 0, (LPARAM)(pJob->m_ullTotal >> pJob->m_nShift));
}

// The job "取消" and the bar mean: of the jobs not asked to stop, the newest that has begun its
// copy, else the newest. Under s_jobsMutex.
CCommandJob* NewestJobLocked() {
    CCommandJob* pNewest = nullptr;
    CCommandJob* pNewestAsking = nullptr;
    for (const auto& p : s_jobs) {
        if (p->m_bStop)
            continue;
        if (p->m_nState == jobAsking)
            pNewestAsking = p.get();
        else if (pNewest == nullptr || p->m_nProgressOrder > pNewest->m_nProgressOrder)
            pNewest = p.get();
    }
    return pNewest != nullptr ? pNewest : pNewestAsking;
}

// The waiter of StopAllJobs: a thread the UI thread can wait on while it keeps running sent
// messages. It ends once no job is left.
UINT WaitForNoJobsProc(LPVOID) {
    std::unique_lock<std::mutex> lock(s_jobsMutex);
    s_jobsChanged.wait(lock, [] { return s_jobs.empty(); });
    return 0;
}

} // namespace

void StartJob(std::unique_ptr<CCommandJob> pJob, AFX_THREADPROC pfnProc) {
    CCommandJob* pStarted = pJob.get();
    {
        std::lock_guard<std::mutex> lock(s_jobsMutex);
        s_jobs.push_back(std::move(pJob));
    }
    if (AfxBeginThread(pfnProc, pStarted, THREAD_PRIORITY_NORMAL, 0, 0, nullptr) == nullptr) {
        ReportJobNotStarted(pStarted);
        FinishJob(pStarted);
    }
}

void FinishJob(CCommandJob* pJob) {
    auto isIt = [pJob](const std::unique_ptr<CCommandJob>& p) { return p.get() == pJob; };
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    s_jobs.remove_if(isIt);
    s_leftBehind.remove_if(isIt);
    s_jobsChanged.notify_all();
}

size_t GetJobCount() {
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    return s_jobs.size();
}

size_t GetLeftBehindJobCount() {
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    return s_leftBehind.size();
}

void BeginJobProgress(CCommandJob* pJob, CProgressCtrl& progress, ULONGLONG ullTotal) {
    std::lock_guard<std::mutex> lock(s_progressMutex);
    pJob->m_ullTotal = ullTotal;
    pJob->m_ullCount = 0;
    pJob->m_nShift = 0;
    while ((ullTotal >> pJob->m_nShift) > kMaxPosition)
        ++pJob->m_nShift;
    pJob->m_llProgressStartMs = SteadyMs();
    pJob->m_nProgressOrder = ++s_nProgressOrder;
    pJob->m_bInProgress = true;
    pJob->m_nState = jobCopying;
    s_progressJobs.push_back(pJob);
    Show(progress, SW_SHOW);
    SendRange(progress, pJob);
}

void StepJobProgress(CCommandJob* pJob, CProgressCtrl& progress, ULONGLONG ullCount) {
    std::lock_guard<std::mutex> lock(s_progressMutex);
    pJob->m_ullCount = ullCount;
    if (s_progressJobs.back() == pJob)
        SendPosition(progress, pJob);
}

void EndJobProgress(CCommandJob* pJob, CProgressCtrl& progress) {
    std::lock_guard<std::mutex> lock(s_progressMutex);
    if (!pJob->m_bInProgress)
        return;
    pJob->m_bInProgress = false;
    bool bOwner = s_progressJobs.back() == pJob;
    s_progressJobs.erase(std::find(s_progressJobs.begin(), s_progressJobs.end(), pJob));
    if (!bOwner)
        return;
    if (!s_progressJobs.empty()) {
        SendRange(progress, s_progressJobs.back());
        SendPosition(progress, s_progressJobs.back());
        return;
    }
    Send(progress, PBM_SETPOS, 0, 0);
    Show(progress, SW_HIDE);
}

ULONGLONG CopyJobPieces(CCommandJob* pJob, CProgressCtrl& progress, UINT nPieceSize,
                        ULONGLONG ullLimit, const std::function<UINT(BYTE*, UINT)>& read,
                        const std::function<void(const BYTE*, UINT)>& write) {
    std::vector<BYTE> buffer(nPieceSize);
    ULONGLONG ullCount = 0;
    UINT nRead;
    do {
        if (pJob->m_bStop)
            throw CJobStopped();
        nRead = read(buffer.data(), nPieceSize);
        ullCount += nRead;
        if (ullCount > ullLimit)
            break;
        StepJobProgress(pJob, progress, ullCount);
        if (nRead != 0) {
            write(buffer.data(), nRead);
            TracePieceWritten(nRead);
        }
    } while (nRead == nPieceSize);
    return ullCount;
}

void ClaimJobTarget(CCommandJob* pJob, const CTempFileBeside& output) {
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    for (const auto& p : s_jobs) {
        if (p.get() != pJob && p->m_strTargetKey == output.GetTargetKey())
            throw CJobRefused{"另一个任务正在写入此文件: " + output.GetTarget()};
    }
    pJob->m_strTargetKey = output.GetTargetKey();
}

void CommitJobOutput(CCommandJob* pJob, CTempFileBeside& output) {
    {
        std::lock_guard<std::mutex> lock(s_jobsMutex);
        if (pJob->m_bStop)
            throw CJobStopped();
        pJob->m_nState = jobCommitting;
    }
    if (CCommandTrace* pTrace = s_pTrace.load(std::memory_order_acquire))
        pTrace->OnCommitting();
    if (!output.Commit())
        throw CJobRefused{"所选文件名已被占用,未写入: " + output.GetTarget()};
}

BOOL GetNewestJobState(JobState* pState) {
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    const CCommandJob* pNewest = NewestJobLocked();
    if (pNewest != nullptr && pState != nullptr)
        *pState = JobState(pNewest->m_nState.load());
    return pNewest != nullptr;
}

BOOL GetJobProgress(CJobProgress* pProgress) {
    // The jobs' lock, never the progress lock: a worker holds that one while it sends to the
    // UI thread.
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    const CCommandJob* pNewest = NewestJobLocked();
    // A job in its save dialog has nothing to show yet; one that commits shows its copy's end.
    if (pNewest == nullptr || pNewest->m_nState == jobAsking)
        return FALSE;
    if (pProgress == nullptr)
        return TRUE;
    pProgress->bCompress = pNewest->m_bCompress;
    pProgress->strPath = pNewest->m_strSelectedPath;
    pProgress->ullTotal = pNewest->m_ullTotal;
    // A source that grows during the copy counts past its total.
    pProgress->ullCount = std::min<ULONGLONG>(pNewest->m_ullCount, pProgress->ullTotal);
    pProgress->llElapsedMs = SteadyMs() - pNewest->m_llProgressStartMs;
    return TRUE;
}

void SetCommandTrace(CCommandTrace* pTrace) {
    s_pTrace.store(pTrace, std::memory_order_release);
}

} // namespace orlemo::commands

BOOL StopAllJobs() {
    using namespace orlemo::commands;
    {
        std::lock_guard<std::mutex> lock(s_jobsMutex);
        if (s_jobs.empty())
            return TRUE;
        for (const auto& p : s_jobs)
            p->m_bStop = true;
    }
    CWinThread* pWaiter =
        AfxBeginThread(WaitForNoJobsProc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    BOOL bEnded = FALSE;
    if (pWaiter != nullptr) {
        pWaiter->m_bAutoDelete = FALSE;
        pWaiter->ResumeThread();
        bEnded = WaitForSingleObject(pWaiter->m_hThread, kStopWaitMs) == WAIT_OBJECT_0;
        // The object may go while the waiter still waits: the thread keeps its own state.
        delete pWaiter;
    }
    if (bEnded)
        return TRUE;
    // Whatever still runs is left behind; its temporary file goes now, and it cannot commit.
    {
        std::lock_guard<std::mutex> lock(s_jobsMutex);
        s_leftBehind.splice(s_leftBehind.end(), s_jobs);
        s_jobsChanged.notify_all();
    }
    RemoveAllTempFiles();
    return FALSE;
}

BOOL StopNewestJob() {
    using namespace orlemo::commands;
    std::lock_guard<std::mutex> lock(s_jobsMutex);
    CCommandJob* pNewest = NewestJobLocked();
    if (pNewest == nullptr || pNewest->m_nState == jobCommitting)
        return FALSE;
    pNewest->m_bStop = true;
    return TRUE;
}
