#include "platform/core/TempFileBeside.h"

#include "platform/core/Drives.h"
#include "platform/core/Exception.h"
#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace orlemo;

namespace {

// The objects whose file is neither committed nor removed. The lock is held only to add, take
// and mark entries, never across a call into the file system, so RemoveAllTempFiles never waits
// for a worker that is stuck in one.
struct LiveFiles {
    std::mutex mutex;
    std::set<CTempFileBeside*> files;
};

// Never destroyed: the deadline of a termination signal may take the files while the program's
// static objects are being destroyed.
LiveFiles& Live() {
    static LiveFiles* const s_pLive = new LiveFiles;
    return *s_pLive;
}

std::atomic<bool> s_bUseUnnamed{true};

constexpr unsigned kSticky = 01000;
constexpr unsigned kOthersWrite = 0002;

void SplitHost(const std::string& host, std::string& folder, std::string& name) {
    size_t at = host.rfind('/');
    folder = at == 0 ? "/" : host.substr(0, at);
    name = host.substr(at + 1);
}

[[noreturn]] void Refuse(LONG lOsError, LPCTSTR lpszTarget) {
    AfxThrowFileException(CFileException::accessDenied, lOsError, lpszTarget);
}

// Refuses a target that exists and may not be replaced by a rename: anything but a regular file,
// a file the user may not write, a file with other hard links.
void CheckReplaceable(const sys::FileInfo& info, int dirfd, const std::string& name,
                      LPCTSTR lpszTarget) {
    if (info.isDir)
        Refuse(EISDIR, lpszTarget);
    if (!info.isRegular)
        Refuse(EACCES, lpszTarget);
    if (sys::AccessWriteAt(dirfd, name) != 0)
        Refuse(EACCES, lpszTarget);
    if (info.nlink > 1)
        Refuse(EMLINK, lpszTarget);
}

// A link planted in a shared sticky folder (/tmp) by a third user is not followed, whatever
// the kernel's protected_symlinks says: it could lead to any file the user may write.
bool IsForeignLinkInStickyFolder(int dirfd, const sys::FileInfo& link) {
    sys::FileInfo folder;
    if (sys::FStat(dirfd, folder) != 0)
        return true;
    if ((folder.perms & kSticky) == 0 || (folder.perms & kOthersWrite) == 0)
        return false;
    uint32_t euid = 0, egid = 0;
    std::vector<uint32_t> groups;
    sys::ProcessIds(euid, egid, groups);
    return link.uid != folder.uid && link.uid != euid;
}

std::string ProcPath(int fd, const std::string& name) {
    return "/proc/self/fd/" + std::to_string(fd) + (name.empty() ? "" : "/" + name);
}

// A hidden name not yet taken in dirfd, made by make(name), which returns 0 or an errno value;
// EEXIST tries another name.
int WithHiddenName(int dirfd, std::string& name, int (*make)(int, const std::string&, void*),
                   void* context) {
    static std::atomic<unsigned> s_nCounter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rng;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long value = rng() ^ (s_nCounter.fetch_add(1) * 2654435761u);
        name = ".orlemo-";
        for (int i = 0; i < 6; ++i, value /= 36)
            name += kDigits[value % 36];
        int err = make(dirfd, name, context);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

// The name still holds the file of fd: what a removal or a rename by that name acts on.
bool NameHoldsFile(int dirfd, const std::string& name, int fd) {
    sys::FileInfo mine, named;
    return sys::FStat(fd, mine) == 0 && sys::StatAt(dirfd, name, false, named) == 0 &&
           mine.dev == named.dev && mine.ino == named.ino;
}

// Removes hidden names on a thread of its own, so that a file system that does not answer
// holds that thread and not the caller, which waits at most kRemoveTempWaitMs.
struct HiddenName {
    int dirfd; // a descriptor of its own
    std::string name;
    uint64_t dev, ino;
};

void RemoveHiddenNames(std::vector<HiddenName> names) {
    for (HiddenName& hidden : names) {
        sys::FileInfo named;
        if (sys::StatAt(hidden.dirfd, hidden.name, false, named) == 0 && named.dev == hidden.dev &&
            named.ino == hidden.ino)
            sys::UnlinkAt(hidden.dirfd, hidden.name);
        sys::Close(hidden.dirfd);
    }
}

} // namespace

CTempFileBeside::CTempFileBeside(LPCTSTR lpszTarget) : m_strTarget(lpszTarget) {
    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpszTarget, host, fullDos))
        AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
    try {
        OpenDestination(host);
        CreateFile();
    } catch (...) {
        CloseDescriptors();
        throw;
    }
    LiveFiles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.files.insert(this);
}

void CTempFileBeside::OpenDestination(const std::string& host) {
    std::string folder;
    SplitHost(host, folder, m_strName);
    if (m_strName.empty() || m_strName == "." || m_strName == "..")
        AfxThrowFileException(CFileException::badPath, ENOENT, m_strTarget);
    if (int err = sys::OpenFolder(folder, m_nFolderFd))
        CFileException::ThrowOsError(err, m_strTarget);
    m_strDestName = m_strName;

    sys::FileInfo info;
    if (int err = sys::StatAt(m_nFolderFd, m_strName, false, info)) {
        if (err != ENOENT)
            CFileException::ThrowOsError(err, m_strTarget);
    } else {
        m_bReplace = true;
        if (info.isLink) {
            if (IsForeignLinkInStickyFolder(m_nFolderFd, info))
                Refuse(EACCES, m_strTarget);
            m_bLink = true;
            if (sys::ReadLinkAt(m_nFolderFd, m_strName, m_strLinkText) != 0)
                Refuse(ENOENT, m_strTarget);
            // The file the link leads to is replaced, in its own folder; the link stays.
            std::string real, realFolder;
            sys::FileInfo led;
            if (sys::StatAt(m_nFolderFd, m_strName, true, led) != 0 ||
                sys::RealPath(ProcPath(m_nFolderFd, m_strName), real) != 0)
                Refuse(ENOENT, m_strTarget);
            SplitHost(real, realFolder, m_strDestName);
            if (drives::ToDos(realFolder).empty())
                AfxThrowFileException(CFileException::badPath, ENOENT, m_strTarget);
            if (int err = sys::OpenFolder(realFolder, m_nDestFolderFd))
                CFileException::ThrowOsError(err, m_strTarget);
            // The folder opened must hold the very file the link led to.
            if (sys::StatAt(m_nDestFolderFd, m_strDestName, false, info) != 0 ||
                info.dev != led.dev || info.ino != led.ino)
                Refuse(ENOENT, m_strTarget);
        }
        CheckReplaceable(info, DestFolder(), m_strDestName, m_strTarget);
    }

    sys::FileInfo destFolder;
    if (int err = sys::FStat(DestFolder(), destFolder))
        CFileException::ThrowOsError(err, m_strTarget);
    m_strKey =
        std::to_string(destFolder.dev) + ":" + std::to_string(destFolder.ino) + "/" + m_strDestName;

    m_nDestUid = info.uid;
    m_nDestGid = info.gid;
    m_nDestPerms = info.perms;
}

void CTempFileBeside::CreateFile() {
    // A replacement is private to the owner until it has the replaced file's bits.
    unsigned mode = m_bReplace ? 0600 : 0666;
    if (s_bUseUnnamed.load()) {
        int err = sys::CreateUnnamedIn(DestFolder(), m_fd, mode);
        if (err == 0) {
            // Naming it later goes through /proc; without it the file is made with a name.
            sys::FileInfo mine, proc;
            if (sys::FStat(m_fd, mine) == 0 && sys::Stat(ProcPath(m_fd, ""), proc) == 0 &&
                mine.dev == proc.dev && mine.ino == proc.ino) {
                TakeReplacedFilesOwner();
                return;
            }
            sys::Close(m_fd);
            m_fd = -1;
        } else if (err != EOPNOTSUPP && err != EISDIR && err != EINVAL) {
            CFileException::ThrowOsError(err, m_strTarget);
        }
    }
    struct Create {
        unsigned mode;
        int fd;
    } create{mode, -1};
    int err = WithHiddenName(
        DestFolder(), m_strHidden,
        [](int dirfd, const std::string& name, void* p) {
            auto* pCreate = static_cast<Create*>(p);
            return sys::CreateNewAt(dirfd, name, pCreate->fd, pCreate->mode);
        },
        &create);
    if (err != 0) {
        m_strHidden.clear();
        CFileException::ThrowOsError(err, m_strTarget);
    }
    m_fd = create.fd;
    TakeReplacedFilesOwner();
}

void CTempFileBeside::TakeReplacedFilesOwner() {
    if (!m_bReplace)
        return;
    // Only root may give a file away; others keep their own, as a new file would be.
    sys::FChown(m_fd, m_nDestUid, m_nDestGid);
    sys::FChmod(m_fd, m_nDestPerms & 01777);
}

CTempFileBeside::~CTempFileBeside() {
    LiveFiles& live = Live();
    bool bMine;
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        live.files.erase(this);
        // RemoveAllTempFiles removed the name of an abandoned file itself.
        bMine = m_nState != committed && m_nState != abandoned;
    }
    if (bMine && !m_strHidden.empty() && NameHoldsFile(DestFolder(), m_strHidden, m_fd))
        sys::UnlinkAt(DestFolder(), m_strHidden);
    CloseDescriptors();
}

void CTempFileBeside::CloseDescriptors() {
    for (int* pFd : {&m_fd, &m_nDestFolderFd, &m_nFolderFd}) {
        if (*pFd >= 0)
            sys::Close(*pFd);
        *pFd = -1;
    }
}

int CTempFileBeside::DuplicateHandle() const {
    int fd = -1;
    if (int err = sys::Dup(m_fd, fd))
        CFileException::ThrowOsError(err, m_strTarget);
    return fd;
}

void CTempFileBeside::NoteWritten(UINT nBytes) {
    constexpr ULONGLONG kWritebackBytes = 8u << 20;
    m_ullUnsynced += nBytes;
    if (m_ullUnsynced < kWritebackBytes)
        return;
    m_ullUnsynced = 0;
    // The range runs to the end the kernel has now: bytes a writer still buffers come after it,
    // and so does the next range. A writer that went back (the archive's header patch) leaves
    // its pages to Commit's sync.
    sys::FileInfo info;
    if (sys::FStat(m_fd, info) != 0 || info.size <= m_ullWritebackFrom)
        return;
    sys::StartWriteback(m_fd, m_ullWritebackFrom, info.size - m_ullWritebackFrom);
    m_ullWritebackFrom = info.size;
}

BOOL CTempFileBeside::Commit() {
    if (int err = sys::FSync(m_fd))
        CFileException::ThrowOsError(err, m_strTarget);
    int nExpected = live;
    if (!m_nState.compare_exchange_strong(nExpected, committing))
        AfxThrowFileException(CFileException::fileNotFound, ENOENT, m_strTarget);
    try {
        if (!m_strHidden.empty() && !NameHoldsFile(DestFolder(), m_strHidden, m_fd))
            AfxThrowFileException(CFileException::fileNotFound, ENOENT, m_strTarget);
        sys::FileInfo info;
        // A confirmed target that is gone meanwhile leaves nothing to replace.
        bool bReplace = m_bReplace && sys::StatAt(m_nFolderFd, m_strName, false, info) != ENOENT;
        if (!bReplace) {
            if (!NameNew()) {
                m_nState = live;
                return FALSE;
            }
        } else {
            Replace();
        }
    } catch (...) {
        m_nState = live;
        throw;
    }
    m_nState = committed;
    if (int err = sys::FSync(DestFolder()))
        CFileException::ThrowOsError(err, m_strTarget);
    return TRUE;
}

BOOL CTempFileBeside::NameNew() {
    // The file is in DestFolder(): the target's folder, or a confirmed link's that has gone.
    int err;
    if (m_strHidden.empty()) {
        err = sys::LinkOpenFileAt(m_fd, m_nFolderFd, m_strName);
    } else {
        err = sys::RenameNoReplaceAt(DestFolder(), m_strHidden, m_nFolderFd, m_strName);
        if (err == EINVAL) {
            // A file system without no-replace renames still links without replacing.
            err = sys::LinkAt(DestFolder(), m_strHidden, m_nFolderFd, m_strName);
            if (err == 0)
                sys::UnlinkAt(DestFolder(), m_strHidden);
        }
        if (err == EPERM || err == EOPNOTSUPP) {
            // Nor hard links (FAT): the name is checked, then taken by a rename, which leaves
            // only the moment between the two for something to appear there.
            sys::FileInfo info;
            err = sys::StatAt(m_nFolderFd, m_strName, false, info);
            if (err == 0)
                return FALSE;
            if (err == ENOENT)
                err = sys::RenameAt(DestFolder(), m_strHidden, m_nFolderFd, m_strName);
        }
        if (err == 0)
            m_strHidden.clear();
    }
    if (err == EEXIST)
        return FALSE;
    if (err != 0)
        CFileException::ThrowOsError(err, m_strTarget);
    return TRUE;
}

void CTempFileBeside::CheckStillReplaceable() const {
    sys::FileInfo info;
    if (int err = sys::StatAt(m_nFolderFd, m_strName, false, info))
        CFileException::ThrowOsError(err, m_strTarget);
    if (m_bLink) {
        // The link must still be the one confirmed, leading to the same file.
        std::string text;
        sys::FileInfo led;
        if (!info.isLink || sys::ReadLinkAt(m_nFolderFd, m_strName, text) != 0 ||
            text != m_strLinkText || sys::StatAt(m_nFolderFd, m_strName, true, led) != 0 ||
            sys::StatAt(DestFolder(), m_strDestName, false, info) != 0 || info.dev != led.dev ||
            info.ino != led.ino)
            Refuse(EACCES, m_strTarget);
    }
    CheckReplaceable(info, DestFolder(), m_strDestName, m_strTarget);
}

void CTempFileBeside::Replace() {
    CheckStillReplaceable();
    if (m_strHidden.empty()) {
        // rename(2) needs a name to move: the file gets a hidden one just before.
        int fd = m_fd;
        int err = WithHiddenName(
            DestFolder(), m_strHidden,
            [](int dirfd, const std::string& name, void* p) {
                return sys::LinkOpenFileAt(*static_cast<int*>(p), dirfd, name);
            },
            &fd);
        if (err != 0) {
            m_strHidden.clear();
            CFileException::ThrowOsError(err, m_strTarget);
        }
    }
    if (int err = sys::RenameAt(DestFolder(), m_strHidden, DestFolder(), m_strDestName))
        CFileException::ThrowOsError(err, m_strTarget);
    m_strHidden.clear();
}

void RemoveAllTempFiles() {
    std::vector<HiddenName> names;
    {
        LiveFiles& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        for (CTempFileBeside* pFile : live.files) {
            int nExpected = CTempFileBeside::live;
            if (!pFile->m_nState.compare_exchange_strong(nExpected, CTempFileBeside::abandoned))
                continue;
            sys::FileInfo mine;
            int dirfd = -1;
            if (pFile->m_strHidden.empty() || sys::FStat(pFile->m_fd, mine) != 0 ||
                sys::Dup(pFile->DestFolder(), dirfd) != 0)
                continue;
            names.push_back({dirfd, pFile->m_strHidden, mine.dev, mine.ino});
        }
    }
    if (names.empty())
        return;

    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
    };
    auto pDone = std::make_shared<Done>();
    try {
        std::thread([names, pDone]() mutable {
            RemoveHiddenNames(std::move(names));
            std::lock_guard<std::mutex> lock(pDone->mutex);
            pDone->bDone = true;
            pDone->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        RemoveHiddenNames(std::move(names));
        return;
    }
    std::unique_lock<std::mutex> lock(pDone->mutex);
    pDone->cv.wait_for(lock, std::chrono::milliseconds(kRemoveTempWaitMs),
                       [&] { return pDone->bDone; });
}

namespace orlemo::tempfile {

void UseUnnamedFiles(bool bUse) {
    s_bUseUnnamed = bUse;
}

} // namespace orlemo::tempfile
