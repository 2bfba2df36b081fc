#include "platform/core/TempFileBeside.h"

#include "platform/core/Drives.h"
#include "platform/core/Exception.h"
#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <random>

using namespace orlemo;

namespace {

// The live temporary files by host path, with their descriptors. An entry leaves when its file
// is committed or removed, under the lock.
struct LiveFiles {
    std::mutex mutex;
    std::map<std::string, int> files;
};

LiveFiles& Live() {
    static LiveFiles live;
    return live;
}

std::string HostFolderOf(const std::string& host) {
    size_t at = host.rfind('/');
    return at == 0 ? "/" : host.substr(0, at);
}

// The folder part of a full DOS path, with its trailing backslash ("C:\data\" for
// "C:\data\x.zg", "C:\" for "C:\x.zg").
std::string DosFolderOf(const std::string& fullDos) {
    return fullDos.substr(0, fullDos.rfind('\\') + 1);
}

[[noreturn]] void Refuse(LONG lOsError, LPCTSTR lpszTarget) {
    AfxThrowFileException(CFileException::accessDenied, lOsError, lpszTarget);
}

// Refuses a target that exists and may not be replaced by a rename: anything but a regular file,
// a file the user may not write, a file with other hard links.
void CheckReplaceable(const sys::FileInfo& info, const std::string& host, LPCTSTR lpszTarget) {
    if (info.isDir)
        Refuse(EISDIR, lpszTarget);
    if (!info.isRegular)
        Refuse(EACCES, lpszTarget);
    if (sys::AccessWrite(host) != 0)
        Refuse(EACCES, lpszTarget);
    if (info.nlink > 1)
        Refuse(EMLINK, lpszTarget);
}

// Creates ".orlemo-" and six letters or digits in dosFolder (ending in a backslash) with mode;
// returns its DOS path, with its host path and descriptor.
CString CreateUnique(const std::string& dosFolder, unsigned mode, LPCTSTR lpszTarget,
                     std::string& host, int& fd) {
    static std::atomic<unsigned> s_nCounter{0};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device rng;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long value = rng() ^ (s_nCounter.fetch_add(1) * 2654435761u);
        std::string dosName = dosFolder + ".orlemo-";
        for (int i = 0; i < 6; ++i, value /= 36)
            dosName += kDigits[value % 36];
        if (!drives::ToHost(dosName.c_str(), host))
            AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
        int err = sys::CreateNew(host, fd, mode);
        if (err == 0)
            return CString(dosName.c_str());
        if (err != EEXIST)
            CFileException::ThrowOsError(err, lpszTarget);
    }
    CFileException::ThrowOsError(EEXIST, lpszTarget);
}

} // namespace

CTempFileBeside::CTempFileBeside(LPCTSTR lpszTarget) : m_strTarget(lpszTarget) {
    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpszTarget, host, fullDos))
        AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);

    std::string dosFolder = DosFolderOf(fullDos);
    m_destHost = host;
    sys::FileInfo info;
    bool bExists = false;
    if (int err = sys::LStat(host, info)) {
        if (err != ENOENT)
            CFileException::ThrowOsError(err, lpszTarget);
    } else {
        bExists = true;
        if (info.isLink) {
            // The file the link leads to is replaced, in its own folder; the link stays.
            std::string real;
            if (sys::Stat(host, info) != 0 || sys::RealPath(host, real) != 0)
                Refuse(ENOENT, lpszTarget);
            std::string realFolderDos = drives::ToDos(HostFolderOf(real));
            if (realFolderDos.empty())
                AfxThrowFileException(CFileException::badPath, ENOENT, lpszTarget);
            if (realFolderDos.back() != '\\')
                realFolderDos += '\\';
            dosFolder = realFolderDos;
            m_destHost = real;
        }
        CheckReplaceable(info, m_destHost, lpszTarget);
    }

    // A replacement is private to the owner until it has the replaced file's bits.
    m_strTempPath = CreateUnique(dosFolder, bExists ? 0600 : 0666, lpszTarget, m_tempHost, m_fd);
    if (bExists) {
        // Only root may give a file away; others keep their own, as a new file would be.
        sys::FChown(m_fd, info.uid, info.gid);
        sys::FChmod(m_fd, info.perms & 01777);
    }
    LiveFiles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.files[m_tempHost] = m_fd;
}

CTempFileBeside::~CTempFileBeside() {
    LiveFiles& live = Live();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        auto it = live.files.find(m_tempHost);
        if (it != live.files.end() && it->second == m_fd) {
            live.files.erase(it);
            if (!m_bCommitted)
                sys::Unlink(m_tempHost);
        }
    }
    if (m_fd >= 0)
        sys::Close(m_fd);
}

void CTempFileBeside::NoteWritten(UINT nBytes) {
    constexpr ULONGLONG kWritebackBytes = 8u << 20;
    m_ullUnsynced += nBytes;
    if (m_ullUnsynced >= kWritebackBytes) {
        sys::StartWriteback(m_fd);
        m_ullUnsynced = 0;
    }
}

void CTempFileBeside::Commit() {
    if (int err = sys::FSync(m_fd))
        CFileException::ThrowOsError(err, m_strTarget);
    LiveFiles& live = Live();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        auto it = live.files.find(m_tempHost);
        if (it == live.files.end() || it->second != m_fd)
            AfxThrowFileException(CFileException::fileNotFound, ENOENT, m_strTarget);
        // The name must still be the file this object made: it is renamed by name.
        sys::FileInfo mine, named;
        if (sys::FStat(m_fd, mine) != 0 || sys::LStat(m_tempHost, named) != 0 ||
            mine.dev != named.dev || mine.ino != named.ino)
            AfxThrowFileException(CFileException::fileNotFound, ENOENT, m_strTarget);
        // What took the target's place meanwhile is checked again, as it would be replaced.
        sys::FileInfo info;
        if (sys::LStat(m_destHost, info) == 0)
            CheckReplaceable(info, m_destHost, m_strTarget);
        if (int err = sys::Rename(m_tempHost, m_destHost))
            CFileException::ThrowOsError(err, m_strTarget);
        live.files.erase(it);
        m_bCommitted = true;
    }
    if (int err = sys::SyncFolder(HostFolderOf(m_destHost)))
        CFileException::ThrowOsError(err, m_strTarget);
}

void RemoveAllTempFiles() {
    LiveFiles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (const auto& file : live.files)
        sys::Unlink(file.first);
    live.files.clear();
}

namespace orlemo::tempfile {

bool DupLive(const std::string& host, int& fd) {
    LiveFiles& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    auto it = live.files.find(host);
    return it != live.files.end() && sys::Dup(it->second, fd) == 0;
}

} // namespace orlemo::tempfile
