/*
 * Maps drive letters to host folders and keeps the current directory as a DOS path, then builds
 * the Windows-style directory, attribute and path calls on top. The drive map, its reverse form
 * and the current directory sit in one shared State behind a mutex; Locked fills it from the
 * environment on first use, unless SetMap or ResetToDefault did so before. A DOS path is first
 * resolved against the current directory and then turned into a host path under the same lock,
 * while host paths go back through the reverse map.
 */
#include "platform/core/Drives.h"

#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace orlemo::drives {

namespace {

// The map and the current directory change together, under one lock.
struct State {
    std::mutex mutex;
    bool bLoaded = false;
    std::vector<Drive> map;
    // The map, then each drive again under its folder's real path where that differs, so that a
    // host path that comes back with links resolved (from a file dialog) still finds its drive.
    std::vector<Drive> reverseMap;
    std::string cwd; // full DOS form
};

// Built on the first call, so it is ready even for code that runs during static initialization.
State& TheState() {
    static State state;
    return state;
}

// Drops trailing slashes but keeps the root: "/srv//" becomes "/srv", and "/" stays as it is.
std::string TrimHost(std::string host) {
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    return host;
}

// Every map that reaches State passes through here: letters are upper case and unique, hosts
// absolute and without a trailing slash. Entries that break this are dropped, and the first of two
// with the same letter wins, so {c, "/a/"} followed by {C, "/b"} leaves just {C, "/a"}.
std::vector<Drive> Normalized(const std::vector<Drive>& in) {
    std::vector<Drive> out;
    for (const Drive& d : in) {
        char letter = d.letter;
        if (letter >= 'a' && letter <= 'z')
            letter = char(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z' || d.host.empty() || d.host[0] != '/')
            continue;
        auto same = [&](const Drive& x) { return x.letter == letter; };
        if (std::find_if(out.begin(), out.end(), same) != out.end())
            continue;
        out.push_back({letter, TrimHost(d.host)});
    }
    // ResetCwdLocked relies on this order when it falls back to the first drive.
    std::sort(out.begin(), out.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return out;
}

// "C=/srv/data;D=/mnt/usb"; entries that are not a letter, "=" and an absolute folder are
// ignored.
std::vector<Drive> ParseDriveList(const std::string& text) {
    std::vector<Drive> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos)
            j = text.size();
        std::string item = text.substr(i, j - i);
        i = j + 1;
        // The size test comes first, so an empty item, as between the two semicolons of
        // "C=/a;;D=/b", is never indexed.
        if (item.size() >= 3 && item[1] == '=' && item[2] == '/')
            out.push_back({item[0], item.substr(2)});
    }
    return Normalized(out);
}

// The mount points directly under folder, by name: folders on another device than folder itself
// (an empty folder that a medium left behind is no drive).
std::vector<std::string> MediaUnder(const std::string& folder) {
    std::vector<std::string> out;
    sys::Dir dir;
    sys::FileInfo parent;
    if (dir.Open(folder) != 0 || sys::Stat(folder, parent) != 0)
        return out;
    for (;;) {
        std::string name;
        bool atEnd = false;
        // A read error ends the scan like the end of the folder does, and the mount points found
        // so far are kept.
        if (dir.Next(name, atEnd) != 0 || atEnd)
            break;
        sys::FileInfo info;
        if (name == "." || name == ".." || dir.StatAt(name, true, info) != 0 || !info.isDir ||
            info.dev == parent.dev)
            continue;
        out.push_back(folder + "/" + name);
    }
    // Directory order is arbitrary; sorting gives the same set of media the same drive letters
    // each time.
    std::sort(out.begin(), out.end());
    return out;
}

// ORLEMO_DRIVES replaces the whole default when at least one of its entries is usable. Otherwise C
// is the home folder, Z the host's root, and mounted media take the letters between. HOME and USER
// go before what UserInfo gives, but HOME just when it is absolute and USER when it is not empty.
std::vector<Drive> DefaultMap() {
    if (const char* pszList = sys::GetEnv("ORLEMO_DRIVES")) {
        std::vector<Drive> map = ParseDriveList(pszList);
        if (!map.empty())
            return map;
    }
    std::string strUser, strHome;
    sys::UserInfo(strUser, strHome);
    if (const char* pszHome = sys::GetEnv("HOME"); pszHome && *pszHome == '/')
        strHome = pszHome;
    if (const char* pszUser = sys::GetEnv("USER"); pszUser && *pszUser)
        strUser = pszUser;
    if (strHome.empty() || strHome[0] != '/')
        strHome = "/";

    std::vector<Drive> map = {{'C', strHome}, {'Z', "/"}};
    // The name becomes one component of the media paths, so a name with a slash, which would lead
    // to another folder, gets no media drives.
    if (!strUser.empty() && strUser.find('/') == std::string::npos) {
        std::vector<std::string> media = MediaUnder("/media/" + strUser);
        std::vector<std::string> more = MediaUnder("/run/media/" + strUser);
        media.insert(media.end(), more.begin(), more.end());
        char letter = 'D';
        for (const std::string& host : media) {
            // Media get D to Y, at most 22 drives, because Z is already the root; further mount
            // points are left out.
            if (letter >= 'Z')
                break;
            map.push_back({letter++, host});
        }
    }
    return Normalized(map);
}

std::vector<Drive> ReverseMap(const std::vector<Drive>& map) {
    std::vector<Drive> out = map;
    for (const Drive& d : map) {
        std::string real;
        if (sys::RealPath(d.host, real) == 0 && real != d.host)
            out.push_back({d.letter, real});
    }
    return out;
}

// The caller holds the mutex. Starts at the root of C, else of the lowest letter: a map of D and Z
// gives "D:\". With an empty map the current directory is empty too.
void ResetCwdLocked(State& s) {
    s.cwd.clear();
    auto c =
        std::find_if(s.map.begin(), s.map.end(), [](const Drive& d) { return d.letter == 'C'; });
    if (c == s.map.end() && !s.map.empty())
        c = s.map.begin();
    if (c != s.map.end())
        s.cwd = std::string(1, c->letter) + ":\\";
}

// Takes the lock and loads the default map on first use.
std::unique_lock<std::mutex> Locked(State& s) {
    // The mutex is not recursive, so a caller must keep the returned lock while it uses the state
    // and must not call Map, ToHost or another locking function meanwhile.
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.bLoaded) {
        s.map = DefaultMap();
        s.reverseMap = ReverseMap(s.map);
        ResetCwdLocked(s);
        // Set last, so that if loading throws, the next caller tries again.
        s.bLoaded = true;
    }
    return lock;
}

} // namespace

void SetMap(const std::vector<Drive>& map) {
    State& s = TheState();
    std::vector<Drive> normalized = Normalized(map);
    // Resolving real paths touches the file system, so it is done before the lock is taken.
    std::vector<Drive> reverse = ReverseMap(normalized);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.map = std::move(normalized);
    s.reverseMap = std::move(reverse);
    // Keeps Locked from replacing this map with the default one on the next call.
    s.bLoaded = true;
    ResetCwdLocked(s);
}

std::vector<Drive> Map() {
    State& s = TheState();
    auto lock = Locked(s);
    return s.map;
}

void ResetToDefault() {
    State& s = TheState();
    std::vector<Drive> map = DefaultMap();
    std::vector<Drive> reverse = ReverseMap(map);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.map = std::move(map);
    s.reverseMap = std::move(reverse);
    s.bLoaded = true;
    ResetCwdLocked(s);
}

bool ToFullDos(const char* dosPath, std::string& fullDos) {
    State& s = TheState();
    auto lock = Locked(s);
    return path::Resolve(dosPath, s.cwd, s.map, fullDos);
}

bool ToHost(const char* dosPath, std::string& host) {
    State& s = TheState();
    auto lock = Locked(s);
    std::string fullDos;
    return path::Resolve(dosPath, s.cwd, s.map, fullDos) && path::DosToHost(fullDos, s.map, host);
}

// Both forms come from one locked step, so a change of map or directory on another thread cannot
// make them disagree.
bool ToHostAndDos(const char* dosPath, std::string& host, std::string& fullDos) {
    State& s = TheState();
    auto lock = Locked(s);
    return path::Resolve(dosPath, s.cwd, s.map, fullDos) && path::DosToHost(fullDos, s.map, host);
}

std::string ToDos(const std::string& host) {
    State& s = TheState();
    auto lock = Locked(s);
    return path::HostToDos(host, s.reverseMap);
}

} // namespace orlemo::drives

using namespace orlemo;

namespace {

// Windows' convention for a string returned into a caller's buffer.
DWORD CopyOut(const std::string& text, DWORD nBufferLength, LPSTR lpBuffer) {
    // Too small a buffer, or none, yields the size needed with the NUL; success yields the length
    // without it. For "C:\" a buffer of 4 returns 3, and one of 3 returns 4 with nothing written.
    if (!lpBuffer || nBufferLength < text.size() + 1)
        return DWORD(text.size() + 1);
    memcpy(lpBuffer, text.c_str(), text.size() + 1);
    return DWORD(text.size());
}

} // namespace

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    drives::State& s = drives::TheState();
    auto lock = drives::Locked(s);
    return CopyOut(s.cwd, nBufferLength, lpBuffer);
}

// A relative name is resolved against the old directory, and a failed check leaves that one in
// place. Only the stored DOS path changes; the process's own working directory is not touched
// here.
BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpPathName, host, fullDos))
        return FALSE;
    sys::FileInfo info;
    if (sys::Stat(host, info) != 0 || !info.isDir)
        return FALSE;
    // A folder that cannot be listed is of no use as the current one (a drive "not ready").
    sys::Dir dir;
    if (dir.Open(host) != 0)
        return FALSE;
    // ToHostAndDos has released its lock by now, so taking it again cannot deadlock.
    drives::State& s = drives::TheState();
    auto lock = drives::Locked(s);
    s.cwd = fullDos;
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpFileName, host, fullDos))
        return INVALID_FILE_ATTRIBUTES;
    sys::FileInfo info;
    if (sys::Stat(host, info) != 0) {
        // A dangling symbolic link still exists: it is a file that cannot be opened.
        if (sys::LStat(host, info) != 0 || !info.isLink)
            return INVALID_FILE_ATTRIBUTES;
        // The link's own data is used, and with no target to test, write access is passed as
        // granted.
        return path::Attributes(path::LastComponent(fullDos), info, true);
    }
    return path::Attributes(path::LastComponent(fullDos), info, sys::AccessWrite(host) == 0);
}

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
    std::string strList;
    for (const drives::Drive& d : drives::Map()) {
        strList += d.letter;
        strList += ":\\";
        // Each drive adds four bytes: for C and Z the list is 8 long, needs a buffer of 9 and
        // returns 8.
        strList += '\0';
    }
    // The list ends with an empty string: one more NUL, which the returned length leaves out.
    if (!lpBuffer || nBufferLength < strList.size() + 1)
        return DWORD(strList.size() + 1);
    memcpy(lpBuffer, strList.data(), strList.size());
    lpBuffer[strList.size()] = '\0';
    return DWORD(strList.size());
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    std::string fullDos;
    if (!drives::ToFullDos(lpFileName, fullDos))
        return 0;
    DWORD n = CopyOut(fullDos, nBufferLength, lpBuffer);
    // The lengths match only when CopyOut really copied, so lpBuffer is valid here. In
    // "C:\data\x.zg" the part starts at offset 8, "x.zg"; "C:\" ends with its backslash and gives
    // null.
    if (lpFilePart && n == fullDos.size()) {
        size_t at = fullDos.rfind('\\');
        *lpFilePart = at + 1 < fullDos.size() ? lpBuffer + at + 1 : nullptr;
    }
    return n;
}
