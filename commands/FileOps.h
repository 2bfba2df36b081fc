// File operations the commands need beside CFile: a temporary file next to a target, replacing
// the target with it, removing a file, and telling whether two names are one file on disk.
// All names are DOS paths of the drive namespace (relative names against the current
// directory). Any thread may call these.
#pragma once

#include "platform/core/Afx.h"

namespace orlemo::commands {

// Throws CFileException* accessDenied (m_strFileName lpszTarget) when lpszTarget exists and may
// not be replaced: a folder, or a file the user may not write. Replacing such a file by
// renaming over it would pass over its protection.
void CheckTargetReplaceable(LPCTSTR lpszTarget);

// Creates a new, empty file with a unique hidden name (".orlemo-XXXXXX") in the folder of
// lpszTarget and returns its DOS path. The file is created exclusively, so it never takes over
// an existing one. Throws CFileException* (m_strFileName lpszTarget) when the folder cannot take
// a new file: missing, not a folder, not writable, or full.
CString CreateTempFileBeside(LPCTSTR lpszTarget);

// Renames lpszFrom to lpszTo, replacing lpszTo in one step when it exists; both must be in one
// folder of one drive. Throws CFileException* (m_strFileName lpszTo) on failure, leaving both
// names as they were.
void ReplaceFileWith(LPCTSTR lpszFrom, LPCTSTR lpszTo);

// Removes the file lpszPath. FALSE when it could not be removed (missing included).
BOOL RemoveFile(LPCTSTR lpszPath);

// TRUE when both names exist and lead to the same file on disk (same device and inode), be it
// by the same name, another spelling of it, a hard link or a symbolic link.
BOOL IsSameFile(LPCTSTR lpszPath1, LPCTSTR lpszPath2);

// Removes a half-written output unless Release() is called: the output of a command is all or
// nothing. Not copyable.
class CFileRemover {
public:
    CFileRemover() = default;
    explicit CFileRemover(const CString& strPath) : m_strPath(strPath) {}
    ~CFileRemover() {
        if (!m_strPath.IsEmpty())
            RemoveFile(m_strPath);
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
