#include "app/MainDlg.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"
#include "platform/shell/Shell.h"

#include <cstring>

void CMainDlg::InitBrowser() {
    orlemo::browser::ResetListingState();
    m_pListThread = nullptr;
    g_pMainDlg = this;
    InsertColumns(&m_listFiles);
    AttachImageList(&m_listFiles, &m_comboDrive);
    m_listFiles.SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                            LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    FillDriveList();
    m_comboDrive.SendMessage(
        CB_SETCURSEL, m_comboDrive.SendMessage(CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "C:\\"), 0);
    SetCurrentDirectory("C:\\");
    ReadSelectorText();
    RestartListing();
}

void CMainDlg::FillDriveList() {
    m_nDriveCount = 0;
    char szDrives[MAX_PATH];
    memset(szDrives, 0, sizeof(szDrives));
    // A list that does not fit the buffer is left empty rather than cut.
    DWORD nLength = GetLogicalDriveStrings(MAX_PATH, szDrives);
    if (nLength >= MAX_PATH)
        szDrives[0] = '\0';
    for (const char* pszRoot = szDrives; *pszRoot != '\0'; pszRoot += strlen(pszRoot) + 1) {
        m_nDriveCount++;
        // A drive whose lookup failed shows the drive icon.
        int nIcon = SYSIMAGE_DRIVE;
        int nOpenIcon = SYSIMAGE_DRIVE;
        GetIconIndex(pszRoot, &nIcon, &nOpenIcon);
        AddSelectorItem(pszRoot, nIcon, nOpenIcon);
    }
}

int CMainDlg::AddSelectorItem(LPCTSTR pszText, int nImage, int nSelectedImage) {
    int nItem = (int)m_comboDrive.SendMessage(CB_GETCOUNT, 0, 0);
    COMBOBOXEXITEM item;
    memset(&item, 0, sizeof(item));
    item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = nItem;
    item.pszText = const_cast<LPTSTR>(pszText);
    item.iImage = nImage;
    item.iSelectedImage = nSelectedImage;
    m_comboDrive.InsertItem(&item);
    return nItem;
}

BOOL CMainDlg::ReadSelectorText() {
    CString strText;
    m_comboDrive.GetWindowText(strText);
    if (!StorePathBuffer(g_szCurrentDir, strText)) {
        AfxMessageBox("路径太长!", MB_OK);
        return FALSE;
    }
    return TRUE;
}

void CMainDlg::ChangeDrive() {
    char szPrevious[MAX_PATH];
    DWORD nLength = GetCurrentDirectory(MAX_PATH, szPrevious);
    if (nLength == 0 || nLength >= MAX_PATH)
        szPrevious[0] = '\0';

    // The item's own text, not the edit box's: the edit box may show the new item only after
    // this notification.
    int nItem = (int)m_comboDrive.SendMessage(CB_GETCURSEL, 0, 0);
    CString strRoot;
    if (nItem >= 0)
        m_comboDrive.GetLBText(nItem, strRoot);

    BOOL bReady = nItem >= 0 && SetCurrentDirectory(strRoot);
    if (!bReady && nItem >= 0) {
        AfxMessageBox("请插入磁盘再试", MB_OK);
        bReady = SetCurrentDirectory(strRoot);
    }
    if (bReady) {
        SetCurrentDirectory(strRoot);
        if (StorePathBuffer(g_szCurrentDir, strRoot))
            RestartListing();
        return;
    }

    int nPrevious =
        (int)m_comboDrive.SendMessage(CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)szPrevious);
    if (nPrevious >= 0) {
        m_comboDrive.SendMessage(CB_SETCURSEL, nPrevious, 0);
        return;
    }
    // The failed drive's item is still selected; the folder's text shows with no item selected.
    m_comboDrive.SendMessage(CB_SETCURSEL, (WPARAM)-1, 0);
    m_comboDrive.SetWindowText(szPrevious);
}

void CMainDlg::OnDropDownDrive() {
    int nCount = (int)m_comboDrive.SendMessage(CB_GETCOUNT, 0, 0);
    for (int i = nCount - 1; i >= m_nDriveCount; i--)
        m_comboDrive.DeleteItem(i);
}

void CMainDlg::OnEndEditDrive(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const NMCBEENDEDIT* pEdit = reinterpret_cast<const NMCBEENDEDIT*>(pNMHDR);
    CString strListed = LoadListedFolder();
    // The whole text: the record holds it cut to 259 bytes.
    CString strTyped;
    m_comboDrive.GetWindowText(strTyped);
    // An edit left without Enter is dropped: the box shows the folder the list shows.
    if (pEdit->iWhy != CBENF_RETURN) {
        if (strTyped != strListed)
            m_comboDrive.SetWindowText(strListed);
        return;
    }

    // A relative path is taken from the listed folder; the folder becomes current in the form
    // the platform gives it, which is what the listing will show.
    SetCurrentDirectory(strListed);
    if (strTyped.IsEmpty() || !SetCurrentDirectory(strTyped) || !StoreCurrentDirectory()) {
        SetCurrentDirectory(strListed);
        m_comboDrive.SetWindowText(strListed);
        AfxMessageBox("找不到文件夹: " + strTyped, MB_OK);
        return;
    }
    RestartListing();
}
