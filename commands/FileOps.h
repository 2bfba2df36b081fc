// What the commands do with their output file beside the platform's file functions: refusing a
// target that may not be replaced, and removing a half-written output. All names are DOS paths
// of the drive namespace (relative names against the current directory). Any thread may call
// these.
#pragma once

#include "platform/core/Afx.h"

namespace orlemo::commands {

// Throws CFileException* accessDenied (m_strFileName lpszTarget) when lpszTarget exists and may
// not be replaced: a folder, or a file the user may not write. Replacing such a file by
// renaming over it would pass over its protection.
void CheckTargetReplaceable(LPCTSTR lpszTarget);

// Removes a half-written output unless Release() is called: the output of a command is all or
// nothing. Not copyable.
class CFileRemover {
public:
    CFileRemover() = default;
    explicit CFileRemover(const CString& strPath) : m_strPath(strPath) {}
    ~CFileRemover() {
        if (!m_strPath.IsEmpty())
            DeleteFileA(m_strPath);
    }
    CFileRemover(const CFileRemover&) = delete;
    CFileRemover& operator=(const CFileRemover&) = delete;

    const CString& GetPath() const { return m_strPath; }
    // The file stays; the remover forgets it.
    void Release() { m_strPath.Empty(); }

private:
    CString m_strPath;
};

} // namespace orlemo::commands
