// CZipException: an internal or zlib status of the archive classes, thrown by pointer.
#pragma once

#include "archive/ZipFormat.h"
#include "platform/core/Exception.h"

// The failure of a CZipWriter or CZipReader that is not a file failure (those stay
// CFileException). Thrown as `CZipException*` by RaiseZipException; a handler for
// `CException*` or `CObject*` receives it as well. The handler owns the object and releases it
// with Delete(). Any thread may use an object it holds.
class CZipException : public CException {
    DECLARE_DYNAMIC(CZipException)
public:
    // nCause: a ZipCause value. lpszArchiveName: the archive's full path, copied; null leaves
    // m_strFileName empty. bWriter: true when a writer raises it. Auto-deletion is on.
    explicit CZipException(int nCause = ZIP_CAUSE_GENERIC, LPCTSTR lpszArchiveName = nullptr,
                           bool bWriter = true);
    ~CZipException() override;

    // Copies the reason for m_cause, cut to nMaxError - 1 bytes (never inside a UTF-8 sequence)
    // and NUL-terminated, into lpszError; sets *pnHelpContext to 0 when given. The reasons:
    // ZIP_CAUSE_BADARCHIVE "不是有效的.zg压缩文件", ZIP_CAUSE_CRC "压缩文件已损坏(CRC校验错误)",
    // ZIP_CAUSE_DATA_ERROR and ZIP_CAUSE_BUF_ERROR "压缩数据已损坏", ZIP_CAUSE_FOLDER_ENTRY
    // "压缩文件中的第一项是文件夹", every other cause
    // "内部错误(代码 N)" with N the cause's number. Returns TRUE; FALSE only when lpszError is
    // null or nMaxError is 0, and then writes nothing.
    BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

    bool m_bWriter;        // true when a writer raised it, false for a reader
    CString m_strFileName; // the archive's full DOS path; empty when it was not open
    int m_cause;           // a ZipCause value
};

// The cause for a status: Z_STREAM_END -> ZIP_CAUSE_STREAM_END, ..., ZIP_ERR_CRC ->
// ZIP_CAUSE_CRC, ZIP_ERR_FOLDER_ENTRY -> ZIP_CAUSE_FOLDER_ENTRY; every status without a cause of
// its own (0 included) -> ZIP_CAUSE_GENERIC. Pure; any thread.
ZipCause ZipCauseFromStatus(int nStatus);

// Throws `new CZipException(ZipCauseFromStatus(nStatus), lpszPath, bWriter)`. lpszPath may be
// null. Never returns. Any thread.
[[noreturn]] void RaiseZipException(int nStatus, LPCTSTR lpszPath, bool bWriter);

// Inside a handler: throws the exception being handled as the archive classes report their
// failures. std::bad_alloc becomes `new CZipException(ZIP_CAUSE_MEM_ERROR, lpszPath, bWriter)`,
// std::system_error (a lock or a thread the host refused) one of ZIP_CAUSE_GENERIC; anything
// else (CZipException*, CFileException*) is thrown again as it is. Never returns. Any thread.
[[noreturn]] void RethrowAsZipException(LPCTSTR lpszPath, bool bWriter);
