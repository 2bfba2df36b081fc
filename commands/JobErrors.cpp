#include "commands/JobErrors.h"

#include "archive/ZipException.h"
#include "platform/core/FileApi.h"

namespace orlemo::commands {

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

CString OutOfMemoryReason() {
    char szReason[512] = {};
    CZipException memError(ZIP_CAUSE_MEM_ERROR);
    memError.GetErrorMessage(szReason, sizeof(szReason));
    return szReason;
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
