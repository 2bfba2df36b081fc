// The layer's thin wrappers over POSIX calls; only the Posix*.cpp files call the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Each wrapper makes one system call (retrying EINTR) and returns 0 or the errno value; results
// come back through out-parameters. Turning errno into the platform's errors is the callers'
// business, at the layer's boundary. All may be called from any thread.
namespace orlemo::sys {

struct FileInfo {
    uint64_t dev = 0;
    uint64_t ino = 0;
    bool isDir = false;
    bool isLink = false; // only from LStat / StatAt without following
    bool isRegular = false;
    unsigned perms = 0; // the permission bits (st_mode & 07777)
    uint64_t nlink = 0; // hard links
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint64_t size = 0;
    long mtimeNs = 0; // the nanoseconds of mtime
    time_t mtime = 0;
    time_t atime = 0;
    time_t ctime = 0;
};

enum class Access { read, write, readWrite };

// open(2) with O_CLOEXEC | O_NONBLOCK; create adds O_CREAT (mode 0666 before the umask), never
// O_TRUNC. O_NONBLOCK: the open never waits (a FIFO without a writer opens for reading at once;
// for writing it fails with ENXIO); reads and writes of a regular file behave as without it.
int Open(const std::string& path, Access access, bool create, int& fd);
// open(2) for writing with O_CREAT | O_EXCL | O_CLOEXEC, mode (0666 by default) before the
// umask: EEXIST when the name is taken by anything, a dangling symbolic link included.
int CreateNew(const std::string& path, int& fd, unsigned mode = 0666);
// fcntl(2) F_DUPFD_CLOEXEC: a second descriptor of the same open file.
int Dup(int fd, int& out);
int Close(int fd);
int FSync(int fd);
// sync_file_range(2) with SYNC_FILE_RANGE_WRITE over length bytes from offset (length 0: to the
// end of the file): starts writing the range's dirty pages to the disk and returns without
// waiting for them, so that a later FSync has less to do.
int StartWriteback(int fd, uint64_t offset, uint64_t length);
int FChmod(int fd, unsigned perms);
int FChown(int fd, uint32_t uid, uint32_t gid);
// fsync(2) of the folder at path (opened read-only for it, then closed), so that the names it
// holds are on disk.
int SyncFolder(const std::string& path);
// pread(2)/pwrite(2) once; got/put is what the call moved (0 from PRead at the end).
int PRead(int fd, void* buf, size_t n, uint64_t off, size_t& got);
int PWrite(int fd, const void* buf, size_t n, uint64_t off, size_t& put);
int FStat(int fd, FileInfo& info);
int FTruncate(int fd, uint64_t length);
// stat(2) follows links; lstat(2) does not.
int Stat(const std::string& path, FileInfo& info);
int LStat(const std::string& path, FileInfo& info);
// faccessat(2) with W_OK for the effective user: 0 when the user may write.
int AccessWrite(const std::string& path);
// renameat2(2) with RENAME_NOREPLACE.
int RenameNoReplace(const std::string& from, const std::string& to);
int Rename(const std::string& from, const std::string& to);
int Link(const std::string& from, const std::string& to);
int Unlink(const std::string& path);
// realpath(3): the absolute path without symbolic links, "." or "..".
int RealPath(const std::string& path, std::string& out);

// Calls on a folder held open by descriptor, so that a folder renamed or swapped for a link
// after it was opened never redirects them; every name is one component in that folder.
//
// open(2) of path as a folder with O_RDONLY | O_DIRECTORY | O_CLOEXEC (links in path are
// followed); ENOTDIR when it is not one.
int OpenFolder(const std::string& path, int& fd);
// fstatat(2) on name in the folder dirfd; follow false: a final link is reported as itself.
int StatAt(int dirfd, const std::string& name, bool follow, FileInfo& info);
// faccessat(2) with W_OK for the effective user on name in dirfd (following a final link).
int AccessWriteAt(int dirfd, const std::string& name);
// readlinkat(2): the text of the link name in dirfd.
int ReadLinkAt(int dirfd, const std::string& name, std::string& out);
// open(2) with O_TMPFILE | O_WRONLY | O_CLOEXEC in the folder dirfd: a file without a name that
// goes away with its last descriptor unless LinkOpenFileAt names it. mode before the umask.
// EOPNOTSUPP (or EISDIR on old kernels) where the file system cannot make one.
int CreateUnnamedIn(int dirfd, int& fd, unsigned mode);
// openat(2) for writing with O_CREAT | O_EXCL | O_CLOEXEC: EEXIST when name is taken by
// anything, a dangling link included.
int CreateNewAt(int dirfd, const std::string& name, int& fd, unsigned mode);
// linkat(2) of the open file fd through /proc/self/fd as name in dirfd. Never replaces
// anything: EEXIST when name is taken.
int LinkOpenFileAt(int fd, int dirfd, const std::string& name);
// linkat(2) of from (not following a link) as to; EEXIST when to is taken.
int LinkAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// renameat(2): to is replaced in one step when it exists.
int RenameAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// renameat2(2) with RENAME_NOREPLACE: EEXIST when to is taken; EINVAL where the file system
// cannot.
int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// unlinkat(2) of a name that is not a folder.
int UnlinkAt(int dirfd, const std::string& name);

// An open directory stream (opendir(3)); closed by the destructor.
class Dir {
public:
    Dir();
    ~Dir();
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;

    int Open(const std::string& path);
    // readdir(3): the next name, "." and ".." included; atEnd set after the last.
    int Next(std::string& name, bool& atEnd);
    // fstatat(2) on a name in this directory, following links when follow is set.
    int StatAt(const std::string& name, bool follow, FileInfo& info);
    // faccessat(2) W_OK for the effective user on a name in this directory.
    int AccessWriteAt(const std::string& name);
    // fstat(2) on the directory itself.
    int StatSelf(FileInfo& info);
    // fstatvfs(2) on the directory: readOnly when its file system is mounted read-only.
    int ReadOnlyMount(bool& readOnly);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// A code-page converter (iconv_open(3)); closed by the destructor. One thread at a time.
class Converter {
public:
    Converter();
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open(3) from the code page named from to the one named to (iconv's names).
    int Open(const char* to, const char* from);
    // iconv(3) once: converts from [*ppIn, *ppIn + *pnIn) into [*ppOut, *ppOut + *pnOut),
    // advancing all four past what it did. 0 when all the input converted; E2BIG when the output
    // is full, EILSEQ at a sequence that does not convert, EINVAL at a sequence cut short.
    int Convert(char** ppIn, size_t* pnIn, char** ppOut, size_t* pnOut);
    // iconv(3) back to the initial shift state.
    void Reset();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// The effective user and group and the supplementary groups: geteuid(2), getegid(2),
// getgroups(2).
int ProcessIds(uint32_t& euid, uint32_t& egid, std::vector<uint32_t>& groups);

// getenv(3); null when unset.
const char* GetEnv(const char* name);
// The effective user's login name and home folder from the password database.
int UserInfo(std::string& name, std::string& home);

// time(2).
time_t Now();
// localtime_r(3); EOVERFLOW when t cannot be expressed.
int LocalTime(time_t t, struct tm& out);
// mktime(3) on a local time (tm_isdst as given); EOVERFLOW when it cannot be expressed.
int MakeTime(struct tm& in, time_t& out);
// futimens(2) on an open file: the last-write time becomes mtime (whole seconds); the access
// time stays as it is.
int SetModifiedTime(int fd, time_t mtime);
// strftime_l(3) in the "C" locale into buf (size n); the length written, 0 when it did not fit.
size_t StrftimeC(char* buf, size_t n, const char* format, const struct tm& tm);

// Anonymous private memory for one large buffer: mmap(2) of n bytes (n > 0) rounded up to whole
// pages; from HUGE_PAGE_SIZE up it starts at a multiple of HUGE_PAGE_SIZE and its whole huge
// pages are offered the kernel's transparent huge pages (madvise(2) MADV_HUGEPAGE, whose refusal
// changes nothing but the page size), the rest staying on small pages. p is the start. Pages
// come zeroed on first touch. UnmapLarge takes the same n back.
constexpr size_t HUGE_PAGE_SIZE = size_t(2) << 20;
int MapLarge(size_t n, void*& p);
int UnmapLarge(void* p, size_t n);

} // namespace orlemo::sys
