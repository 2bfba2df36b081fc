/*
 * Turns status numbers into exceptions thrown by pointer, and their causes into readable text.
 * RaiseZipException maps a status through ZipCauseFromStatus and stores the cause in the new
 * object, from which GetErrorMessage later picks the message. RethrowAsZipException serves
 * handlers that caught a standard exception and sets the cause directly, without a status.
 */
#include "archive/ZipException.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

IMPLEMENT_DYNAMIC(CZipException, CException)

CZipException::CZipException(int nCause, LPCTSTR lpszArchiveName, bool bWriter)
    : CException(TRUE), m_bWriter(bWriter), m_cause(nCause) {
    if (lpszArchiveName != nullptr)
        m_strFileName = lpszArchiveName;
}

CZipException::~CZipException() = default;

BOOL CZipException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    if (lpszError == nullptr || nMaxError == 0)
        return FALSE;

    // Declared outside the switch because pszReason may still point into it when the text is
    // copied.
    char szCode[64];
    const char* pszReason;
    switch (m_cause) {
    case ZIP_CAUSE_BADARCHIVE:
        pszReason = "不是有效的.zg压缩文件";
        break;
    case ZIP_CAUSE_CRC:
        pszReason = "压缩文件已损坏(CRC校验错误)";
        break;
    case ZIP_CAUSE_DATA_ERROR:
    case ZIP_CAUSE_BUF_ERROR:
        pszReason = "压缩数据已损坏";
        break;
    case ZIP_CAUSE_FOLDER_ENTRY:
        pszReason = "压缩文件中的第一项是文件夹";
        break;
    case ZIP_CAUSE_ENCRYPTED:
        pszReason = "压缩文件已加密,无法解压!";
        break;
    default:
        // The number shown is the cause, not the status: Z_MEM_ERROR (-4) appears as 7.
        std::snprintf(szCode, sizeof szCode, "内部错误(代码 %d)", m_cause);
        pszReason = szCode;
        break;
    }

    // Cut at a character boundary so that a short buffer still holds valid UTF-8.
    size_t nLength = std::strlen(pszReason);
    if (nLength > nMaxError - 1) {
        nLength = nMaxError - 1;
        // Tests the first byte left out and backs up while it continues a character. With
        // nMaxError 6 and three-byte characters, the length goes from 5 to 3, keeping one whole
        // character; a buffer too small for the first one gets an empty string.
        while (nLength > 0 && (static_cast<unsigned char>(pszReason[nLength]) & 0xC0) == 0x80)
            --nLength;
    }
    std::memcpy(lpszError, pszReason, nLength);
    lpszError[nLength] = '\0';
    return TRUE;
}

ZipCause ZipCauseFromStatus(int nStatus) {
    // The causes follow no formula from the statuses (1 gives 2, -1 gives 4, -103 gives 11), so a
    // new status needs its own case or it ends up as ZIP_CAUSE_GENERIC.
    switch (nStatus) {
    case 1: // Z_STREAM_END
        return ZIP_CAUSE_STREAM_END;
    case 2: // Z_NEED_DICT
        return ZIP_CAUSE_NEED_DICT;
    case -1: // Z_ERRNO
        return ZIP_CAUSE_ERRNO;
    case -2: // Z_STREAM_ERROR
        return ZIP_CAUSE_STREAM_ERROR;
    case -3: // Z_DATA_ERROR
        return ZIP_CAUSE_DATA_ERROR;
    case -4: // Z_MEM_ERROR
        return ZIP_CAUSE_MEM_ERROR;
    case -5: // Z_BUF_ERROR
        return ZIP_CAUSE_BUF_ERROR;
    case -6: // Z_VERSION_ERROR
        return ZIP_CAUSE_VERSION_ERROR;
    case ZIP_ERR_ARGUMENT:
        return ZIP_CAUSE_ARGUMENT;
    case ZIP_ERR_BADARCHIVE:
        return ZIP_CAUSE_BADARCHIVE;
    case ZIP_ERR_CRC:
        return ZIP_CAUSE_CRC;
    case ZIP_ERR_FOLDER_ENTRY:
        return ZIP_CAUSE_FOLDER_ENTRY;
    case ZIP_ERR_ENCRYPTED:
        return ZIP_CAUSE_ENCRYPTED;
    default:
        return ZIP_CAUSE_GENERIC;
    }
}

void RaiseZipException(int nStatus, LPCTSTR lpszPath, bool bWriter) {
    throw new CZipException(ZipCauseFromStatus(nStatus), lpszPath, bWriter);
}

// The bare throw raises the current exception again so that the catch clauses can sort it by type;
// a type without a clause leaves with its original object. Called with no exception being handled,
// it would end the program through std::terminate.
void RethrowAsZipException(LPCTSTR lpszPath, bool bWriter) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        throw new CZipException(ZIP_CAUSE_MEM_ERROR, lpszPath, bWriter);
    } catch (const std::system_error&) {
        throw new CZipException(ZIP_CAUSE_GENERIC, lpszPath, bWriter);
    }
}
