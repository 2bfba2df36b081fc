#include "commands/JobErrors.h"

#include "app/MainDlg.h"
#include "archive/ZipException.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "platform/core/FileApi.h"

#include <new>

namespace orlemo::commands {

namespace {

// The reason text of e (GetErrorMessage of CZipException or CFileException), then e->Delete().
// Never empty.
CString ReasonOf(CException* e) {
    char szReason[512] = {};
    if (!e->GetErrorMessage(szReason, sizeof(szReason)) || szReason[0] == '\0') {
        // Every exception the archive classes and CFile throw has a reason; anything else counts
        // as an internal error.
        CZipException generic(ZIP_CAUSE_GENERIC);
        generic.GetErrorMessage(szReason, sizeof(szReason));
    }
    e->Delete();
    return szReason;
}

CString ReasonOfCause(ZipCause cause) {
    char szReason[512] = {};
    CZipException error(cause);
    error.GetErrorMessage(szReason, sizeof(szReason));
    return szReason;
}

} // namespace

UINT RunJob(CCommandJob* pJob, LPCTSTR lpszFailure, void (CMainDlg::*body)(CCommandJob* pJob)) {
    CMainDlg* pDlg = pJob->m_pDlg;
    CString strMessage;
    try {
        (pDlg->*body)(pJob);
    } catch (CException* e) {
        strMessage = lpszFailure + pJob->m_strSelectedPath + "\n" + ReasonOf(e);
    } catch (const std::bad_alloc&) {
        strMessage =
            lpszFailure + pJob->m_strSelectedPath + "\n" + ReasonOfCause(ZIP_CAUSE_MEM_ERROR);
    } catch (const CJobRefused& refusal) {
        strMessage = refusal.m_strText;
    } catch (const CJobStopped&) {
    } catch (...) {
        // Nothing the work throws may end the program (std::system_error from a lock or a
        // thread, anything from a library): it fails the job like any internal error.
        strMessage =
            lpszFailure + pJob->m_strSelectedPath + "\n" + ReasonOfCause(ZIP_CAUSE_GENERIC);
    }
    EndJobProgress(pJob, pDlg->m_progress);
    if (!pJob->m_bStop) {
        pDlg->OnJobEnded(pJob, strMessage);
        if (!strMessage.IsEmpty())
            AfxMessageBox(strMessage, MB_OK, 0);
        StoreCurrentDirectory();
        pDlg->RestartListing();
    }
    FinishJob(pJob);
    return 0;
}

void ReportJobNotStarted(const CCommandJob* pJob) {
    LPCTSTR lpszFailure = pJob->m_bCompress ? "压缩失败:" : "解压失败:";
    AfxMessageBox(lpszFailure + pJob->m_strSelectedPath + "\n" + ReasonOfCause(ZIP_CAUSE_MEM_ERROR),
                  MB_OK, 0);
}

void OpenRegularFile(LPCTSTR lpszPath, CFile& file, LPCTSTR lpszNotRegular) {
    CFileException* pError = new CFileException;
    if (!file.Open(lpszPath, CFile::modeRead, pError)) {
        // A socket, a FIFO for writing and a folder cannot even be opened: they are refused as
        // what they are, not by the open's error.
        FileState state;
        if (GetFileState(lpszPath, state) && !state.bRegular) {
            pError->Delete();
            throw CJobRefused{lpszNotRegular};
        }
        throw pError;
    }
    pError->Delete();
    FileState state;
    if (!GetFileState(file, state) || !state.bRegular) {
        file.Close();
        throw CJobRefused{lpszNotRegular};
    }
}

} // namespace orlemo::commands
