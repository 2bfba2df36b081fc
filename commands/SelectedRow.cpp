#include "commands/SelectedRow.h"

#include "app/MainDlg.h"
#include "browser/PathGlobals.h"

namespace orlemo::commands {

BOOL ReadSelectedRow(CMainDlg& dlg, CString& strPath, DWORD_PTR* pdwData) {
    int nIndex = (int)dlg.m_listFiles.SendMessage(LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED);
    // With no row selected neither command has a file to work on.
    if (nIndex < 0)
        return FALSE;
    *pdwData = dlg.m_listFiles.GetItemData(nIndex);
    // The row is an entry of the listed folder, whatever the selector's edit shows meanwhile.
    if (!JoinListedPath(dlg.m_listFiles.GetItemText(nIndex, 0), strPath)) {
        AfxMessageBox("路径太长!", MB_OK, 0);
        return FALSE;
    }
    return TRUE;
}

BOOL ReadSelectedFile(CMainDlg& dlg, CString& strPath) {
    DWORD_PTR dwData = 0;
    if (!ReadSelectedRow(dlg, strPath, &dwData))
        return FALSE;
    if (dwData != 0) {
        AfxMessageBox("请选择一个文件!", MB_OK, 0);
        return FALSE;
    }
    if (!StorePathBuffer(g_szSelectedPath, strPath)) {
        AfxMessageBox("路径太长!", MB_OK, 0);
        return FALSE;
    }
    return TRUE;
}

void SplitBaseAndExtension(LPCTSTR lpszPath, CString& strBase, CString& strExt) {
    char szDrive[_MAX_DRIVE], szDir[_MAX_DIR], szFname[_MAX_FNAME], szExt[_MAX_EXT];
    _splitpath(lpszPath, szDrive, szDir, szFname, szExt);
    strBase = szFname;
    strExt = szExt;
}

} // namespace orlemo::commands
