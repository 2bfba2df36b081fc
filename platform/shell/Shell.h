// The shell: the system image list and per-path icons (SHGetFileInfo), deletion
// (SHFileOperation) and opening with the desktop's program (ShellExecute). ANSI forms; every
// path is a DOS path of the drive namespace (platform/core/Drives.h), and relative names resolve
// against the layer's current directory.
#pragma once

#include "platform/ui/WinTypes.h"

#include <string>
#include <vector>

typedef uintptr_t DWORD_PTR;

// ---- SHGetFileInfo

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_SHELLICONSIZE 0x000000004
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_SYSICONINDEX 0x000004000

struct SHFILEINFOA {
    HICON hIcon;                  // SHGFI_ICON: a new icon; free it with DestroyIcon
    int iIcon;                    // SHGFI_ICON, SHGFI_SYSICONINDEX: index in the system list
    DWORD dwAttributes;           // SHGFI_ATTRIBUTES: 0 (no shell attributes are kept)
    CHAR szDisplayName[MAX_PATH]; // SHGFI_DISPLAYNAME: the entry's name ("C:" for a root)
    CHAR szTypeName[80];          // SHGFI_TYPENAME: "文件夹", "驱动器" or "文件"
};
typedef SHFILEINFOA SHFILEINFO;

// The system image list: one shared list of 16 by 16 icons from the desktop's icon provider.
// Index 0 is a file, 1 a folder, 2 an open folder, 3 a drive; further indexes are added as
// file types with icons of their own appear (cached by extension, compared by picture so that
// equal icons share an index). It lives until the program ends and is never destroyed
// (ImageList_Destroy refuses it). nullptr before a QApplication exists.
#define SYSIMAGE_FILE 0
#define SYSIMAGE_FOLDER 1
#define SYSIMAGE_OPENFOLDER 2
#define SYSIMAGE_DRIVE 3

// Describes pszPath. Returns 0 when the path cannot be resolved or does not exist; a mapped
// drive's root always exists, ready or not, and SHGFI_USEFILEATTRIBUTES takes the kind from
// dwFileAttributes without touching the disk. Otherwise: with SHGFI_SYSICONINDEX the system image
// list's handle (the same for small and large icons); without it, non-zero. A trailing "\" is
// allowed after any name ("b.txt\", "C:\"). SHGFI_OPENICON picks the open folder for folders.
// cbFileInfo must be at least sizeof(SHFILEINFO) when psfi is given. Meant for the UI thread;
// another thread gets the icons that are already known, and the file icon for a new file type.
DWORD_PTR SHGetFileInfo(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi, UINT cbFileInfo,
                        UINT uFlags);
#define SHGetFileInfoA SHGetFileInfo

// ---- SHFileOperation

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
typedef WORD FILEOP_FLAGS;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom; // names, each ended by a NUL, the list ended by a second NUL
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTA SHFILEOPSTRUCT;
typedef SHFILEOPSTRUCT* LPSHFILEOPSTRUCT;

// FO_DELETE (the one function offered): removes every entry named in pFrom: a file, a folder
// with everything it holds, a symbolic link itself (never what it points to; links inside a
// folder are removed the same way, and the walk never leaves the folder). Asks nothing and
// shows nothing, whatever fFlags says; FOF_ALLOWUNDO is ignored (there is no wastebasket).
// Wildcards are not expanded. A drive root is never deleted, nor a name whose last step is
// "." or ".." (the folder shown, or the one that holds it). Returns 0 when every entry was
// removed; otherwise the errno of the first failure (ENOENT for a missing name, EBUSY for a
// drive root, EINVAL for "." and ".."), having removed all it could. Other functions give EINVAL.
// Any thread.
int SHFileOperation(LPSHFILEOPSTRUCT lpFileOp);
#define SHFileOperationA SHFileOperation

// DeleteListedEntry's answer when the entry is no longer of the kind it was listed as.
#define DELETE_KIND_CHANGED (-1)

// The layer's own: deletes the one entry pszPath as FO_DELETE does (the same refusals and
// errnos), but only while it is still of the kind its row was listed as: a folder (bFolder
// TRUE; a link to a folder is a folder, and only the link goes) or not (a file, a link to one, a
// dangling link). A row listed as a file whose entry is now a folder, or the other way round,
// removes nothing and gives DELETE_KIND_CHANGED. The kind is read in the entry's folder, held
// open, right before the removal, and the removal does not follow a swap made after that: a
// file's name is unlinked in a way that fails for a folder, and a folder is walked only when the
// folder opened (without following a link) is the one looked at. Returns 0 when the entry was
// removed. Any thread.
int DeleteListedEntry(LPCSTR pszPath, BOOL bFolder);

// ---- ShellExecute

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Posted to the window given to ShellExecute when the opener it started found no program for
// the file after all (xdg-open ended with status 3, no tool for it, or 4, no method of opening
// it worked): wParam a ticket for orlemo::shell::TakeOpenFailure, lParam 0.
#define WM_SHELL_NOASSOC 0x8010

// Opens lpFile with the desktop's program for it: starts `xdg-open` with the file's host path
// as its one argument (no shell, so no character of the name is interpreted), in lpDirectory's
// host folder when that is a folder, and returns at once without waiting for it; when it later
// finds no program, hwnd (when not null) gets WM_SHELL_NOASSOC. lpOperation, lpParameters and
// nShowCmd are passed to a test responder (Seam.h) but do not change the command. With a
// responder installed nothing is started: the responder gets the call (the file as given) and
// its answer is returned. Returns a value > 32 on success; SE_ERR_FNF when lpFile does not
// exist, SE_ERR_NOASSOC when xdg-open cannot be started (it is not installed). UI thread.
HINSTANCE ShellExecute(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                       LPCSTR lpDirectory, int nShowCmd);
#define ShellExecuteA ShellExecute

namespace orlemo::shell {
// The command line ShellExecute runs for lpFile: {"xdg-open", host path}. False when lpFile
// cannot be resolved or does not exist.
bool OpenCommand(LPCSTR lpFile, std::vector<std::string>& argv);
// The file (lpFile as ShellExecute got it) whose opening a WM_SHELL_NOASSOC with this ticket
// reports, into file; false when the ticket is unknown or was taken already. Any thread.
bool TakeOpenFailure(WPARAM wTicket, std::string& file);
} // namespace orlemo::shell
