#include "platform/core/FileApi.h"

#include "platform/core/Exception.h"
#include "platform/core/Drives.h"
#include "platform/core/PosixSys.h"
#include "platform/core/Runtime.h"
#include "platform/core/ShareTable.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

namespace {

thread_local DWORD t_dwLastError = 0;

BOOL Fail(int err) {
    t_dwLastError = DWORD(err);
    return FALSE;
}

// The folder part of a full DOS path, with its trailing backslash ("C:\data\" for
// "C:\data\x.zg", "C:\" for "C:\x.zg" and for "C:\" itself).
std::string DosFolderOf(const std::string& fullDos) {
    return fullDos.substr(0, fullDos.rfind('\\') + 1);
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
    if (int err = sys::LStat(host, info))
        return Fail(err);
    if (share::IsOpen(info.dev, info.ino))
        return Fail(EBUSY);
    if (int err = sys::Unlink(host))
        return Fail(err);
    return TRUE;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
    using namespace orlemo;
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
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
    if (fullDos.back() != '\\')
        fullDos += '\\';
    fullDos += lpszName;
    strPath = fullDos.c_str();
    return TRUE;
}

CString CreateTempFileBeside(LPCTSTR lpszTarget) {
    std::string fullDos;
    if (!drives::ToFullDos(lpszTarget, fullDos))
        AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
    std::string dosFolder = DosFolderOf(fullDos);
    static std::atomic<unsigned> s_nCounter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rng;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long value = rng() ^ (s_nCounter.fetch_add(1) * 2654435761u);
        std::string dosName = dosFolder + ".orlemo-";
        for (int i = 0; i < 6; ++i, value /= 36)
            dosName += kDigits[value % 36];
        std::string host;
        if (!drives::ToHost(dosName.c_str(), host))
            AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
        int fd = -1;
        int err = sys::CreateNew(host, fd);
        if (err == 0) {
            sys::Close(fd);
            return CString(dosName.c_str());
        }
        if (err != EEXIST)
            CFileException::ThrowOsError(err, lpszTarget);
    }
    CFileException::ThrowOsError(EEXIST, lpszTarget);
}

BOOL IsSameFile(LPCSTR lpszPath1, LPCSTR lpszPath2) {
    std::string host1, host2;
    if (!drives::ToHost(lpszPath1, host1) || !drives::ToHost(lpszPath2, host2))
        return FALSE;
    sys::FileInfo info1, info2;
    if (sys::Stat(host1, info1) != 0 || sys::Stat(host2, info2) != 0)
        return FALSE;
    return info1.dev == info2.dev && info1.ino == info2.ino;
}

} // namespace orlemo
