/*
 * Fills the file list's columns and rows and supplies their icons from the shell's shared
 * small-icon list. The constructor obtains that list, and AttachImageList hands it to the
 * controls; the indexes found by GetIconIndex and RowImage have meaning only in controls that use
 * it. InsertFileRow takes each entry from the listing and, in mode 2, gets its image through
 * RowImage, which keeps earlier answers in a map. The columns must exist before rows arrive,
 * because date and size are written into columns 1 and 2.
 */
#include "browser/SysImageList.h"

#include "browser/PathGlobals.h"
#include "platform/shell/Shell.h"

#include <cstring>

// Whole kilobytes are cut off, not rounded: 1024 gives "1024Bytes", while 1025 and 2047 both give
// "1KB".
void FormatSizeText(ULONGLONG nLength, char* pszSize) {
    if (nLength <= 1024)
        snprintf(pszSize, sizeof(FileListEntry::szSize), "%lluBytes", (unsigned long long)nLength);
    else
        snprintf(pszSize, sizeof(FileListEntry::szSize), "%lluKB",
                 (unsigned long long)(nLength / 1024));
}

CSysImageList::CSysImageList() {
    SHFILEINFO sfi;
    memset(&sfi, 0, sizeof(sfi));
    HIMAGELIST hImageList = (HIMAGELIST)SHGetFileInfo("C:\\", 0, &sfi, sizeof(sfi),
                                                      SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    if (hImageList != nullptr)
        m_sysImageList.Attach(hImageList);
}

CSysImageList::~CSysImageList() {
    if (m_sysImageList.m_hImageList != nullptr)
        m_sysImageList.Detach();
}

void CSysImageList::InsertColumns(CListCtrl* pList) {
    static const char* const kHeadings[3] = {"文件名", "日期", "文件大小"};
    static const int kFormats[3] = {LVCFMT_LEFT, LVCFMT_CENTER, LVCFMT_CENTER};
    for (int i = 0; i < 3; i++)
        pList->InsertColumn(i, kHeadings[i], kFormats[i], 160 - 10 * i);
}

BOOL CSysImageList::AttachImageList(CListCtrl* pList, CComboBoxEx* pCombo) {
    HIMAGELIST hImageList = m_sysImageList.m_hImageList;
    ::SendMessage(pList->m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)hImageList);
    if (pCombo != nullptr)
        ::SendMessage(pCombo->m_hWnd, CBEM_SETIMAGELIST, 0, (LPARAM)hImageList);
    return TRUE;
}

void CSysImageList::GetIconIndex(LPCTSTR pszPath, int* pIcon, int* pOpenIcon) {
    // The shell is asked for the name with a trailing backslash; a root keeps its one.
    CString strPath(pszPath);
    // The empty test comes first because the index of the last character would otherwise be -1.
    if (strPath.IsEmpty() || strPath[strPath.GetLength() - 1] != '\\')
        strPath += '\\';

    SHFILEINFO sfi;
    memset(&sfi, 0, sizeof(sfi));
    if (!SHGetFileInfo(strPath, 0, &sfi, sizeof(sfi),
                       SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_SMALLICON)) {
        AfxMessageBox("111", MB_OK);
        // A failure here also skips the open icon, so neither output is written.
        return;
    }
    *pIcon = sfi.iIcon;
    // SHGFI_ICON creates an icon that the caller owns; only the index is kept, so without this
    // each lookup would leak a handle.
    DestroyIcon(sfi.hIcon);

    if (pOpenIcon == nullptr)
        return;
    memset(&sfi, 0, sizeof(sfi));
    if (!SHGetFileInfo(strPath, 0, &sfi, sizeof(sfi),
                       SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_OPENICON | SHGFI_SMALLICON)) {
        AfxMessageBox("222", MB_OK);
        return;
    }
    *pOpenIcon = sfi.iIcon;
    DestroyIcon(sfi.hIcon);
}

int CSysImageList::RowImage(const FileListEntry* pEntry) {
    // A row whose icon lookup failed shows the plain folder or file icon.
    const bool bFolder = pEntry->bFolder == 1;
    const int nPlain = bFolder ? SYSIMAGE_FOLDER : SYSIMAGE_FILE;
    // The shell's icon of a file depends on its extension only: what follows the last dot,
    // unless the name only starts with one.
    std::string strKind = "/";
    // "a.tar.gz" gives the key ".gz", while "README" and ".profile" give ".". File keys start with
    // a dot, so none can equal the folder key "/".
    if (!bFolder) {
        const char* pszDot = strrchr(pEntry->szName, '.');
        strKind = pszDot != nullptr && pszDot != pEntry->szName ? pszDot : ".";
    }
    auto it = m_mapKindImages.find(strKind);
    if (it != m_mapKindImages.end())
        return it->second;

    CString strPath;
    // Failures are not stored in the map, so the next row of the same kind asks again.
    if (!JoinListedPath(pEntry->szName, strPath))
        return nPlain;
    SHFILEINFO sfi;
    memset(&sfi, 0, sizeof(sfi));
    const DWORD dwKind = bFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (!SHGetFileInfo(strPath, dwKind, &sfi, sizeof(sfi),
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES))
        return nPlain;
    m_mapKindImages.emplace(std::move(strKind), sfi.iIcon);
    return sfi.iIcon;
}

void CSysImageList::InsertFileRow(CListCtrl* pList, const FileListEntry* pEntry, int nMode) {
    int nItem = 0;
    // Each folder goes in at index 0, so folders A and B followed by file x end up as B, A, x.
    if (pEntry->bFolder != 1)
        nItem = (int)::SendMessage(pList->m_hWnd, LVM_GETITEMCOUNT, 0, 0);

    int nImage = pEntry->bFolder == 1 ? SYSIMAGE_FOLDER : SYSIMAGE_FILE;
    if (nMode == 2)
        nImage = RowImage(pEntry);

    LVITEM item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = nItem;
    item.iSubItem = 0;
    item.pszText = const_cast<LPTSTR>(pEntry->szName);
    item.iImage = nImage;
    item.lParam = pEntry->bFolder;
    // The control returns the index the row really got, and the column texts below must go to that
    // one.
    int nRow = (int)::SendMessage(pList->m_hWnd, LVM_INSERTITEM, 0, (LPARAM)&item);
    if (nRow < 0)
        return;

    // Narrowed to text so that the column writes leave the row's image and item data alone.
    item.mask = LVIF_TEXT;
    item.iItem = nRow;
    item.iSubItem = 1;
    item.pszText = const_cast<LPTSTR>(pEntry->szDate);
    ::SendMessage(pList->m_hWnd, LVM_SETITEM, 0, (LPARAM)&item);
    item.iSubItem = 2;
    item.pszText = const_cast<LPTSTR>(pEntry->szSize);
    ::SendMessage(pList->m_hWnd, LVM_SETITEM, 0, (LPARAM)&item);
}

// Index 0 is also where InsertFileRow puts folders, so this row stays first only until another
// folder is inserted.
void CSysImageList::InsertParentRow(CListCtrl* pList) {
    LVITEM item;
    memset(&item, 0, sizeof(item));
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = 0;
    item.pszText = const_cast<LPTSTR>("..");
    item.iImage = 1;
    pList->InsertItem(&item);

    memset(&item, 0, sizeof(item));
    item.mask = LVIF_PARAM;
    item.iItem = 0;
    item.lParam = 1;
    pList->SetItem(&item);
}
