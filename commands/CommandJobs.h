// The running compress and decompress commands: each job's own copies of its paths, its stop
// request, and which job the one progress bar shows.
#pragma once

#include "platform/core/TempFileBeside.h"
#include "platform/ui/AfxWin.h"

#include <atomic>
#include <functional>
#include <memory>

class CMainDlg;

namespace orlemo::commands {

// Where a job is, as the window sees it. A job asks (its checks and its save dialog), copies
// (from BeginJobProgress on) and commits (its output gets its name); only a job that asks or
// copies can be stopped: a commit is never left halfway.
enum JobState { jobAsking, jobCopying, jobCommitting };

// One command from its click to the end of its worker. The paths are copies taken on the UI
// thread before the worker starts, so a later command cannot change them.
struct CCommandJob {
    CMainDlg* m_pDlg = nullptr;           // the dialog whose command it is
    CString m_strSelectedPath;            // the file to compress, or the archive to extract
    CString m_strArchiveName;             // the name the compress command's save dialog offers
    bool m_bCompress = true;              // a compress job (else a decompress job)
    std::atomic<bool> m_bStop{false};     // set by StopAllJobs: stop at the next piece
    std::atomic<int> m_nState{jobAsking}; // a JobState; committing is set under the jobs' lock
    std::string m_strTargetKey; // the output's CTempFileBeside::GetTargetKey, under the jobs' lock

    // Progress, written under the registry's progress lock; atomic, so that the UI thread's
    // snapshot (GetJobProgress) reads it without that lock.
    std::atomic<bool> m_bInProgress{false};        // between BeginJobProgress and EndJobProgress
    std::atomic<ULONGLONG> m_ullTotal{0};          // bytes the job will count
    std::atomic<ULONGLONG> m_ullCount{0};          // bytes counted so far
    unsigned m_nShift = 0;                         // positions are counts shifted right by this
    std::atomic<unsigned> m_nProgressOrder{0};     // BeginJobProgress's order: newest is highest
    std::atomic<long long> m_llProgressStartMs{0}; // steady clock at BeginJobProgress
};

// Registers pJob, which the registry then owns, and starts pfnProc on a worker with the job as
// its parameter; a job whose worker cannot be started is dropped at once, the user told so
// (ReportJobNotStarted). UI thread.
void StartJob(std::unique_ptr<CCommandJob> pJob, AFX_THREADPROC pfnProc);
// On pJob's worker, as its last act: drops the job and wakes StopAllJobs.
void FinishJob(CCommandJob* pJob);
// The number of jobs from StartJob until their worker finished, less those StopAllJobs left
// behind. Any thread.
size_t GetJobCount();
// The number of jobs StopAllJobs left behind whose worker has not finished yet. Any thread.
size_t GetLeftBehindJobCount();

// The progress bar follows the newest job that has begun its copy, and is hidden when none has.
// The position is sent as PBM_SETPOS on the worker's thread; only the job that owns the bar
// sends. Range and positions are scaled down so that they fit a signed 32-bit value.
//
// Shows the bar and sets its range 0..ullTotal for pJob, which becomes the bar's owner.
void BeginJobProgress(CCommandJob* pJob, CProgressCtrl& progress, ULONGLONG ullTotal);
// Records ullCount for pJob and sends it as the position when pJob owns the bar.
void StepJobProgress(CCommandJob* pJob, CProgressCtrl& progress, ULONGLONG ullCount);
// pJob's copy is over (done or failed). When it owned the bar, the bar goes to the newest other
// job with its range and position, or, with none left, is set to 0 and hidden. Nothing when
// pJob never began its progress.
void EndJobProgress(CCommandJob* pJob, CProgressCtrl& progress);

// The copy of a job, on its worker: pieces of at most nPieceSize bytes from read to write, each
// counted into pJob's progress, until read gives a short piece or more than ullLimit bytes
// have come (that last piece is not written). read(buffer, n) returns how many bytes it put
// into buffer; write gets each piece that is not empty. Throws CJobStopped before the first
// piece after a stop request; what read and write throw goes through. Returns the bytes read.
ULONGLONG CopyJobPieces(CCommandJob* pJob, CProgressCtrl& progress, UINT nPieceSize,
                        ULONGLONG ullLimit, const std::function<UINT(BYTE*, UINT)>& read,
                        const std::function<void(const BYTE*, UINT)>& write);

// Claims output's target for pJob, on its worker, once the save dialog has returned: refused
// with CJobRefused "另一个任务正在写入此文件: PATH" (PATH the target as chosen) when another
// running job writes the same file. The claim lasts until the job finishes.
void ClaimJobTarget(CCommandJob* pJob, const CTempFileBeside& output);
// The end of a job's output, on its worker: CJobStopped when the job was asked to stop;
// otherwise the job commits (and can no longer be stopped) and output is committed. A target
// that did not exist when the dialog returned and whose name is now taken is refused with
// CJobRefused "所选文件名已被占用,未写入: PATH", with nothing replaced. What Commit throws goes
// through.
void CommitJobOutput(CCommandJob* pJob, CTempFileBeside& output);

// The state of the job that "取消" and the bar mean: the newest job that has begun its copy,
// else the newest job. FALSE when no job runs. Any thread.
BOOL GetNewestJobState(JobState* pState);

// What the window shows of the job the bar follows, read on the UI thread by its timer.
struct CJobProgress {
    bool bCompress = true;  // a compress job (else a decompress job)
    CString strPath;        // the file compressed, or the archive extracted
    ULONGLONG ullCount = 0; // bytes counted so far, at most ullTotal
    ULONGLONG ullTotal = 0;
    long long llElapsedMs = 0; // since the copy began
};
// The newest job that has begun its copy: TRUE and *pProgress filled in, or FALSE when no job
// copies (none runs, or each is still in its save dialog). Never waits for a worker. Any
// thread.
BOOL GetJobProgress(CJobProgress* pProgress);

// What the commands write, as a test watches it; what they tell the progress bar a test sees
// through the layer's ui::MessageWatcher. Called on the worker after each piece of data has
// gone to the writer or the output.
class CCommandTrace {
public:
    virtual ~CCommandTrace() = default;
    virtual void OnPieceWritten(UINT nBytes) = 0;
    // Called on the worker once its job commits (it can no longer be stopped), before its
    // output gets its name.
    virtual void OnCommitting() {}
};
// Installs pTrace (nullptr removes it). The caller keeps ownership. Install it while no job
// runs.
void SetCommandTrace(CCommandTrace* pTrace);

} // namespace orlemo::commands

// Ends the commands at the dialog's end: asks every running job to stop at its next piece
// (each removes its temporary file), and waits until all workers have finished, while the UI
// thread keeps running the messages they send. Call on the UI thread before the dialog's window
// goes away (OnClose, OnOK, OnCancel); calling it twice, or with no job running, is harmless.
// A worker stuck in a system call (a read from a server that went away) does not hold the
// window open: after kStopWaitMs every temporary file is removed and StopAllJobs returns FALSE
// with that worker still running. Its job is then left behind (GetLeftBehindJobCount, no
// longer in GetJobCount); it can no longer commit, and the program must end without waiting
// for it, before the dialog object goes.
BOOL StopAllJobs();
// How long StopAllJobs waits for the workers, so that the window ends within 2 s.
constexpr DWORD kStopWaitMs = 1500;

// The "取消" button: asks the job GetNewestJobState means to stop at its next piece; it removes
// its temporary file, leaves the target as it was and ends without a message or a new listing.
// FALSE when no job runs, or when that job is committing (it is then not stopped). Does not
// wait. Any thread.
BOOL StopNewestJob();
