/*
 * Takes a command from the UI thread to its worker: the job is filled in and started here, and the
 * worker later asks through the save dialog where its output goes.
 */
#include "commands/CommandSteps.h"

#include "app/MainDlg.h"
#include "commands/CommandJobs.h"
#include "commands/JobErrors.h"
#include "platform/core/FileApi.h"

#include <memory>

namespace orlemo::commands {

void StartCommandJob(CMainDlg& dlg, bool bCompress, const CString& strSelectedPath,
                     const CString& strArchiveName, AFX_THREADPROC pfnProc) {
    // The worker works from its own copies, so a later command cannot change its files.
    auto pNewJob = std::make_unique<CCommandJob>();
    pNewJob->m_bCompress = bCompress;
    pNewJob->m_strSelectedPath = strSelectedPath;
    pNewJob->m_strArchiveName = strArchiveName;
    pNewJob->m_pDlg = &dlg;
    // The fields must be set by now, as the worker may read them at once; after this call the job
    // may already be finished and destroyed.
    StartJob(std::move(pNewJob), pfnProc);
    dlg.WatchJobs();
}

BOOL AskOutputPath(CCommandJob* pJob, CMainDlg& dlg, LPCTSTR lpszDefExt, LPCTSTR lpszFileName,
                   LPCTSTR lpszFilter, LPCTSTR lpszTitle, LPCTSTR lpszSameFileRefusal,
                   CString& strPath) {
    CFileDialog dlgSave(FALSE, lpszDefExt, lpszFileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                        lpszFilter, &dlg);
    dlgSave.m_ofn.lpstrTitle = lpszTitle;
    if (dlgSave.DoModal() != IDOK)
        return FALSE;
    // A stop request may arrive while the dialog is open; the choice is then dropped and strPath
    // stays unchanged.
    if (pJob->m_bStop)
        return FALSE;
    strPath = dlgSave.GetPathName();
    // The overwrite prompt alone would let the user agree to replace the job's own input.
    if (orlemo::IsSameFile(strPath, pJob->m_strSelectedPath))
        throw CJobRefused{lpszSameFileRefusal};
    return TRUE;
}

} // namespace orlemo::commands
