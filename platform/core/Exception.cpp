/*
 * Maps errno values to CFileException causes and causes to message texts, and shows those texts to
 * the user. A failure is thrown as a heap object; the catcher may call ReportError, which asks the
 * virtual GetErrorMessage for the reason, and then Delete. The hook pointer is the one piece of
 * state shared between exceptions, and ReportError falls back to stderr while it is null.
 */
#include "platform/core/Exception.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Atomic, so a hook can be installed or removed while another thread is reporting.
std::atomic<int (*)(LPCTSTR, UINT)> g_pfnReportError{nullptr};

BOOL CopyMessage(LPCTSTR lpszText, LPTSTR lpszError, UINT nMaxError) {
    // Zero must be refused first: nMaxError is unsigned, so nMaxError - 1 would wrap to a huge
    // limit. With nMaxError 5, at most 4 bytes are copied and the NUL lands at index 4.
    if (!lpszError || nMaxError == 0)
        return FALSE;
    size_t n = strlen(lpszText);
    if (n > nMaxError - 1)
        n = nMaxError - 1;
    memcpy(lpszError, lpszText, n);
    lpszError[n] = '\0';
    return TRUE;
}

} // namespace

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CFileException, CException)

CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext)
        *pnHelpContext = 0;
    // Leaves a terminated string even for callers that ignore the FALSE result.
    if (lpszError && nMaxError > 0)
        *lpszError = '\0';
    return FALSE;
}

// Tries three sources in turn: the object's own reason, the string resource nMessageID, then a
// fixed text. A CFileException always stops at the first, because its GetErrorMessage returns TRUE
// for every cause.
int CException::ReportError(UINT nType, UINT nMessageID) {
    char szText[512];
    CString strText;
    if (GetErrorMessage(szText, sizeof szText))
        strText = szText;
    else if (nMessageID == 0 || !strText.LoadString(nMessageID))
        strText = "未知错误";
    // Loaded once into a local, so removing the hook between the test and the call cannot lead to
    // a call through null.
    if (auto pfn = g_pfnReportError.load())
        return pfn(strText, nType);
    fprintf(stderr, "%s\n", (LPCTSTR)strText);
    return IDOK;
}

// With m_bAutoDelete set the object must come from new, and the pointer is dead after this call.
void CException::Delete() {
    if (m_bAutoDelete)
        delete this;
}

void AfxSetReportErrorHook(int (*pfnHook)(LPCTSTR lpszText, UINT nType)) {
    g_pfnReportError.store(pfnHook);
}

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext)
        *pnHelpContext = 0;
    // Stays in place for causes without a case below, such as generic, badSeek, hardIO and
    // tooManyOpenFiles.
    LPCTSTR lpszText = "读写错误";
    switch (m_cause) {
    case fileNotFound:
        lpszText = "找不到文件";
        break;
    case badPath:
        lpszText = "路径无效";
        break;
    case accessDenied:
        lpszText = "拒绝访问";
        break;
    case sharingViolation:
    case lockViolation:
        lpszText = "文件正被使用";
        break;
    case diskFull:
        lpszText = "磁盘已满";
        break;
    case endOfFile:
        lpszText = "文件意外结束";
        break;
    default:
        break;
    }
    CopyMessage(lpszText, lpszError, nMaxError);
    return TRUE;
}

// Several errno values share one cause (EISDIR and EEXIST both give accessDenied), so m_lOsError
// is what still tells them apart.
int CFileException::OsErrorToException(LONG lOsError) {
    switch (lOsError) {
    case 0:
        return none;
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV:
        return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
        return accessDenied;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EBADF:
        return invalidFile;
    case EBUSY:
    case ETXTBSY:
        return sharingViolation;
    case EDEADLK:
    case ENOLCK:
        return lockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    case ESPIPE:
    case EOVERFLOW:
        return badSeek;
    case EIO:
        return hardIO;
    default:
        return generic;
    }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}
