/*
 * Translates names between DOS form and host form by string work on a drive map the caller passes
 * in, and holds the wildcard, attribute and ordering rules of a listing. A typed name goes through
 * Resolve, which yields an absolute DOS path free of "." and ".."; DosToHost then swaps the drive
 * letter for that drive's host folder, and HostToDos goes the other way. No state is kept and the
 * file system is not asked, so a result does not say that the path exists.
 */
#include "platform/core/PathRules.h"

#include <cstring>

namespace orlemo::path {

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Letters are compared exactly, so Resolve upper-cases a typed one first. The result points into
// map and is good only while map stays unchanged.
const drives::Drive* FindDrive(char letter, const std::vector<drives::Drive>& map) {
    for (const drives::Drive& d : map) {
        if (d.letter == letter)
            return &d;
    }
    return nullptr;
}

// Appends the components of rest, separated by sep, to parts, applying "." and "..". False when
// a component holds a backslash, which no DOS name can.
bool Walk(const std::string& rest, std::vector<std::string>& parts, char sep = '\\') {
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find(sep, i);
        if (j == std::string::npos)
            j = rest.size();
        std::string part = rest.substr(i, j - i);
        i = j + 1;
        if (part.find('\\') != std::string::npos)
            return false;
        // Doubled, leading and trailing separators give empty parts, which vanish here: "\a\\b\"
        // walks to a, b.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // A drive root is its own parent.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return true;
}

// Matches the whole of n, not a prefix: p is consumed one element at a time, and n must end with
// it. Only "*" needs recursion.
bool MatchFrom(const char* p, const char* n) {
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (!p[1])
                return true;
            // Tries the rest of the pattern at each remaining position. For "*.txt" and "a.b.txt"
            // the try at ".b.txt" fails and the one at ".txt" succeeds. The empty tail needs no
            // try, since the rest begins with something that takes a character.
            for (const char* s = n; *s; ++s) {
                if (MatchFrom(p + 1, s))
                    return true;
            }
            return false;
        }
        if (!*n)
            return false;
        if (*p == '?') {
            // One character: a whole UTF-8 sequence.
            ++n;
            while ((static_cast<unsigned char>(*n) & 0xC0) == 0x80)
                ++n;
            continue;
        }
        if (Upper(*p) != Upper(*n))
            return false;
        ++n;
    }
    return *n == '\0';
}

} // namespace

bool Resolve(const char* dosPath, const std::string& cwd, const std::vector<drives::Drive>& map,
             std::string& fullDos) {
    if (!dosPath || !*dosPath)
        return false;
    std::string in(dosPath);
    for (char& c : in) {
        if (c == '/')
            c = '\\';
    }
    if (in.size() >= 2 && in[0] == '\\' && in[1] == '\\')
        return false;

    const bool hasCwd = cwd.size() >= 3 && cwd[1] == ':';
    char letter = hasCwd ? cwd[0] : '\0';
    std::string rest = in;
    bool fromRoot = false;
    const bool hasDrive = in.size() >= 2 && in[1] == ':' &&
                          ((in[0] >= 'A' && in[0] <= 'Z') || (in[0] >= 'a' && in[0] <= 'z'));
    if (hasDrive) {
        char named = Upper(in[0]);
        rest = in.substr(2);
        // "D:name" is relative to D's current folder; only the current drive remembers one.
        fromRoot = named != letter || (!rest.empty() && rest[0] == '\\');
        letter = named;
    } else if (in[0] == '\\') {
        fromRoot = true;
    }
    if (!letter || !FindDrive(letter, map))
        return false;

    std::vector<std::string> parts;
    // Skips the "C:\" of cwd. With cwd "C:\data", "C:..\x" starts from the part data, drops it and
    // gives "C:\x", while "\x" starts with no parts.
    if (!fromRoot)
        Walk(cwd.substr(3), parts);
    Walk(rest, parts);

    fullDos.assign(1, letter);
    fullDos += ":\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            fullDos += '\\';
        fullDos += parts[i];
    }
    return true;
}

bool DosToHost(const std::string& fullDos, const std::vector<drives::Drive>& map,
               std::string& host) {
    // Takes Resolve's output: "." and ".." are not applied here but would pass through to the host
    // path.
    if (fullDos.size() < 3 || fullDos[1] != ':')
        return false;
    const drives::Drive* pDrive = FindDrive(fullDos[0], map);
    if (!pDrive)
        return false;
    host = pDrive->host;
    std::string rest = fullDos.substr(3);
    if (rest.empty())
        return true;
    for (char& c : rest) {
        if (c == '\\')
            c = '/';
    }
    // A drive mapped to "/" already ends in the separator; another root needs one added, as in
    // "/srv" to "/srv/a".
    if (host != "/")
        host += '/';
    host += rest;
    return true;
}

std::string HostToDos(const std::string& host, const std::vector<drives::Drive>& map) {
    if (host.empty() || host[0] != '/')
        return "";
    const drives::Drive* pBest = nullptr;
    for (const drives::Drive& d : map) {
        const std::string& root = d.host;
        // The character after the root must be a slash, so a drive at "/data" does not claim
        // "/database". Among the drives that hold the path the longest root wins, and the first in
        // map on a tie.
        bool holds = root == "/" || host == root ||
                     (host.compare(0, root.size(), root) == 0 && host[root.size()] == '/');
        if (holds && (!pBest || root.size() > pBest->host.size()))
            pBest = &d;
    }
    if (!pBest)
        return "";
    std::string rest = pBest->host == "/" ? host.substr(1) : host.substr(pBest->host.size());
    std::string dos(1, pBest->letter);
    dos += ":\\";
    std::vector<std::string> parts;
    if (!Walk(rest, parts, '/'))
        return "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            dos += '\\';
        dos += parts[k];
    }
    return dos;
}

std::string LastComponent(const std::string& fullDos) {
    if (fullDos.size() <= 3)
        return "";
    return fullDos.substr(fullDos.rfind('\\') + 1);
}

bool IsHiddenName(const std::string& name) {
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

DWORD Attributes(const std::string& name, const sys::FileInfo& info, bool writable) {
    DWORD dwAttr = info.isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsHiddenName(name))
        dwAttr |= FILE_ATTRIBUTE_HIDDEN;
    if (!writable)
        dwAttr |= FILE_ATTRIBUTE_READONLY;
    return dwAttr;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*")
        return true;
    // Here a dot is an ordinary character: "a*.*" does not match "abc", though "*.*" alone does.
    return MatchFrom(pattern.c_str(), name.c_str());
}

bool NameLess(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared unsigned, so that UTF-8 bytes above 0x7F sort after ASCII.
        unsigned char ca = static_cast<unsigned char>(Upper(a[i]));
        unsigned char cb = static_cast<unsigned char>(Upper(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Names that differ only in letter case still get a fixed order ("A" before "a"); two names
    // tie only when identical.
    return a < b;
}

} // namespace orlemo::path
