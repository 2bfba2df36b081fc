#include "platform/core/FileFind.h"

#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace orlemo {

struct FindEntry {
    std::string name;
    DWORD dwAttributes = 0;
    ULONGLONG ullSize = 0;
    time_t mtime = 0;
};

// Who may write, as faccessat(W_OK, AT_EACCESS) decides it, taken once per search so that an
// entry costs its one status call and no access call.
struct WriteRule {
    uint32_t euid = 0;
    uint32_t egid = 0;
    std::vector<uint32_t> groups;
    uint64_t folderDev = 0;      // the searched folder's file system
    bool bReadOnlyMount = false; // that file system refuses every write (EROFS)
    bool bKnown = false;         // the ids and the mount could be read
};

// The order of a search's names by name, as path::NameLess orders them, made in two steps: the
// first kFirstOrdered names at once, so that the first entries of a large folder come without
// waiting for the whole sort, and the rest when the search comes to them. Each name's
// upper-cased form is made once, and its first 16 bytes are compared as two numbers.
struct NameOrder {
    static constexpr size_t kFirstOrdered = 1024;
    struct Item {
        uint64_t first, second; // upper-cased bytes 0-7 and 8-15, zeros after the end
        uint32_t offset;        // of the upper-cased name in keys
        uint32_t length;
        uint32_t index; // in the search's entries
    };
    std::vector<char> keys; // the upper-cased names, one after the other
    std::vector<Item> items;
    size_t nOrdered = 0;   // items before this are in place, and no later one comes before them
    size_t nHandedOut = 0; // items before this are in the search's order already
};

// NameLess on the items' keys. A name holds no NUL, so equal leading numbers with a name shorter
// than 16 bytes mean names of the same length and the same upper-cased bytes. memcmp compares
// unsigned bytes, as NameLess does; a tie goes to the shorter name, then to the names as they
// are spelt.
struct NameLessByKey {
    const char* pKeys;
    const std::vector<FindEntry>* pEntries;
    bool operator()(const NameOrder::Item& a, const NameOrder::Item& b) const {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.second != b.second)
            return a.second < b.second;
        if (a.length > 16 && b.length > 16) {
            const int c = memcmp(pKeys + a.offset + 16, pKeys + b.offset + 16,
                                 std::min(a.length, b.length) - 16);
            if (c != 0)
                return c < 0;
        }
        if (a.length != b.length)
            return a.length < b.length;
        return (*pEntries)[a.index].name < (*pEntries)[b.index].name;
    }
};

// The snapshot a search moves through. The names are read and ordered by FindFile; each entry's
// status is read when the search comes to it, one entry ahead of the current one, so that the
// first entries are ready at once and an entry gone by then is left out. Positions count in
// order, the entries' indexes by name ("." and ".." first). nCurrent is -1 before the first
// FindNextFile; nNext is the position FindNextFile moves to, -1 when none is left.
struct FindState {
    std::string root; // the folder's DOS path with a trailing '\'
    sys::Dir dir;     // the searched folder, open until the search ends
    WriteRule rule;
    std::vector<FindEntry> entries; // as the folder gave them
    std::vector<uint32_t> order;    // grows as nameOrder puts names in place
    NameOrder nameOrder;
    long nCurrent = -1;
    long nNext = -1;
    long nFirstPending = 0; // positions from here on have not had their status read

    FindEntry& At(long n) { return entries[order[size_t(n)]]; }
};

} // namespace orlemo

using namespace orlemo;

namespace {

// Fills in what the status of the entry named e.name says.
void SetStatus(FindEntry& e, const sys::FileInfo& info, bool writable) {
    e.dwAttributes = path::Attributes(e.name, info, writable);
    e.ullSize = info.isDir ? 0 : info.size;
    e.mtime = info.mtime;
}

// Makes nameOrder, the order of entries by name, with its first kFirstOrdered names in place.
void StartOrder(const std::vector<FindEntry>& entries, NameOrder& nameOrder) {
    size_t total = 0;
    for (const FindEntry& e : entries)
        total += e.name.size();
    std::vector<char>& keys = nameOrder.keys;
    std::vector<NameOrder::Item>& items = nameOrder.items;
    keys.resize(total);
    items.reserve(entries.size());
    size_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].name;
        NameOrder::Item item{0, 0, uint32_t(offset), uint32_t(name.size()), uint32_t(i)};
        for (size_t k = 0; k < name.size(); ++k) {
            const char c = name[k];
            const auto u = static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
            keys[offset + k] = char(u);
            if (k < 8)
                item.first |= uint64_t(u) << (56 - 8 * k);
            else if (k < 16)
                item.second |= uint64_t(u) << (56 - 8 * (k - 8));
        }
        offset += name.size();
        items.push_back(item);
    }
    const NameLessByKey less{keys.data(), &entries};
    if (items.size() > NameOrder::kFirstOrdered) {
        // The first names apart from the rest, and those in order.
        auto split = items.begin() + NameOrder::kFirstOrdered;
        std::nth_element(items.begin(), split, items.end(), less);
        std::sort(items.begin(), split, less);
        nameOrder.nOrdered = NameOrder::kFirstOrdered;
    } else {
        std::sort(items.begin(), items.end(), less);
        nameOrder.nOrdered = items.size();
    }
}

// Appends to order the indexes of the names nameOrder has put in place and not handed out yet,
// putting the rest in place first when every one placed has been handed out. False when none
// is left.
bool ExtendOrder(const std::vector<FindEntry>& entries, NameOrder& nameOrder,
                 std::vector<uint32_t>& order) {
    std::vector<NameOrder::Item>& items = nameOrder.items;
    if (nameOrder.nHandedOut == nameOrder.nOrdered) {
        if (nameOrder.nOrdered == items.size())
            return false;
        std::sort(items.begin() + long(nameOrder.nOrdered), items.end(),
                  NameLessByKey{nameOrder.keys.data(), &entries});
        nameOrder.nOrdered = items.size();
    }
    for (size_t i = nameOrder.nHandedOut; i < nameOrder.nOrdered; ++i)
        order.push_back(items[i].index);
    nameOrder.nHandedOut = nameOrder.nOrdered;
    if (nameOrder.nOrdered == items.size()) {
        // Every name is in order: the keys are no longer needed.
        std::vector<NameOrder::Item>().swap(items);
        std::vector<char>().swap(nameOrder.keys);
        nameOrder.nOrdered = nameOrder.nHandedOut = 0;
    }
    return true;
}

// "." or ".." of a folder that is not a drive root: the status of hostFolder.
bool DotsEntry(const std::string& name, const std::string& hostFolder, FindEntry& out) {
    sys::FileInfo info;
    if (sys::Stat(hostFolder, info) != 0)
        return false;
    out.name = name;
    SetStatus(out, info, sys::AccessWrite(hostFolder) == 0);
    return true;
}

void ReadWriteRule(sys::Dir& dir, WriteRule& rule) {
    sys::FileInfo folder;
    rule.bKnown = sys::ProcessIds(rule.euid, rule.egid, rule.groups) == 0 &&
                  dir.StatSelf(folder) == 0 && dir.ReadOnlyMount(rule.bReadOnlyMount) == 0;
    rule.folderDev = folder.dev;
}

// Whether the effective user may write the entry, from its mode bits: the owner's, the group's
// or the others' write bit, as the kernel picks them; root writes anything. An entry on another
// file system than its folder (a mount point, a link out of it) asks the kernel, since only it
// knows whether that file system is read-only.
bool MayWrite(sys::Dir& dir, const std::string& name, const sys::FileInfo& info,
              const WriteRule& rule) {
    if (!rule.bKnown || info.dev != rule.folderDev)
        return dir.AccessWriteAt(name) == 0;
    if (rule.bReadOnlyMount)
        return false;
    if (rule.euid == 0)
        return true;
    // The write bits: owner 0200, group 0020, others 0002.
    if (info.uid == rule.euid)
        return (info.perms & 0200) != 0;
    bool bInGroup = info.gid == rule.egid;
    for (size_t i = 0; !bInGroup && i < rule.groups.size(); ++i)
        bInGroup = rule.groups[i] == info.gid;
    if (bInGroup)
        return (info.perms & 0020) != 0;
    return (info.perms & 0002) != 0;
}

// Reads the status of an entry known by its name only, so far, with one fstatat. False when it
// is gone or cannot be examined.
bool ReadStatus(FindState& state, FindEntry& entry) {
    sys::FileInfo info;
    if (state.dir.StatAt(entry.name, true, info) != 0) {
        // A dangling link is listed as a file of its own size; anything else is gone.
        if (state.dir.StatAt(entry.name, false, info) != 0 || !info.isLink)
            return false;
        info.isDir = false;
    }
    SetStatus(entry, info, MayWrite(state.dir, entry.name, info, state.rule));
    return true;
}

// The first entry from nFrom on whose status could be read, or -1, counting in nVanished those
// that could not, and in nVanishedHidden those of them that are hidden. The search
// moves forward only, so an entry passed over is never pointed at.
long NextReady(FindState& state, long nFrom, long& nVanished, long& nVanishedHidden) {
    for (long n = nFrom;; ++n) {
        if (n >= long(state.order.size()) &&
            !ExtendOrder(state.entries, state.nameOrder, state.order))
            return -1;
        if (n < state.nFirstPending)
            return n;
        state.nFirstPending = n + 1;
        if (ReadStatus(state, state.At(n)))
            return n;
        ++nVanished;
        if (path::IsHiddenName(state.At(n).name))
            ++nVanishedHidden;
    }
}

} // namespace

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() = default;

void CFileFind::Close() {
    m_pState.reset();
}

long CFileFind::GetVanishedCount(BOOL bCountHidden) const {
    return bCountHidden ? m_nVanished : m_nVanished - m_nVanishedHidden;
}

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD /*dwUnused*/) {
    Close();
    m_nVanished = 0;
    m_nVanishedHidden = 0;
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

    auto pState = std::make_unique<FindState>();
    if (pState->dir.Open(hostFolder) != 0)
        return FALSE;
    std::vector<FindEntry>& entries = pState->entries;
    for (;;) {
        FindEntry e;
        bool atEnd = false;
        if (pState->dir.Next(e.name, atEnd) != 0 || atEnd)
            break;
        // A name holding '\' has no DOS form.
        if (e.name == "." || e.name == ".." || e.name.find('\\') != std::string::npos)
            continue;
        if (!path::MatchesPattern(pattern, e.name))
            continue;
        entries.push_back(std::move(e));
    }
    StartOrder(entries, pState->nameOrder);
    ReadWriteRule(pState->dir, pState->rule);

    // Every folder but a drive root starts with "." and "..", whose status is read at once.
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
    for (size_t i = 0; i < dots.size(); ++i) {
        pState->order.push_back(uint32_t(entries.size()));
        entries.push_back(std::move(dots[i]));
    }
    pState->nFirstPending = long(dots.size());
    pState->nNext = NextReady(*pState, 0, m_nVanished, m_nVanishedHidden);
    if (pState->nNext < 0)
        return FALSE;

    pState->root = bRoot ? dosFolder : dosFolder + "\\";
    m_pState = std::move(pState);
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (!m_pState || m_pState->nNext < 0)
        return FALSE;
    m_pState->nCurrent = m_pState->nNext;
    m_pState->nNext = NextReady(*m_pState, m_pState->nCurrent + 1, m_nVanished, m_nVanishedHidden);
    return m_pState->nNext >= 0;
}

namespace {

const FindEntry* Current(const std::unique_ptr<FindState>& p) {
    if (!p || p->nCurrent < 0)
        return nullptr;
    return &p->At(p->nCurrent);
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
