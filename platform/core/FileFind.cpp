#include "platform/core/FileFind.h"

#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orlemo {

struct FindEntry {
    std::string name;
    DWORD dwAttributes = 0;
    ULONGLONG ullSize = 0;
    time_t mtime = 0;
};

// The snapshot a search moves through; nCurrent is -1 before the first FindNextFile.
struct FindState {
    std::string root; // the folder's DOS path with a trailing '\'
    std::vector<FindEntry> entries;
    long nCurrent = -1;
};

} // namespace orlemo

using namespace orlemo;

namespace {

FindEntry EntryFor(const std::string& name, const sys::FileInfo& info, bool writable) {
    FindEntry e;
    e.name = name;
    e.dwAttributes = path::Attributes(name, info, writable);
    e.ullSize = info.isDir ? 0 : info.size;
    e.mtime = info.mtime;
    return e;
}

// "." or ".." of a folder that is not a drive root: the status of hostFolder.
bool DotsEntry(const std::string& name, const std::string& hostFolder, FindEntry& out) {
    sys::FileInfo info;
    if (sys::Stat(hostFolder, info) != 0)
        return false;
    out = EntryFor(name, info, sys::AccessWrite(hostFolder) == 0);
    return true;
}

} // namespace

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() = default;

void CFileFind::Close() {
    m_pState.reset();
}

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD /*dwUnused*/) {
    Close();
    std::string strName = pstrName ? pstrName : "*.*";
    if (strName.empty())
        return FALSE;
    for (char& c : strName) {
        if (c == '/')
            c = '\\';
    }
    // The pattern is the last component as given; the folder before it resolves as any path.
    size_t at = strName.rfind('\\');
    if (at == std::string::npos && strName.size() >= 2 && strName[1] == ':')
        at = 1;
    std::string pattern = at == std::string::npos ? strName : strName.substr(at + 1);
    std::string folder = at == std::string::npos ? "." : strName.substr(0, at + 1);
    if (pattern.empty() || pattern == "." || pattern == "..")
        return FALSE;

    std::string hostFolder, dosFolder;
    if (!drives::ToHostAndDos(folder.c_str(), hostFolder, dosFolder))
        return FALSE;

    sys::Dir dir;
    if (dir.Open(hostFolder) != 0)
        return FALSE;
    std::vector<FindEntry> entries;
    for (;;) {
        std::string name;
        bool atEnd = false;
        if (dir.Next(name, atEnd) != 0 || atEnd)
            break;
        // A name holding '\' has no DOS form.
        if (name == "." || name == ".." || name.find('\\') != std::string::npos)
            continue;
        if (!path::MatchesPattern(pattern, name))
            continue;
        sys::FileInfo info;
        bool writable = true;
        if (dir.StatAt(name, true, info) == 0) {
            writable = dir.AccessWriteAt(name) == 0;
        } else if (dir.StatAt(name, false, info) == 0) {
            // A dangling link is listed as a file of its own size.
            info.isDir = false;
        } else {
            continue; // gone since it was read
        }
        entries.push_back(EntryFor(name, info, writable));
    }
    std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
        return path::NameLess(a.name, b.name);
    });

    // Every folder but a drive root starts with "." and "..".
    const bool bRoot = dosFolder.size() == 3;
    std::vector<FindEntry> dots;
    if (!bRoot) {
        FindEntry e;
        if (path::MatchesPattern(pattern, ".") && DotsEntry(".", hostFolder, e))
            dots.push_back(e);
        std::string parentHost;
        std::string parentDos = dosFolder.substr(0, dosFolder.rfind('\\'));
        if (parentDos.size() == 2)
            parentDos += '\\';
        if (path::MatchesPattern(pattern, "..") && drives::ToHost(parentDos.c_str(), parentHost) &&
            DotsEntry("..", parentHost, e))
            dots.push_back(e);
    }
    entries.insert(entries.begin(), dots.begin(), dots.end());
    if (entries.empty())
        return FALSE;

    m_pState = std::make_unique<FindState>();
    m_pState->root = bRoot ? dosFolder : dosFolder + "\\";
    m_pState->entries = std::move(entries);
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!m_pState)
        return FALSE;
    long n = long(m_pState->entries.size());
    if (m_pState->nCurrent + 1 >= n)
        return FALSE;
    ++m_pState->nCurrent;
    return m_pState->nCurrent + 1 < n;
}

namespace {

const FindEntry* Current(const std::unique_ptr<FindState>& p) {
    if (!p || p->nCurrent < 0)
        return nullptr;
    return &p->entries[size_t(p->nCurrent)];
}

} // namespace

CString CFileFind::GetFileName() const {
    const FindEntry* e = Current(m_pState);
    return e ? CString(e->name) : CString();
}

CString CFileFind::GetFilePath() const {
    const FindEntry* e = Current(m_pState);
    return e ? CString(m_pState->root + e->name) : CString();
}

CString CFileFind::GetFileTitle() const {
    const FindEntry* e = Current(m_pState);
    if (!e)
        return CString();
    size_t at = e->name.rfind('.');
    return CString(at == std::string::npos || at == 0 ? e->name : e->name.substr(0, at));
}

CString CFileFind::GetRoot() const {
    return m_pState ? CString(m_pState->root) : CString();
}

ULONGLONG CFileFind::GetLength() const {
    const FindEntry* e = Current(m_pState);
    return e ? e->ullSize : 0;
}

BOOL CFileFind::GetLastWriteTime(CTime& refTime) const {
    const FindEntry* e = Current(m_pState);
    if (!e)
        return FALSE;
    refTime = CTime(e->mtime);
    return TRUE;
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    const FindEntry* e = Current(m_pState);
    return e && (e->dwAttributes & dwMask) != 0;
}

BOOL CFileFind::IsDots() const {
    const FindEntry* e = Current(m_pState);
    return e && (e->name == "." || e->name == "..");
}
