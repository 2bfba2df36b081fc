// The global path buffers shared by the dialog, the listing thread and the command threads.
#pragma once

#include "platform/core/Afx.h"

class CMainDlg;

// Each buffer holds a NUL-terminated path of at most 259 bytes. Every read and write goes
// through the one path lock (CPathLock, or the helpers below, which take it), so that no thread
// ever sees half a path.
extern char g_szCurrentDir[MAX_PATH];   // full path of the current folder
extern char g_szSelectedPath[MAX_PATH]; // the file chosen for compression or extraction
extern char g_szArchiveName[MAX_PATH];  // the name the compress command's save dialog offers

// The one main dialog; set by InitBrowser before the first listing starts.
extern CMainDlg* g_pMainDlg;

// Holds the path lock for its lifetime. Not recursive: do not call the helpers below, or
// anything that sends a window message, while holding it.
class CPathLock {
public:
    CPathLock();
    ~CPathLock();
    CPathLock(const CPathLock&) = delete;
    CPathLock& operator=(const CPathLock&) = delete;
};

// Copies pszPath with its NUL into pBuffer (one of the three globals) under the path lock.
// Returns FALSE and leaves the buffer unchanged when pszPath is null or longer than 259 bytes.
// Any thread.
BOOL StorePathBuffer(char* pBuffer, LPCTSTR pszPath);
// Returns a copy of pBuffer (one of the three globals) taken under the path lock. Any thread.
CString LoadPathBuffer(const char* pBuffer);
// Records the layer's current directory, in full, as the folder whose entries the list shows.
// Called by the listing thread once it has made its folder current, before its first row.
// Any thread.
void StoreListedFolder();
// The folder recorded by StoreListedFolder (full DOS form, of any length); "" before the first
// listing. Any thread.
CString LoadListedFolder();
// The full path of the list's row called pszName: JoinPath of the listed folder and the row's
// name as one component, whatever bytes it holds. Every operation on a row takes its path from
// here. FALSE when there is no listed folder or the name cannot be one component. Any thread.
BOOL JoinListedPath(LPCTSTR pszName, CString& strPath);
// Copies the current directory (GetCurrentDirectory with a limit of 260) into g_szCurrentDir
// under the path lock. Returns FALSE and leaves it unchanged when the directory does not fit.
// Any thread.
BOOL StoreCurrentDirectory();
