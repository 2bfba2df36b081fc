// The steps the compress and decompress commands share: starting a job on the selected file,
// and the save dialog that chooses its output.
#pragma once

#include "platform/ui/AfxWin.h"

class CMainDlg;

namespace orlemo::commands {

struct CCommandJob;

// Makes the job of a command of dlg on strSelectedPath (bCompress: a compress, whose save dialog
// offers strArchiveName; otherwise a decompress, strArchiveName unused), with its own copies of
// both, starts pfnProc on its worker (StartJob) and has the window watch it (WatchJobs). UI
// thread.
void StartCommandJob(CMainDlg& dlg, bool bCompress, const CString& strSelectedPath,
                     const CString& strArchiveName, AFX_THREADPROC pfnProc);

// The save dialog of pJob, on its worker: offers lpszFileName with the default extension
// lpszDefExt and the filter lpszFilter, titled lpszTitle, asking before it overwrites. FALSE
// when the user cancelled it or the job was asked to stop meanwhile. Otherwise strPath receives
// the path chosen; one that names the job's own file is refused with CJobRefused
// lpszSameFileRefusal.
BOOL AskOutputPath(CCommandJob* pJob, CMainDlg& dlg, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                   LPCTSTR lpszFilter, LPCTSTR lpszTitle, LPCTSTR lpszSameFileRefusal,
                   CString& strPath);

} // namespace orlemo::commands
