// POSIX part of the commands' file operations: the only file under commands/ that calls the
// operating system. It stands in for operations the platform core does not offer yet.
#include "commands/FileOps.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orlemo::commands {

namespace {

// The folder part of a full DOS path, with its trailing backslash ("C:\data\" for
// "C:\data\x.zg", "C:\" for "C:\x.zg").
std::string DosFolderOf(const std::string& fullDos) {
    return fullDos.substr(0, fullDos.rfind('\\') + 1);
}

std::string HostFolderOf(const std::string& host) {
    std::string::size_type slash = host.rfind('/');
    if (slash == 0)
        return "/";
    return host.substr(0, slash);
}

} // namespace

CString CreateTempFileBeside(LPCTSTR lpszTarget) {
    std::string fullDos, host;
    if (!drives::ToFullDos(lpszTarget, fullDos) || !drives::ToHost(fullDos.c_str(), host))
        AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
    std::string hostFolder = HostFolderOf(host);
    if (hostFolder != "/")
        hostFolder += '/';
    static std::atomic<unsigned> s_nCounter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rng;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long value = rng() ^ (s_nCounter.fetch_add(1) * 2654435761u);
        std::string name = ".orlemo-";
        for (int i = 0; i < 6; ++i, value /= 36)
            name += kDigits[value % 36];
        // O_EXCL: the name is ours alone. open applies the umask to 0666 as for any new file.
        int fd = open((hostFolder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return CString((DosFolderOf(fullDos) + name).c_str());
        }
        if (errno != EEXIST)
            CFileException::ThrowOsError(errno, lpszTarget);
    }
    CFileException::ThrowOsError(EEXIST, lpszTarget);
}

void ReplaceFileWith(LPCTSTR lpszFrom, LPCTSTR lpszTo) {
    std::string hostFrom, hostTo;
    if (!drives::ToHost(lpszFrom, hostFrom) || !drives::ToHost(lpszTo, hostTo))
        AfxThrowFileException(CFileException::badPath, ENOENT, lpszTo);
    if (rename(hostFrom.c_str(), hostTo.c_str()) != 0)
        CFileException::ThrowOsError(errno, lpszTo);
}

BOOL RemoveFile(LPCTSTR lpszPath) {
    std::string host;
    if (!drives::ToHost(lpszPath, host))
        return FALSE;
    return unlink(host.c_str()) == 0;
}

BOOL IsSameFile(LPCTSTR lpszPath1, LPCTSTR lpszPath2) {
    std::string host1, host2;
    if (!drives::ToHost(lpszPath1, host1) || !drives::ToHost(lpszPath2, host2))
        return FALSE;
    struct stat st1, st2;
    if (stat(host1.c_str(), &st1) != 0 || stat(host2.c_str(), &st2) != 0)
        return FALSE;
    return st1.st_dev == st2.st_dev && st1.st_ino == st2.st_ino;
}

} // namespace orlemo::commands
