// CException and CFileException: failures thrown by pointer and released with Delete().
#pragma once

#include "platform/core/Object.h"
#include "platform/core/String.h"

// Base of the platform's exceptions. Throw with `throw new CXxxException(...)`; the catcher
// calls Delete(), which frees the object when m_bAutoDelete is set.
class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    explicit CException(BOOL bAutoDelete = TRUE);
    ~CException() override = default;

    // Copies the reason text, cut to nMaxError - 1 bytes and NUL-terminated, into lpszError.
    // Sets *pnHelpContext to 0 when given. The base class knows no reason: FALSE and "".
    virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr);

    // Shows the reason (or string nMessageID when there is none) through the hook installed by
    // AfxSetReportErrorHook and returns its answer; without a hook, writes the text to stderr and
    // returns IDOK.
    virtual int ReportError(UINT nType = MB_OK, UINT nMessageID = 0);

    // Frees the object when m_bAutoDelete is TRUE; otherwise does nothing.
    void Delete();

    BOOL m_bAutoDelete;
};

// Installs the hook through which ReportError shows its text (nullptr removes it).
void AfxSetReportErrorHook(int (*pfnHook)(LPCTSTR lpszText, UINT nType));

// A failed file operation. m_lOsError is the errno behind it (-1 when none), m_strFileName the
// DOS path of the file concerned.
class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none,
        generic,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCTSTR lpszFileName = nullptr);

    // The reason for m_cause: "找不到文件", "路径无效", "拒绝访问", "文件正被使用", "磁盘已满",
    // "文件意外结束" or "读写错误". Always TRUE.
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

    // The cause for an errno value (ENOENT -> fileNotFound, ENOSPC -> diskFull, ...).
    static int OsErrorToException(LONG lOsError);
    // Throws new CFileException(OsErrorToException(lOsError), lOsError, lpszFileName).
    [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// Throws new CFileException(cause, lOsError, lpszFileName).
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1,
                                        LPCTSTR lpszFileName = nullptr);
