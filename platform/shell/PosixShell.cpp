// The POSIX side of the shell: the kind of an entry, the folder walk of a deletion, and process
// start. What the layer wraps (stat, lstat, close) goes through its sys:: wrappers; the walk
// calls the *at(2) functions on the folders it holds open.
#include "platform/shell/PosixShell.h"

#include "platform/core/PosixSys.h"
#include "platform/core/Thread.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orlemo::shell::posix {

namespace {

int RemoveAt(int dirfd, const char* name);

// Empties the folder open as fd, then removes name, its entry in dirfd. Takes fd. Returns 0 or
// the first errno.
int RemoveFolderAt(int dirfd, const char* name, int fd) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int err = errno;
        sys::Close(fd);
        return err;
    }
    // Read the names first: removing entries while reading the folder may skip some.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        names.emplace_back(entry->d_name);
    }
    int first = 0;
    for (const std::string& child : names) {
        const int err = RemoveAt(fd, child.c_str());
        if (err && !first)
            first = err;
    }
    closedir(dir);
    if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0 && !first)
        first = errno;
    return first;
}

// Removes name inside the folder open as dirfd. Returns 0 or the first errno.
int RemoveAt(int dirfd, const char* name) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    return RemoveFolderAt(dirfd, name, fd);
}

// Removes name inside the folder open as dirfd while it is of kind expected. Returns 0,
// kKindChanged or the first errno.
int RemoveListedAt(int dirfd, const char* name, EntryKind expected) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // As a listing shows it: a link to a folder is a folder, any other link a file.
    EntryKind kind = S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
    struct stat target;
    if (S_ISLNK(st.st_mode) && fstatat(dirfd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
        kind = EntryKind::Folder;
    if (kind != expected)
        return kKindChanged;
    if (!S_ISDIR(st.st_mode)) {
        // Never a folder: one that took the name since is left alone.
        if (unlinkat(dirfd, name, 0) == 0)
            return 0;
        return errno == EISDIR ? kKindChanged : errno;
    }
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOTDIR || errno == ELOOP ? kKindChanged : errno;
    // The folder opened must be the one looked at, not another moved to its name meanwhile.
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        sys::Close(fd);
        return kKindChanged;
    }
    return RemoveFolderAt(dirfd, name, fd);
}

// Opens the folder that holds host's last component, which it puts in name. Returns the
// descriptor, or -1 with err set (EINVAL for a root, "." or "..").
int OpenParent(const std::string& host, std::string& name, int& err) {
    std::string path = host;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    err = EINVAL;
    if (slash == std::string::npos || path == "/")
        return -1;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return -1;
    const int dirfd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    err = dirfd < 0 ? errno : 0;
    return dirfd;
}

} // namespace

EntryKind Kind(const std::string& host) {
    sys::FileInfo info;
    if (sys::Stat(host, info) == 0)
        return info.isDir ? EntryKind::Folder : EntryKind::File;
    if (sys::LStat(host, info) == 0)
        return EntryKind::File;
    return EntryKind::Missing;
}

int RemoveTree(const std::string& host) {
    std::string name;
    int err = 0;
    const int dirfd = OpenParent(host, name, err);
    if (dirfd < 0)
        return err;
    err = RemoveAt(dirfd, name.c_str());
    sys::Close(dirfd);
    return err;
}

int RemoveListed(const std::string& host, EntryKind expected) {
    std::string name;
    int err = 0;
    const int dirfd = OpenParent(host, name, err);
    if (dirfd < 0)
        return err;
    err = RemoveListedAt(dirfd, name.c_str(), expected);
    sys::Close(dirfd);
    return err;
}

namespace {

// What the reaping thread of a started program needs; the thread owns it.
struct ChildWatch {
    pid_t pid;
    std::function<void(int)> onExit;
};

UINT ReapChild(LPVOID pParam) {
    std::unique_ptr<ChildWatch> pWatch(static_cast<ChildWatch*>(pParam));
    int status = 0;
    int rc = 0;
    while ((rc = waitpid(pWatch->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (pWatch->onExit)
        pWatch->onExit(rc == pWatch->pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}

} // namespace

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd,
                   std::function<void(int)> onExit) {
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // The program runs whether or not a thread can wait for it. Under a limit on threads none
    // does: the ended program then stays unreaped until this process ends, and onExit is not
    // called, which costs only the message about a program that found nothing to open with.
    auto pWatch = std::make_unique<ChildWatch>(ChildWatch{pid, std::move(onExit)});
    if (AfxBeginThread(ReapChild, pWatch.get()) != nullptr)
        pWatch.release();
    return true;
}

} // namespace orlemo::shell::posix
