#include "app/StartPath.h"

#include "app/MainDlg.h"
#include "browser/PathGlobals.h"
#include "platform/core/Drives.h"
#include "platform/core/PosixSys.h"

#include <string>

namespace orlemo::app {

StartLocation LocateStartPath(const char* pszHostPath) {
    StartLocation where;
    std::string path = pszHostPath != nullptr ? pszHostPath : "";
    if (path.empty())
        return where;
    // "dir/" names dir; "/" stays the root.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();

    // The folder part is resolved; the last component is looked up as it is, so that a link
    // is the entry the user chose, not the file it points to.
    size_t nSlash = path.rfind('/');
    std::string folder =
        nSlash == std::string::npos ? "." : path.substr(0, nSlash == 0 ? 1 : nSlash);
    std::string name = nSlash == std::string::npos ? path : path.substr(nSlash + 1);
    std::string host;
    if (path == "/" || name == "." || name == "..") {
        if (sys::RealPath(path, host) != 0)
            return where;
        name.clear();
    } else {
        std::string realFolder;
        if (sys::RealPath(folder, realFolder) != 0)
            return where;
        host = realFolder == "/" ? "/" + name : realFolder + "/" + name;
    }

    sys::FileInfo info;
    bool bExists = sys::Stat(host, info) == 0;
    bool bFolder = bExists && info.isDir;
    std::string dosFolder;
    if (bFolder || name.empty()) {
        dosFolder = drives::ToDos(host);
    } else {
        size_t nLast = host.rfind('/');
        dosFolder = drives::ToDos(nLast == 0 ? "/" : host.substr(0, nLast));
    }
    if (dosFolder.empty()) {
        where.kind = StartKind::outside;
        return where;
    }
    if (!bExists)
        return where;
    if (dosFolder.size() >= MAX_PATH) {
        where.kind = StartKind::tooLong;
        return where;
    }
    where.kind = bFolder ? StartKind::folder : StartKind::file;
    where.strFolder = dosFolder.c_str();
    if (!bFolder)
        where.strName = name.c_str();
    return where;
}

CString StartPathMessage(StartKind kind, const char* pszHostPath) {
    switch (kind) {
    case StartKind::outside:
        return CString("路径不在任何驱动器中: ") + pszHostPath;
    case StartKind::tooLong:
        return "路径太长!";
    default:
        return CString("找不到文件: ") + pszHostPath;
    }
}

} // namespace orlemo::app

using orlemo::app::StartKind;

void CMainDlg::OpenStartPath() {
    if (m_strStartPath.IsEmpty())
        return;
    StartKind kind = OpenHostPath(m_strStartPath, FALSE);
    // Said once the window shows, over the usual start.
    if (kind != StartKind::folder && kind != StartKind::file)
        PostMessage(WM_START_PATH, START_PATH_REFUSED, (LPARAM)kind);
}

StartKind CMainDlg::OpenHostPath(LPCTSTR pszHostPath, BOOL bCompressFile) {
    orlemo::app::StartLocation where = orlemo::app::LocateStartPath(pszHostPath);
    if (where.kind != StartKind::folder && where.kind != StartKind::file)
        return where.kind;
    // A folder that cannot be listed (unreadable) leaves the window as it is.
    if (!SetCurrentDirectory(where.strFolder) || !StorePathBuffer(g_szCurrentDir, where.strFolder))
        return StartKind::missing;
    RestartListing();
    // The folder as the listing records it, to tell its own listing from one the user starts.
    // Taken after the restart: the listing it stopped may have moved the current directory
    // back to its own folder meanwhile; the new one moves it to this folder too.
    char szFolder[MAX_PATH];
    DWORD nLength =
        SetCurrentDirectory(where.strFolder) ? GetCurrentDirectory(MAX_PATH, szFolder) : 0;
    m_strStartFolder = nLength > 0 && nLength < MAX_PATH ? szFolder : "";
    // Set after the restart, so that the end of a listing it stopped cannot take the row.
    m_strStartRow = where.strName;
    m_bStartCompress = bCompressFile;
    return where.kind;
}

LRESULT CMainDlg::OnStartPath(WPARAM wParam, LPARAM lParam) {
    if (wParam == START_PATH_REFUSED) {
        AfxMessageBox(orlemo::app::StartPathMessage((StartKind)lParam, m_strStartPath), MB_OK);
        return 0;
    }
    // A listing started since the start folder's ended has emptied the list again.
    CWinThread* pThread = m_pListThread;
    if (m_strStartRow.IsEmpty() || pThread == nullptr || (LPARAM)pThread != lParam) {
        m_strStartRow.Empty();
        return 0;
    }
    // The listing has sent its end; what it still does, selecting its first row, comes first.
    // It is not awaited here: a wait runs sent calls, and a restart among them would delete the
    // thread. The message comes again instead.
    if (!orlemo::IsSignalled(pThread->m_hThread)) {
        PostMessage(WM_START_PATH, START_PATH_LISTED, lParam);
        return 0;
    }
    CString strRow = m_strStartRow;
    m_strStartRow.Empty();
    for (int i = 0; i < m_listFiles.GetItemCount(); i++) {
        if (m_listFiles.GetItemData(i) != 0 || m_listFiles.GetItemText(i, 0) != strRow)
            continue;
        m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        m_listFiles.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_listFiles.EnsureVisible(i, FALSE);
        // An archive is offered for decompression at once, as "解压" does; a dropped file is
        // compressed as "压缩" does.
        if (strRow.GetLength() > 3 && strRow.Right(3) == ".zg")
            OnDecompress();
        else if (m_bStartCompress)
            OnCompress();
        return 0;
    }
    return 0;
}

void CMainDlg::PostStartPathListed() {
    if (m_strStartRow.IsEmpty())
        return;
    // The first listing to end after the start decides: the start folder's own selects the row;
    // any other (the user went elsewhere first) drops it.
    if (LoadListedFolder() != m_strStartFolder) {
        m_strStartRow.Empty();
        return;
    }
    PostMessage(WM_START_PATH, START_PATH_LISTED, (LPARAM)m_pListThread);
}
