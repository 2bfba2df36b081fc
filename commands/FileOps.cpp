/*
 * Reads the target's attributes once and turns a folder or a read-only bit into an exception with
 * the matching errno, while a target without attributes passes.
 */
#include "commands/FileOps.h"

#include <cerrno>

namespace orlemo::commands {

void CheckTargetReplaceable(LPCTSTR lpszTarget) {
    DWORD dwAttributes = GetFileAttributesA(lpszTarget);
    if (dwAttributes == INVALID_FILE_ATTRIBUTES)
        return;
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY)
        AfxThrowFileException(CFileException::accessDenied, EISDIR, lpszTarget);
    if (dwAttributes & FILE_ATTRIBUTE_READONLY)
        AfxThrowFileException(CFileException::accessDenied, EACCES, lpszTarget);
}

} // namespace orlemo::commands
