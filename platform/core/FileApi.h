// Win32 file functions in the drive namespace beside CFile: deleting and renaming files, with the
// calling thread's last error, and the layer's own temporary file and same-file query.
#pragma once

#include "platform/core/String.h"
#include "platform/core/Types.h"

class CFile;

#define MOVEFILE_REPLACE_EXISTING 0x00000001

// The calling thread's last error: the host's error number (an errno value, the numbers that
// CFileException::m_lOsError carries) of the last DeleteFileA or MoveFileExA that failed on this
// thread; 0 before any. Calls that succeed leave it alone.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Deletes the file lpFileName (a DOS path; relative names against the current directory). A
// symbolic link is deleted, not its target. FALSE, with the last error set, when it cannot be
// deleted: ENOENT when it is missing or the drive is not mapped, EISDIR for a folder, EBUSY when a
// CFile of this process holds it open (CFile never shares deletion). Any thread may call it.
BOOL DeleteFileA(LPCSTR lpFileName);

// Renames lpExistingFileName to lpNewFileName (DOS paths as above). Without
// MOVEFILE_REPLACE_EXISTING an existing lpNewFileName is never replaced (EEXIST), as DosRename.
// With it, an existing file lpNewFileName is replaced in one step: no moment sees neither name.
// FALSE, with the last error set, on failure, leaving both names as they were: ENOENT when
// lpExistingFileName is missing or a drive is not mapped, EISDIR when lpNewFileName is a folder,
// EXDEV across file systems, EBUSY when a CFile of this process holds lpExistingFileName open.
// No other flag is known. Any thread may call it.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

#define DeleteFile DeleteFileA
#define MoveFileEx MoveFileExA

namespace orlemo {

// The full DOS path of the entry called lpszName in the folder lpszFolder: the folder resolved
// in the drive namespace (relative names against the current directory), a backslash unless it
// ends in one, and lpszName as it stands, as one component. lpszName is a host name as a
// listing gives it: any bytes but "\" and "/" (':', a leading drive letter, '?', '*', '|', a
// newline, spaces at the end, bytes that are not UTF-8), of any length; "." and ".." keep their
// meaning, the folder itself and its parent. The result is not limited to 259 bytes. FALSE,
// with strPath unchanged, when the folder cannot be resolved or lpszName is empty or holds "\"
// or "/". Any thread may call it.
BOOL JoinPath(LPCTSTR lpszFolder, LPCTSTR lpszName, CString& strPath);

// TRUE when both names (DOS paths as above) exist and lead to the same file on disk (same device
// and inode): by the same name, another spelling of it, a hard link or a symbolic link. FALSE
// otherwise, a name that cannot be resolved or found included. Any thread may call it.
BOOL IsSameFile(LPCSTR lpszPath1, LPCSTR lpszPath2);

// What tells a file and the state of its bytes apart: which file it is (device and inode), its
// kind, its length and its modification time to the nanosecond. Two states of one file differ
// when it was written, truncated or extended between them; states of two names differ when the
// names lead to different files.
struct FileState {
    bool bRegular = false; // a regular file (not a folder, device, FIFO or socket)
    ULONGLONG ullDevice = 0;
    ULONGLONG ullInode = 0;
    ULONGLONG ullSize = 0;
    long long llModifiedNs = 0; // nanoseconds since 1970
    bool operator==(const FileState& o) const {
        return bRegular == o.bRegular && ullDevice == o.ullDevice && ullInode == o.ullInode &&
               ullSize == o.ullSize && llModifiedNs == o.llModifiedNs;
    }
    bool operator!=(const FileState& o) const { return !(*this == o); }
};

// The state of the file file has open. FALSE when it is not open. Any thread, for its own CFile.
BOOL GetFileState(const CFile& file, FileState& state);
// The state of the file lpszPath (a DOS path as above) leads to now, following symbolic links.
// FALSE when it cannot be resolved or found. Any thread.
BOOL GetFileState(LPCSTR lpszPath, FileState& state);

} // namespace orlemo
