/*
 * Deletes, renames and compares files named by DOS paths. Deleting and the replacing rename turn
 * names into host paths, look up the file's device and inode, refuse if the share table lists that
 * pair as open, and only then change the disk. Their failures go through one helper into a
 * per-thread error slot, while the queries in the namespace report failure by FALSE alone.
 */
#include "platform/core/FileApi.h"

#include "platform/core/Exception.h"
#include "platform/core/Drives.h"
#include "platform/core/File.h"
#include "platform/core/PosixSys.h"
#include "platform/core/Runtime.h"
#include "platform/core/ShareTable.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

thread_local DWORD t_dwLastError = 0;

BOOL Fail(int err) {
    t_dwLastError = DWORD(err);
    return FALSE;
}

} // namespace

DWORD GetLastError() {
    return t_dwLastError;
}

void SetLastError(DWORD dwErrCode) {
    t_dwLastError = dwErrCode;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    using namespace orlemo;
    std::string host;
    if (!drives::ToHost(lpFileName, host))
        return Fail(ENOENT);
    sys::FileInfo info;
    // LStat examines a symbolic link itself, so the identity checked below belongs to the entry
    // Unlink removes, not to its target.
    if (int err = sys::LStat(host, info))
        return Fail(err);
    // Keyed by device and inode, so a file opened under another spelling or hard link is found
    // too.
    if (share::IsOpen(info.dev, info.ino))
        return Fail(EBUSY);
    if (int err = sys::Unlink(host))
        return Fail(err);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    using namespace orlemo;
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
        // DosRename leaves its reason in errno, which is copied to the thread's last error.
        if (DosRename(lpExistingFileName, lpNewFileName) != 0)
            return Fail(errno);
        return TRUE;
    }
    std::string hostOld, hostNew;
    if (!drives::ToHost(lpExistingFileName, hostOld) || !drives::ToHost(lpNewFileName, hostNew))
        return Fail(ENOENT);
    sys::FileInfo infoOld;
    if (int err = sys::LStat(hostOld, infoOld))
        return Fail(err);
    if (share::IsOpen(infoOld.dev, infoOld.ino))
        return Fail(EBUSY);
    if (int err = sys::Rename(hostOld, hostNew))
        return Fail(err);
    return TRUE;
}

namespace orlemo {

BOOL JoinPath(LPCTSTR lpszFolder, LPCTSTR lpszName, CString& strPath) {
    // A separator in the name would make a later resolution read it as a path.
    if (!lpszName || !*lpszName || strpbrk(lpszName, "\\/") != nullptr)
        return FALSE;
    std::string fullDos;
    if (!drives::ToFullDos(lpszFolder, fullDos))
        return FALSE;
    // A root such as "C:\" already ends in a backslash; "C:\data" gains one here.
    if (fullDos.back() != '\\')
        fullDos += '\\';
    fullDos += lpszName;
    strPath = fullDos.c_str();
    return TRUE;
}

BOOL IsSameFile(LPCSTR lpszPath1, LPCSTR lpszPath2) {
    std::string host1, host2;
    if (!drives::ToHost(lpszPath1, host1) || !drives::ToHost(lpszPath2, host2))
        return FALSE;
    sys::FileInfo info1, info2;
    // Stat follows links, unlike the LStat above, so a link and its target compare equal.
    if (sys::Stat(host1, info1) != 0 || sys::Stat(host2, info2) != 0)
        return FALSE;
    return info1.dev == info2.dev && info1.ino == info2.ino;
}

namespace {

void FillState(const sys::FileInfo& info, FileState& state) {
    state.bRegular = info.isRegular;
    state.ullDevice = info.dev;
    state.ullInode = info.ino;
    state.ullSize = info.size;
    // For example, 2 s and 5 ns give 2000000005.
    state.llModifiedNs = (long long)info.mtime * 1000000000LL + info.mtimeNs;
}

} // namespace

BOOL GetFileState(const CFile& file, FileState& state) {
    sys::FileInfo info;
    // The null handle is tested first, so FStat runs only on an open file.
    if (file.m_hFile == CFile::hFileNull || sys::FStat(file.m_hFile, info) != 0)
        return FALSE;
    FillState(info, state);
    return TRUE;
}

BOOL GetFileState(LPCSTR lpszPath, FileState& state) {
    std::string host;
    sys::FileInfo info;
    if (!drives::ToHost(lpszPath, host) || sys::Stat(host, info) != 0)
        return FALSE;
    FillState(info, state);
    return TRUE;
}

} // namespace orlemo
