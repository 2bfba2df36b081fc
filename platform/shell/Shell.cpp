/*
 * Answers icon and type queries, deletes entries and opens files, all for DOS paths. Resolve turns
 * each path into an Entry holding its host path, full DOS form and last name; the posix layer then
 * looks at, removes or opens the host path, and SystemImageList supplies the icons. Both deletion
 * calls pass through CheckDeletion before anything is removed. A failed opening is learned of
 * later, on the thread that reaps xdg-open: the file name waits in OpenFailures under a ticket,
 * and the ticket is posted to the window, which trades it for the name through TakeOpenFailure.
 */
#include "platform/shell/Shell.h"

#include "platform/core/Drives.h"
#include "platform/shell/PosixShell.h"
#include "platform/shell/SystemImageList.h"
#include "platform/ui/QtGdi.h"
#include "platform/ui/Seam.h"
#include "platform/ui/Wnd.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

using orlemo::shell::posix::EntryKind;

// Unlike the posix EntryKind, this sets a drive root apart from a folder, since a root has its own
// icon and type name.
enum class Kind { Missing, File, Folder, Drive };

// Resolve fills the three strings and leaves kind at Missing; only SHGetFileInfo sets it.
struct Entry {
    Kind kind = Kind::Missing;
    std::string host;    // host path, without a trailing '/'
    std::string fullDos; // full DOS form
    std::string name;    // the last component; "C:" for a root
};

// Expects the full DOS form, so "C:\" is a root while a bare "C:" is not.
bool IsDriveRoot(const std::string& fullDos) {
    return fullDos.size() == 3 && fullDos[1] == ':' && fullDos[2] == '\\';
}

// Resolves a DOS path in the drive namespace. A trailing separator is allowed after any name.
bool Resolve(LPCSTR pszPath, Entry& entry) {
    if (!pszPath || !*pszPath)
        return false;
    std::string path = pszPath;
    // "b.txt\" names the file b.txt: the separator would make the host ask for a folder.
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
           !(path.size() == 3 && path[1] == ':'))
        path.pop_back();
    // A bare "C:" is taken as the root of its drive, and so is "C:\\", which the loop above has
    // cut to "C:\".
    if (path.size() == 2 && path[1] == ':')
        path += '\\';
    if (!orlemo::drives::ToFullDos(path.c_str(), entry.fullDos) ||
        !orlemo::drives::ToHost(path.c_str(), entry.host))
        return false;
    // A lone "/" is kept, as CheckDeletion compares against it.
    while (entry.host.size() > 1 && entry.host.back() == '/')
        entry.host.pop_back();
    // A root's full form ends in the separator, so the text after its last "\" would be empty;
    // "C:\" gives "C:" instead.
    if (IsDriveRoot(entry.fullDos)) {
        entry.name = entry.fullDos.substr(0, 2);
    } else {
        const size_t slash = entry.fullDos.find_last_of('\\');
        entry.name = slash == std::string::npos ? entry.fullDos : entry.fullDos.substr(slash + 1);
    }
    return true;
}

// "Photo.JPG" gives "jpg", "a.tar.gz" gives "gz" and "name." gives an empty string. Only ASCII
// letters are lowered, so the other bytes of a UTF-8 name pass unchanged.
std::string LowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    // A name that only starts with a dot (".profile") has no extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return std::string();
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return ext;
}

// Copies at most size - 1 bytes and always ends the text with a NUL. size must be at least 1, or
// size - 1 would wrap round.
void CopyOut(const std::string& s, char* buffer, size_t size) {
    const size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
}

// The files whose opener found no program, until the window they were posted to takes them.
class OpenFailures {
public:
    static OpenFailures& Instance() {
        static OpenFailures failures;
        return failures;
    }
    // Returns the key the file was stored under; tickets count up from 1.
    WPARAM Add(const std::string& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_files[m_nNext] = file;
        return m_nNext++;
    }
    // Moves the name out and erases its entry, so a ticket works once and a second Take with it
    // returns false.
    bool Take(WPARAM wTicket, std::string& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_files.find(wTicket);
        if (it == m_files.end())
            return false;
        file = std::move(it->second);
        m_files.erase(it);
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<WPARAM, std::string> m_files;
    WPARAM m_nNext = 1;
};

} // namespace

DWORD_PTR SHGetFileInfo(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi, UINT cbFileInfo,
                        UINT uFlags) {
    if (psfi && cbFileInfo < sizeof(SHFILEINFOA))
        return 0;
    Entry entry;
    if (!Resolve(pszPath, entry))
        return 0;
    // Tested before the flags, so neither dwFileAttributes nor the state of the disk changes what
    // a root is.
    if (IsDriveRoot(entry.fullDos)) {
        // A mapped drive has its icon even when it is not ready (its folder missing).
        entry.kind = Kind::Drive;
    } else if (uFlags & SHGFI_USEFILEATTRIBUTES) {
        entry.kind = (dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
    } else {
        switch (orlemo::shell::posix::Kind(entry.host)) {
        case EntryKind::Missing:
            return 0;
        case EntryKind::Folder:
            entry.kind = Kind::Folder;
            break;
        case EntryKind::File:
            entry.kind = Kind::File;
            break;
        }
    }

    orlemo::ui::ImageList* list = orlemo::shell::SystemImageList();
    // Without a list only icon requests fail; names, type names and attributes are still answered.
    const bool bWantsIcon = (uFlags & (SHGFI_ICON | SHGFI_SYSICONINDEX)) != 0;
    if (bWantsIcon && !list)
        return 0;
    int index = SYSIMAGE_FILE;
    switch (entry.kind) {
    case Kind::Drive:
        index = SYSIMAGE_DRIVE;
        break;
    case Kind::Folder:
        index = (uFlags & SHGFI_OPENICON) ? SYSIMAGE_OPENFOLDER : SYSIMAGE_FOLDER;
        break;
    default:
        // The lookup by extension may have to ask the icon provider, so it is skipped when no icon
        // was requested.
        if (bWantsIcon)
            index = orlemo::shell::FileIconIndex(entry.host, LowerExtension(entry.name));
        break;
    }

    if (psfi) {
        if (uFlags & SHGFI_ICON) {
            psfi->hIcon = orlemo::ui::NewIcon(list->Icon(index));
            psfi->iIcon = index;
        }
        if (uFlags & SHGFI_SYSICONINDEX)
            psfi->iIcon = index;
        if (uFlags & SHGFI_ATTRIBUTES)
            psfi->dwAttributes = 0;
        if (uFlags & SHGFI_DISPLAYNAME)
            CopyOut(entry.name, psfi->szDisplayName, sizeof psfi->szDisplayName);
        if (uFlags & SHGFI_TYPENAME)
            CopyOut(entry.kind == Kind::Drive    ? "驱动器"
                    : entry.kind == Kind::Folder ? "文件夹"
                                                 : "文件",
                    psfi->szTypeName, sizeof psfi->szTypeName);
    }
    if (uFlags & SHGFI_SYSICONINDEX)
        return reinterpret_cast<DWORD_PTR>(list);
    return 1;
}

namespace {

// "x\..", "..", "." and the like name a folder that holds the listed ones.
bool EndsInDots(const char* name) {
    std::string s = name;
    while (!s.empty() && (s.back() == '\\' || s.back() == '/'))
        s.pop_back();
    const size_t sep = s.find_last_of("\\/:");
    const std::string last = sep == std::string::npos ? s : s.substr(sep + 1);
    return last == "." || last == "..";
}

// The refusals of a deletion: 0 when name may be deleted, with entry resolved.
int CheckDeletion(const char* name, Entry& entry) {
    if (EndsInDots(name))
        return EINVAL; // never the folder being shown, nor the one above it
    if (!Resolve(name, entry))
        return ENOENT;
    // The host test also stops a DOS path that is no drive root but maps to the host's "/".
    if (IsDriveRoot(entry.fullDos) || entry.host == "/")
        return EBUSY; // deleting a root would empty the whole drive
    return 0;
}

} // namespace

int SHFileOperation(LPSHFILEOPSTRUCT lpFileOp) {
    if (!lpFileOp || !lpFileOp->pFrom)
        return EINVAL;
    lpFileOp->fAnyOperationsAborted = FALSE;
    if (lpFileOp->wFunc != FO_DELETE)
        return EINVAL;
    int first = 0;
    // For "a\0b\0\0" the step over each NUL visits a, then b, and stops at the empty name. An
    // empty list removes nothing and returns 0.
    for (const char* name = lpFileOp->pFrom; *name; name += std::strlen(name) + 1) {
        Entry entry;
        int err = CheckDeletion(name, entry);
        // posix::Kind reports a dangling link as a file, so such a link gets past this test and is
        // removed.
        if (err == 0 && orlemo::shell::posix::Kind(entry.host) == EntryKind::Missing)
            err = ENOENT;
        else if (err == 0)
            err = orlemo::shell::posix::RemoveTree(entry.host);
        if (err && !first)
            first = err;
    }
    return first;
}

int DeleteListedEntry(LPCSTR pszPath, BOOL bFolder) {
    // Must come before CheckDeletion, where EndsInDots builds a string from the pointer, which may
    // not be null.
    if (!pszPath || !*pszPath)
        return ENOENT;
    Entry entry;
    if (int err = CheckDeletion(pszPath, entry))
        return err;
    // No look at the kind beforehand: RemoveListed compares it itself, next to the removal.
    const int err = orlemo::shell::posix::RemoveListed(entry.host, bFolder ? EntryKind::Folder
                                                                           : EntryKind::File);
    return err == orlemo::shell::posix::kKindChanged ? DELETE_KIND_CHANGED : err;
}

namespace orlemo::shell {

bool OpenCommand(LPCSTR lpFile, std::vector<std::string>& argv) {
    Entry entry;
    if (!Resolve(lpFile, entry) || posix::Kind(entry.host) == posix::EntryKind::Missing)
        return false;
    argv = {"xdg-open", entry.host};
    return true;
}

bool TakeOpenFailure(WPARAM wTicket, std::string& file) {
    return OpenFailures::Instance().Take(wTicket, file);
}

} // namespace orlemo::shell

HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                       LPCSTR lpDirectory, int nShowCmd) {
    orlemo::ui::Prompt prompt;
    prompt.kind = orlemo::ui::Prompt::ShellExecute;
    prompt.owner = hwnd;
    prompt.operation = lpOperation ? lpOperation : "";
    prompt.file = lpFile ? lpFile : "";
    prompt.parameters = lpParameters ? lpParameters : "";
    prompt.directory = lpDirectory ? lpDirectory : "";
    prompt.showCmd = nShowCmd;
    orlemo::ui::Answer answer;
    // Asked before lpFile is checked, so a responder also sees calls for files that do not exist.
    if (orlemo::ui::AskTestResponder(prompt, &answer))
        return reinterpret_cast<HINSTANCE>((intptr_t)answer.result);

    std::vector<std::string> argv;
    if (!orlemo::shell::OpenCommand(lpFile, argv))
        return reinterpret_cast<HINSTANCE>((intptr_t)SE_ERR_FNF);
    // Stays empty when lpDirectory is not given or is not a folder; SpawnDetached then sets no
    // folder for the program.
    std::string cwd;
    Entry dir;
    if (lpDirectory && *lpDirectory && Resolve(lpDirectory, dir) &&
        orlemo::shell::posix::Kind(dir.host) == EntryKind::Folder)
        cwd = dir.host;
    // lpFile is not null here, as OpenCommand has refused that. The callback holds its own copy
    // because it runs after this call has returned, when the caller's buffer may be gone.
    std::string file = lpFile;
    auto onExit = [hwnd, file](int nStatus) {
        // xdg-open's statuses: 3, a required tool is missing; 4, the action failed.
        if (hwnd == nullptr || (nStatus != 3 && nStatus != 4))
            return;
        // Stored before posting, since the window may take the ticket as soon as the message
        // arrives. If the post fails nobody will ask for it, so it is taken back out.
        WPARAM wTicket = OpenFailures::Instance().Add(file);
        std::string unused;
        if (!::PostMessage(hwnd, WM_SHELL_NOASSOC, wTicket, 0))
            OpenFailures::Instance().Take(wTicket, unused);
    };
    if (!orlemo::shell::posix::SpawnDetached(argv, cwd, onExit))
        return reinterpret_cast<HINSTANCE>((intptr_t)SE_ERR_NOASSOC);
    // Not a real handle: callers compare the number, and a value above 32 means success.
    return reinterpret_cast<HINSTANCE>((intptr_t)42);
}
