#include "commands/JobErrors.h"

#include "archive/ZipException.h"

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

} // namespace orlemo::commands
