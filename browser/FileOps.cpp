#include "app/MainDlg.h"
#include "browser/PathGlobals.h"
#include "commands/SelectedRow.h"
#include "platform/core/Runtime.h"
#include "platform/shell/Shell.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kPathTooLong[] = "路径太长!";
const char kParentRow[] = "..";
const char kDeleteFailed[] = "删除文件出错,请检查!";
const CString kNoProgram = "找不到可以打开此文件的程序: ";
const char kKindChanged[] = "列表中的项目已被更改,未删除: ";

// The characters that no DOS name holds: the folder separators, the drive's colon, the
// wildcards, the quote and the redirections.
const char kRefusedNameChars[] = "\\/:*?\"<>|";

// The reason text of a file failure with the given CFileException cause.
CString ReasonText(int nCause, LPCTSTR pszName) {
    CFileException e(nCause, 0, pszName);
    char szReason[256];
    szReason[0] = '\0';
    e.GetErrorMessage(szReason, sizeof(szReason));
    return szReason;
}

// The row keeps its old name, and the user learns why.
void ShowRenameFailure(const CString& strOld, int nCause) {
    AfxMessageBox("重命名失败:" + strOld + "\n" + ReasonText(nCause, strOld), MB_OK);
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

void CMainDlg::OnItemChangedList(NMHDR* /*pNMHDR*/, LRESULT* pResult) {
    *pResult = 0;
    // The commands act on the first selected row, so the buttons say whether it is a file,
    // whatever moved the selection. With no row selected they stay as they are, as after a
    // click beside the rows.
    int nItem = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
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
    // The parent row gives the listed folder and "..": the item reads "C:\data\..", and the
    // platform resolves the step when it becomes the current directory.
    CString strPath;
    if (!JoinListedPath(m_listFiles.GetItemText(nItem, 0), strPath) ||
        strPath.GetLength() > MAX_PATH - 1) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }

    // A folder whose icons cannot be found shows the folder icons.
    int nIcon = SYSIMAGE_FOLDER;
    int nOpenIcon = SYSIMAGE_OPENFOLDER;
    GetIconIndex(strPath, &nIcon, &nOpenIcon);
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
    // The row is an entry of the listed folder, whatever the selector's edit shows meanwhile.
    CString strPath;
    DWORD_PTR dwData = 0;
    if (!orlemo::commands::ReadSelectedRow(*this, strPath, &dwData))
        return;
    if (strPath.GetLength() > MAX_PATH - 1) {
        AfxMessageBox(kPathTooLong, MB_OK);
        return;
    }
    CString strDir = LoadListedFolder();

    if (dwData == 0) {
        // The default verb. No opener at all is said at once; an opener that finds no program
        // for the file says so later (OnShellNoAssoc).
        HINSTANCE hResult =
            ShellExecute(m_hWnd, nullptr, strPath, "explore", strDir, SW_SHOWDEFAULT);
        if ((intptr_t)hResult == SE_ERR_NOASSOC)
            AfxMessageBox(kNoProgram + strPath, MB_OK);
        return;
    }
    // The listing makes the folder current and shows its path in the selector; no selector item
    // is added for it.
    StorePathBuffer(g_szCurrentDir, strPath);
    RestartListing();
}

LRESULT CMainDlg::OnShellNoAssoc(WPARAM wParam, LPARAM /*lParam*/) {
    std::string strFile;
    if (orlemo::shell::TakeOpenFailure(wParam, strFile))
        AfxMessageBox(kNoProgram + strFile.c_str(), MB_OK);
    return 0;
}

void CMainDlg::DeleteSelected() {
    int nCurrent = m_listFiles.GetNextItem(-1, LVNI_SELECTED);
    if (nCurrent == -1)
        return;
    int nCount = (int)m_listFiles.GetSelectedCount();
    // A row whose entry changed its kind was left alone: the list shows it as it is now.
    BOOL bKindChanged = FALSE;

    // The rows stay in the list until the listing restarts, so the indexes do not shift. Each
    // name is joined to the listed folder as one component, so no name is read as a path.
    for (int i = 0; i < nCount && nCurrent != -1; i++) {
        int nNext = m_listFiles.GetNextItem(nCurrent, LVNI_SELECTED);
        CString strName = m_listFiles.GetItemText(nCurrent, 0);
        BOOL bFolder = m_listFiles.GetItemData(nCurrent) != 0;
        nCurrent = nNext;

        // ".." names the folder that holds the one shown.
        if (strName == kParentRow) {
            AfxMessageBox("不能删除上级目录!", MB_OK);
            continue;
        }

        CString strQuestion = "确定要删除" + strName + "吗?";
        // No stops at once: the rows after it are neither asked about nor deleted, and the list
        // keeps showing what it showed, unless an entry was found changed. No is the default, so
        // a stray Enter keeps the entry.
        if (MessageBox(strQuestion, "文件删除", MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) !=
            IDYES) {
            if (bKindChanged && StoreCurrentDirectory())
                RestartListing();
            return;
        }

        CString strPath;
        if (!JoinListedPath(strName, strPath)) {
            AfxMessageBox(kDeleteFailed, MB_OK);
            continue;
        }
        // The entry goes only as the kind the question was about: a file row that is now a
        // folder takes no folder with it, and a folder row that is now a file stays too.
        int nResult = DeleteListedEntry(strPath, bFolder);
        if (nResult == DELETE_KIND_CHANGED) {
            bKindChanged = TRUE;
            AfxMessageBox(kKindChanged + strName, MB_OK);
        } else if (nResult != 0) {
            AfxMessageBox(kDeleteFailed, MB_OK);
        }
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
        ShowRenameFailure(strOld, CFileException::accessDenied);
        return;
    }
    // Both names are entries of the listed folder; neither is read as a path.
    CString strOldPath, strNewPath;
    if (!JoinListedPath(strOld, strOldPath) || !JoinListedPath(strNew, strNewPath)) {
        ShowRenameFailure(strOld, CFileException::badPath);
        return;
    }
    if (DosRename(strOldPath, strNewPath) != 0) {
        ShowRenameFailure(strOld, CFileException::OsErrorToException(errno));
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

void CSysImageList::ShowContextMenu(int nPos, const POINT* pAt) {
    CMenu menu;
    if (!menu.LoadMenu(IDR_LIST_MENU))
        AfxThrowResourceException();
    CMenu* pPopup = menu.GetSubMenu(nPos);
    if (pPopup == nullptr)
        AfxThrowResourceException();

    CPoint point;
    if (pAt != nullptr)
        point = CPoint(pAt->x, pAt->y);
    else
        GetCursorPos(&point);
    // Every item is enabled whatever the row: the commands make their own checks.
    pPopup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd());
    menu.DestroyMenu();
}
