#include "platform/core/Runtime.h"

#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"
#include "platform/core/ShareTable.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Copies n bytes of from into a part of nMax bytes, NUL included, cutting what does not fit.
void CopyPart(char* part, size_t nMax, const char* from, size_t n) {
    if (!part)
        return;
    if (n > nMax - 1)
        n = nMax - 1;
    memcpy(part, from, n);
    part[n] = '\0';
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = (a[i] >= 'a' && a[i] <= 'z') ? char(a[i] - 32) : a[i];
        char cb = (b[i] >= 'a' && b[i] <= 'z') ? char(b[i] - 32) : b[i];
        if (ca != cb)
            return false;
    }
    return true;
}

} // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (!path)
        path = "";
    const char* p = path;
    if (p[0] && p[1] == ':') {
        CopyPart(drive, _MAX_DRIVE, p, 2);
        p += 2;
    } else {
        CopyPart(drive, _MAX_DRIVE, p, 0);
    }
    const char* pLastSep = nullptr;
    for (const char* q = p; *q; ++q) {
        if (*q == '\\' || *q == '/')
            pLastSep = q;
    }
    const char* pName = pLastSep ? pLastSep + 1 : p;
    CopyPart(dir, _MAX_DIR, p, size_t(pName - p));
    const char* pDot = strrchr(pName, '.');
    size_t nName = pDot ? size_t(pDot - pName) : strlen(pName);
    CopyPart(fname, _MAX_FNAME, pName, nName);
    CopyPart(ext, _MAX_EXT, pDot ? pDot : "", pDot ? strlen(pDot) : 0);
}

int _mbscmp(const unsigned char* string1, const unsigned char* string2) {
    return strcmp(reinterpret_cast<const char*>(string1), reinterpret_cast<const char*>(string2));
}

int DosRename(LPCSTR oldName, LPCSTR newName) {
    using namespace orlemo;
    std::string hostOld, dosOld, hostNew, dosNew;
    if (!drives::ToHostAndDos(oldName, hostOld, dosOld) ||
        !drives::ToHostAndDos(newName, hostNew, dosNew)) {
        errno = ENOENT;
        return -1;
    }
    sys::FileInfo infoOld;
    if (int err = sys::LStat(hostOld, infoOld)) {
        errno = err;
        return -1;
    }
    // A file that a CFile holds open cannot be renamed, as CFile never shares deletion.
    if (share::IsOpen(infoOld.dev, infoOld.ino)) {
        errno = EBUSY;
        return -1;
    }

    int err = sys::RenameNoReplace(hostOld, hostNew);
    if (err == EEXIST) {
        // On a file system that ignores case, "a.txt" -> "A.txt" finds itself as the target.
        sys::FileInfo infoNew;
        bool bSelf = sys::LStat(hostNew, infoNew) == 0 && infoNew.dev == infoOld.dev &&
                     infoNew.ino == infoOld.ino && hostOld != hostNew &&
                     SameIgnoringCase(hostOld, hostNew);
        if (bSelf)
            err = sys::Rename(hostOld, hostNew);
    } else if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
        // The file system knows no RENAME_NOREPLACE. A hard link refuses an existing target
        // atomically; folders (and file systems without links) fall back to a check first.
        if (!infoOld.isDir && (err = sys::Link(hostOld, hostNew)) == 0) {
            err = sys::Unlink(hostOld);
        } else if (infoOld.isDir || err == EPERM || err == ENOTSUP || err == EMLINK) {
            sys::FileInfo infoNew;
            err = sys::LStat(hostNew, infoNew) == 0 ? EEXIST : sys::Rename(hostOld, hostNew);
        }
    }
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}
