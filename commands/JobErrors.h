// A command's worker, whole: its work, then the one failure ladder that turns what went wrong
// into the message it shows.
#pragma once

#include "platform/core/Afx.h"

class CMainDlg;

namespace orlemo::commands {

struct CCommandJob;

// Thrown inside a worker when the dialog's end or "取消" asked its job to stop; the job then
// ends without a message.
struct CJobStopped {};

// Thrown inside a worker to end its job with one box that shows m_strText as it stands, without
// the failure's "压缩失败:" line: a refusal of a file that cannot be used as it is.
struct CJobRefused {
    CString m_strText;
};

// Runs body, the command's work, on pJob's worker, for pJob's dialog. What body throws ends it:
// a CException* shows lpszFailure, the job's path, a newline and the exception's reason (never
// empty); std::bad_alloc the same with the out-of-memory reason; CJobRefused its own text;
// CJobStopped nothing; anything else the failure line with the internal error's reason. The
// job's progress is ended in every case, and no message is shown once the job was asked to
// stop. Unless it was, the dialog hears how the job ended (OnJobEnded), the current directory
// is read back into g_szCurrentDir and the listing restarted. Finishes the job last; returns 0.
UINT RunJob(CCommandJob* pJob, LPCTSTR lpszFailure, void (CMainDlg::*body)(CCommandJob* pJob));

// Tells the user, on the UI thread, that pJob's worker could not be started (the host refused
// a thread): one box, lpszFailure, the job's path, a newline and the out-of-resources reason.
void ReportJobNotStarted(const CCommandJob* pJob);

// Opens lpszPath for reading as a command's source without ever waiting (a FIFO or a device
// never blocks the open) and checks that it is a regular file: CJobRefused with
// lpszNotRegular when it is anything else (a FIFO, a socket, a device, a folder). A file that
// cannot be opened raises its CFileException*.
void OpenRegularFile(LPCTSTR lpszPath, CFile& file, LPCTSTR lpszNotRegular);

} // namespace orlemo::commands
