#include "app/MainDlg.h"
#include "browser/PathGlobals.h"
#include "platform/core/Runtime.h"
#include "platform/shell/Shell.h"

#include <cerrno>
#include <cstring>

namespace {

const char kPathTooLong[] = "路径太长!";
const char kParentRow[] = "..";

// The characters that no DOS name holds: the folder separators, the drive's colon, the
// wildcards, the quote and the redirections.
const char kRefusedNameChars[] = "\\/:*?\"<>|";

// The delete operation's name list: one name, its NUL and the NUL that ends the list.
constexpr size_t kDeleteNamesSize = 256;

// Appends a backslash to strPath unless it ends in one, then pszName.
CString JoinPath(const CString& strPath, LPCTSTR pszName) {
    CString strJoined(strPath);
    if (strJoined.IsEmpty() || strJoined[strJoined.GetLength() - 1] != '\\')
        strJoined += '\\';
    strJoined += pszName;
    return strJoined;
}

// The reason text of a failed run-time call, as the failure messages give it.
CString ReasonText(int nError, LPCTSTR pszName) {
    CFileException e(CFileException::OsErrorToException(nError), nError, pszName);
    char szReason[256];
    szReason[0] = '\0';
    e.GetErrorMessage(szReason, sizeof(szReason));
    return szReason;
}

// The row keeps its old name, and the user learns why.
void ShowRenameFailure(const CString& strOld, int nError) {
    AfxMessageBox("重命名失败:" + strOld + "\n" + ReasonText(nError, strOld), MB_OK);
}

} // namespace

void CMainDlg::OnClickList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    int nItem = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    // A click beside the rows leaves the buttons as they are.
    if (nItem == -1)
        return;
    BOOL bFile = m_listFiles.GetItemData(nItem) == 0;
    m_btnCompress.EnableWindow(bFile);
    m_btnDecompress.EnableWindow(bFile);
}

void CMainDlg::OnDblClickList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    int nItem = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (nItem == -1)
        return;
    // After a double-click the clicked row is the first selected one, which OpenSelected opens.
    if (m_listFiles.GetItemData(nItem) == 0) {
        OpenSelected();
        return;
    }

    if (!StoreCurrentDirectory()) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }
    char szName[MAX_PATH];
    m_listFiles.GetItemText(nItem, 0, szName, MAX_PATH);
    // The parent row gives the current folder and "..": the item reads "C:\data\..", and the
    // platform resolves the step when it becomes the current directory.
    CString strPath = JoinPath(LoadPathBuffer(g_szCurrentDir), szName);
    if (strPath.GetLength() > MAX_PATH - 1) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }

    // A folder whose icons cannot be found shows the folder icons.
    int nIcon = SYSIMAGE_FOLDER;
    int nOpenIcon = SYSIMAGE_OPENFOLDER;
    GetIconIndex(szName, &nIcon, &nOpenIcon);
    int nSelectorItem = AddSelectorItem(strPath, nIcon, nOpenIcon);
    m_comboDrive.SendMessage(CB_SETCURSEL, nSelectorItem, 0);

    // A folder that cannot become current (removed meanwhile) lists the unchanged current
    // directory again, without a message.
    SetCurrentDirectory(strPath);
    if (!StoreCurrentDirectory()) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }
    RestartListing();
}

void CMainDlg::OpenSelected() {
    int nItem = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
    if (nItem == -1)
        return;
    if (!ReadSelectorText())
        return;

    DWORD_PTR dwData = m_listFiles.GetItemData(nItem);
    char szName[MAX_PATH];
    m_listFiles.GetItemText(nItem, 0, szName, MAX_PATH);
    CString strDir = LoadPathBuffer(g_szCurrentDir);
    CString strPath = JoinPath(strDir, szName);
    if (strPath.GetLength() > MAX_PATH - 1) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }

    if (dwData == 0) {
        // The default verb; whether a program was found is not reported.
        ShellExecute(m_hWnd, nullptr, strPath, "explore", strDir, SW_SHOWDEFAULT);
        return;
    }
    // The listing makes the folder current and shows its path in the selector; no selector item
    // is added for it.
    StorePathBuffer(g_szCurrentDir, strPath);
    RestartListing();
}

void CMainDlg::DeleteSelected() {
    int nCurrent = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
    if (nCurrent == -1)
        return;
    int nCount = (int)m_listFiles.GetSelectedCount();

    SHFILEOPSTRUCT fileOp;
    memset(&fileOp, 0, sizeof(fileOp));
    fileOp.hwnd = nullptr;
    fileOp.wFunc = FO_DELETE;
    fileOp.fFlags = FOF_NOCONFIRMATION;
    char szNames[kDeleteNamesSize];

    // The rows stay in the list until the listing restarts, so the indexes do not shift. The
    // names are bare: they resolve against the current directory, the folder the last listing
    // made current.
    for (int i = 0; i < nCount && nCurrent != -1; i++) {
        int nNext = m_listFiles.GetNextItem(nCurrent, LVNI_SELECTED);
        CString strName = m_listFiles.GetItemText(nCurrent, 0);
        nCurrent = nNext;

        // ".." names the folder that holds the one shown.
        if (strName == kParentRow) {
            AfxMessageBox("不能删除上级目录!", MB_OK);
            continue;
        }
        size_t nLength = (size_t)strName.GetLength();
        if (nLength + 2 > sizeof(szNames)) {
            AfxMessageBox(kPathTooLong, MB_OK);
            continue;
        }

        CString strQuestion = "确定要删除" + strName + "吗?";
        // No stops at once: the rows after it are neither asked about nor deleted, and the list
        // keeps showing what it showed.
        if (MessageBox(strQuestion, "文件删除", MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;

        memcpy(szNames, (LPCTSTR)strName, nLength + 1);
        szNames[nLength + 1] = '\0';
        fileOp.pFrom = szNames;
        if (SHFileOperation(&fileOp) != 0)
            AfxMessageBox("删除文件出错,请检查!", MB_OK);
    }

    if (!StoreCurrentDirectory())
        AfxMessageBox(kPathTooLong, MB_OK);
    RestartListing();
}

void CMainDlg::OnEndLabelEditList(NMHDR* pNMHDR, LRESULT* pResult) {
    // 0 keeps the list's own text; the row's text is set here once the entry has its new name.
    *pResult = 0;
    const NMLVDISPINFO* pInfo = reinterpret_cast<const NMLVDISPINFO*>(pNMHDR);
    CString strOld = m_listFiles.GetItemText(pInfo->item.iItem, 0);
    // A cancelled edit, or a row that is gone: an empty old name would name the current folder.
    if (pInfo->item.pszText == nullptr || strOld.IsEmpty())
        return;
    CString strNew(pInfo->item.pszText);
    if (strNew == strOld)
        return;
    if (strNew.IsEmpty() || strpbrk(strNew, kRefusedNameChars) != nullptr) {
        AfxMessageBox("文件名不能为空,也不能包含下列字符: \\ / : * ? \" < > |", MB_OK);
        return;
    }

    // The parent row is not an entry of the folder shown: renaming it would rename the folder
    // that holds this one.
    if (strOld == kParentRow) {
        ShowRenameFailure(strOld, EACCES);
        return;
    }
    if (DosRename(strOld, strNew) != 0) {
        ShowRenameFailure(strOld, errno);
        return;
    }
    m_listFiles.SetItemText(pInfo->item.iItem, pInfo->item.iSubItem, strNew);
}

void CMainDlg::OnRightClickList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    // A right-click beside the rows shows no menu.
    if (reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem == -1)
        return;
    ShowContextMenu(0);
}

void CSysImageList::ShowContextMenu(int nPos) {
    CMenu menu;
    if (!menu.LoadMenu(IDR_LIST_MENU))
        AfxThrowResourceException();
    CMenu* pPopup = menu.GetSubMenu(nPos);
    if (pPopup == nullptr)
        AfxThrowResourceException();

    CPoint point;
    GetCursorPos(&point);
    // Every item is enabled whatever the row: the commands make their own checks.
    pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd());
    menu.DestroyMenu();
}
