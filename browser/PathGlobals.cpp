#include "browser/PathGlobals.h"

#include <cstring>
#include <mutex>
#include <string>

char g_szCurrentDir[MAX_PATH];
char g_szSelectedPath[MAX_PATH];
char g_szArchiveName[MAX_PATH];
CMainDlg* g_pMainDlg = nullptr;

namespace {
// Under the path lock.
CString s_strListedFolder;

std::mutex& PathMutex() {
    static std::mutex mutex;
    return mutex;
}
} // namespace

CPathLock::CPathLock() {
    PathMutex().lock();
}

CPathLock::~CPathLock() {
    PathMutex().unlock();
}

BOOL StorePathBuffer(char* pBuffer, LPCTSTR pszPath) {
    if (pszPath == nullptr)
        return FALSE;
    size_t nLength = strlen(pszPath);
    if (nLength > MAX_PATH - 1)
        return FALSE;
    CPathLock lock;
    memcpy(pBuffer, pszPath, nLength + 1);
    return TRUE;
}

CString LoadPathBuffer(const char* pBuffer) {
    CPathLock lock;
    return CString(pBuffer);
}

BOOL StoreCurrentDirectory() {
    char szDir[MAX_PATH];
    DWORD nLength = GetCurrentDirectory(MAX_PATH, szDir);
    // A result of MAX_PATH or more is the size the directory would need: it does not fit.
    if (nLength == 0 || nLength >= MAX_PATH)
        return FALSE;
    return StorePathBuffer(g_szCurrentDir, szDir);
}

void StoreListedFolder() {
    CString strDir;
    DWORD nSize = GetCurrentDirectory(0, nullptr);
    // The directory may change between the two calls; a second size is taken again.
    for (int nTry = 0; nTry < 4 && nSize != 0; ++nTry) {
        std::string buffer(nSize, '\0');
        DWORD nLength = GetCurrentDirectory(nSize, buffer.data());
        if (nLength < nSize) {
            strDir = CString(buffer.data(), (int)nLength);
            break;
        }
        nSize = nLength;
    }
    CPathLock lock;
    s_strListedFolder = strDir;
}

CString LoadListedFolder() {
    CPathLock lock;
    return s_strListedFolder;
}

BOOL JoinListedPath(LPCTSTR pszName, CString& strPath) {
    return orlemo::JoinPath(LoadListedFolder(), pszName, strPath);
}
