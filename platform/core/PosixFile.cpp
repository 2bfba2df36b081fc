// POSIX only: wrappers over the file-system calls; nothing here knows the platform's types.
#include "platform/core/PosixSys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orlemo::sys {

namespace {

// Shared by the status calls below. The mask 07777 keeps the set-user-ID, set-group-ID and sticky
// bits beside the nine permission bits. The modification time is split into whole seconds and the
// nanoseconds within that second.
void FromStat(const struct stat& st, FileInfo& info) {
    info.dev = uint64_t(st.st_dev);
    info.ino = uint64_t(st.st_ino);
    info.isDir = S_ISDIR(st.st_mode);
    info.isLink = S_ISLNK(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    info.perms = unsigned(st.st_mode & 07777);
    info.nlink = uint64_t(st.st_nlink);
    info.uid = uint32_t(st.st_uid);
    info.gid = uint32_t(st.st_gid);
    info.size = uint64_t(st.st_size);
    info.mtimeNs = long(st.st_mtim.tv_nsec);
    info.mtime = st.st_mtim.tv_sec;
    info.atime = st.st_atim.tv_sec;
    info.ctime = st.st_ctim.tv_sec;
}

// Turns the "negative result plus errno" convention into 0 or an error number, and repeats a call
// that a signal interrupted. f may therefore run several times. Its useful result, such as a
// descriptor or a byte count, is dropped here, so callers' lambdas assign it to a captured
// variable as they return it.
template <typename F> int Retry(F f) {
    for (;;) {
        if (f() >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

} // namespace

// Neither truncates nor insists on a new file: with create set, an existing file is opened with
// its contents kept. On failure fd is -1.
int Open(const std::string& path, Access access, bool create, int& fd) {
    // O_NONBLOCK keeps the open from hanging on a FIFO whose other end nobody has opened; it does
    // not change reads and writes of regular files.
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (access) {
    case Access::read:
        flags |= O_RDONLY;
        break;
    case Access::write:
        flags |= O_WRONLY;
        break;
    case Access::readWrite:
        flags |= O_RDWR;
        break;
    }
    if (create)
        flags |= O_CREAT;
    return Retry([&] { return fd = ::open(path.c_str(), flags, 0666); });
}

// O_EXCL makes the check and the creation one step: an existing name, even a dangling symbolic
// link, gives EEXIST. The process's umask still clears bits of mode.
int CreateNew(const std::string& path, int& fd, unsigned mode) {
    return Retry([&] {
        return fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
    });
}

// The copy shares the file offset and status flags with fd, but is closed on exec, which plain dup
// would not arrange.
int Dup(int fd, int& out) {
    return Retry([&] { return out = ::fcntl(fd, F_DUPFD_CLOEXEC, 0); });
}

int FSync(int fd) {
    return Retry([&] { return ::fsync(fd); });
}

// Starts writing the range's dirty pages without waiting for them to reach the disk and without
// writing metadata, so it does not replace FSync. A length of 0 means up to the end of the file.
int StartWriteback(int fd, uint64_t offset, uint64_t length) {
    return Retry([&] {
        return ::sync_file_range(fd, off64_t(offset), off64_t(length), SYNC_FILE_RANGE_WRITE);
    });
}

int FChmod(int fd, unsigned perms) {
    return Retry([&] { return ::fchmod(fd, mode_t(perms)); });
}

int FChown(int fd, uint32_t uid, uint32_t gid) {
    return Retry([&] { return ::fchown(fd, uid_t(uid), gid_t(gid)); });
}

// Syncing a file does not by itself secure its name; syncing the folder does that for entries
// created, renamed or removed in it.
int SyncFolder(const std::string& path) {
    int fd = -1;
    if (int err =
            Retry([&] { return fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }))
        return err;
    // The sync's error is the one reported; the result of Close is dropped.
    int err = Retry([&] { return ::fsync(fd); });
    Close(fd);
    return err;
}

int Close(int fd) {
    // close(2) must not be retried on EINTR: the descriptor is gone either way.
    if (::close(fd) == 0 || errno == EINTR)
        return 0;
    return errno;
}

// One read, not a loop: got may be less than n before the end of the file, and 0 with no error
// means the end. The descriptor's own offset stays where it was.
int PRead(int fd, void* buf, size_t n, uint64_t off, size_t& got) {
    ssize_t r = 0;
    int err = Retry([&] { return r = ::pread(fd, buf, n, off_t(off)); });
    got = err ? 0 : size_t(r);
    return err;
}

// Success may still mean a partial write, so the caller has to compare put with n and continue at
// off + put.
int PWrite(int fd, const void* buf, size_t n, uint64_t off, size_t& put) {
    ssize_t r = 0;
    int err = Retry([&] { return r = ::pwrite(fd, buf, n, off_t(off)); });
    put = err ? 0 : size_t(r);
    return err;
}

// info is filled only on success; after an error it keeps what the caller had in it. The other
// status calls do the same.
int FStat(int fd, FileInfo& info) {
    struct stat st;
    int err = Retry([&] { return ::fstat(fd, &st); });
    if (!err)
        FromStat(st, info);
    return err;
}

int FTruncate(int fd, uint64_t length) {
    return Retry([&] { return ::ftruncate(fd, off_t(length)); });
}

int Stat(const std::string& path, FileInfo& info) {
    struct stat st;
    int err = Retry([&] { return ::stat(path.c_str(), &st); });
    if (!err)
        FromStat(st, info);
    return err;
}

// Describes a symbolic link itself, so isLink can be true here; Stat follows the link and reports
// its target.
int LStat(const std::string& path, FileInfo& info) {
    struct stat st;
    int err = Retry([&] { return ::lstat(path.c_str(), &st); });
    if (!err)
        FromStat(st, info);
    return err;
}

// AT_EACCESS asks for the effective user and group, the ones a later open is judged by; without it
// the real ones would be checked.
int AccessWrite(const std::string& path) {
    return Retry([&] { return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); });
}

// The kernel checks and renames in one step, so a file that appears at the new name just before
// gives EEXIST and is not overwritten.
int RenameNoReplace(const std::string& from, const std::string& to) {
    return Retry([&] {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    });
}

// Replaces an existing target in one step. When both names are already hard links to the same
// file, it succeeds and leaves both in place.
int Rename(const std::string& from, const std::string& to) {
    return Retry([&] { return ::rename(from.c_str(), to.c_str()); });
}

int Link(const std::string& from, const std::string& to) {
    return Retry([&] { return ::link(from.c_str(), to.c_str()); });
}

int Unlink(const std::string& path) {
    return Retry([&] { return ::unlink(path.c_str()); });
}

// Given a null buffer, realpath allocates the result, which must be freed here. It signals failure
// by a null pointer, so Retry does not fit.
int RealPath(const std::string& path, std::string& out) {
    char* p = ::realpath(path.c_str(), nullptr);
    if (!p)
        return errno;
    out = p;
    ::free(p);
    return 0;
}

int OpenFolder(const std::string& path, int& fd) {
    return Retry([&] { return fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

int StatAt(int dirfd, const std::string& name, bool follow, FileInfo& info) {
    struct stat st;
    int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    int err = Retry([&] { return ::fstatat(dirfd, name.c_str(), &st, flags); });
    if (!err)
        FromStat(st, info);
    return err;
}

int AccessWriteAt(int dirfd, const std::string& name) {
    return Retry([&] { return ::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS); });
}

int ReadLinkAt(int dirfd, const std::string& name, std::string& out) {
    char buf[4096];
    ssize_t n = 0;
    if (int err = Retry([&] { return n = ::readlinkat(dirfd, name.c_str(), buf, sizeof buf); }))
        return err;
    // readlinkat cuts a long target without an error and adds no terminating zero. A full buffer
    // may thus be a cut one and is refused: 4095 bytes pass, 4096 do not.
    if (size_t(n) == sizeof buf)
        return ENAMETOOLONG;
    out.assign(buf, size_t(n));
    return 0;
}

// The file has no name and disappears when its last descriptor closes, unless LinkOpenFileAt names
// it first. Leaving out O_EXCL is what permits that later link.
int CreateUnnamedIn(int dirfd, int& fd, unsigned mode) {
    return Retry(
        [&] { return fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_t(mode)); });
}

int CreateNewAt(int dirfd, const std::string& name, int& fd, unsigned mode) {
    return Retry([&] {
        return fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             mode_t(mode));
    });
}

int LinkOpenFileAt(int fd, int dirfd, const std::string& name) {
    // linkat's AT_EMPTY_PATH needs a capability; the descriptor's /proc entry does not.
    char szProc[40];
    std::snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", fd);
    // AT_SYMLINK_FOLLOW goes through the /proc link to the open file; without it the call would
    // try to link the /proc entry itself. An existing name gives EEXIST.
    return Retry(
        [&] { return ::linkat(AT_FDCWD, szProc, dirfd, name.c_str(), AT_SYMLINK_FOLLOW); });
}

int LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return Retry([&] { return ::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0); });
}

int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return Retry([&] { return ::renameat(fromDir, from.c_str(), toDir, to.c_str()); });
}

int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    return Retry(
        [&] { return ::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE); });
}

// With flags 0 a folder is refused, and a symbolic link is removed rather than its target.
int UnlinkAt(int dirfd, const std::string& name) {
    return Retry([&] { return ::unlinkat(dirfd, name.c_str(), 0); });
}

struct Dir::Impl {
    DIR* pDir = nullptr;
};

Dir::Dir() : m_pImpl(std::make_unique<Impl>()) {}

Dir::~Dir() {
    if (m_pImpl->pDir)
        ::closedir(m_pImpl->pDir);
}

// Reusable: an earlier folder is closed first. After a failure pDir is null, and the other members
// then return EBADF.
int Dir::Open(const std::string& path) {
    if (m_pImpl->pDir) {
        ::closedir(m_pImpl->pDir);
        m_pImpl->pDir = nullptr;
    }
    for (;;) {
        m_pImpl->pDir = ::opendir(path.c_str());
        if (m_pImpl->pDir)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

int Dir::Next(std::string& name, bool& atEnd) {
    atEnd = false;
    if (!m_pImpl->pDir)
        return EBADF;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it
    // must be cleared first.
    errno = 0;
    struct dirent* pEntry = ::readdir(m_pImpl->pDir);
    if (!pEntry) {
        if (errno)
            return errno;
        atEnd = true;
        return 0;
    }
    name = pEntry->d_name;
    return 0;
}

// Looks the name up in the open folder itself, so the answer stays right even if the folder's path
// has been renamed since Open.
int Dir::StatAt(const std::string& name, bool follow, FileInfo& info) {
    if (!m_pImpl->pDir)
        return EBADF;
    struct stat st;
    int fd = ::dirfd(m_pImpl->pDir);
    int err =
        Retry([&] { return ::fstatat(fd, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW); });
    if (!err)
        FromStat(st, info);
    return err;
}

int Dir::AccessWriteAt(const std::string& name) {
    if (!m_pImpl->pDir)
        return EBADF;
    int fd = ::dirfd(m_pImpl->pDir);
    return Retry([&] { return ::faccessat(fd, name.c_str(), W_OK, AT_EACCESS); });
}

int Dir::StatSelf(FileInfo& info) {
    if (!m_pImpl->pDir)
        return EBADF;
    struct stat st;
    int fd = ::dirfd(m_pImpl->pDir);
    int err = Retry([&] { return ::fstat(fd, &st); });
    if (!err)
        FromStat(st, info);
    return err;
}

// Asks about the mount that holds the open folder; readOnly is left alone on failure.
int Dir::ReadOnlyMount(bool& readOnly) {
    if (!m_pImpl->pDir)
        return EBADF;
    struct statvfs vfs;
    int fd = ::dirfd(m_pImpl->pDir);
    int err = Retry([&] { return ::fstatvfs(fd, &vfs); });
    if (!err)
        readOnly = (vfs.f_flag & ST_RDONLY) != 0;
    return err;
}

int ProcessIds(uint32_t& euid, uint32_t& egid, std::vector<uint32_t>& groups) {
    euid = uint32_t(::geteuid());
    egid = uint32_t(::getegid());
    // The count may grow between the two calls; ask again until it fits.
    for (;;) {
        int n = ::getgroups(0, nullptr);
        if (n < 0)
            return errno;
        // One slot more than the count, because a size of 0 would make getgroups return the count
        // again instead of filling the list. With 3 groups there are 4 slots; if there are 5 by
        // then, the call gives EINVAL and the loop starts over.
        std::vector<gid_t> list(size_t(n) + 1);
        int got = ::getgroups(int(list.size()), list.data());
        if (got < 0) {
            if (errno == EINVAL)
                continue;
            return errno;
        }
        groups.assign(list.begin(), list.begin() + got);
        return 0;
    }
}

} // namespace orlemo::sys
