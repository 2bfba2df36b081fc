// CSysImageList: the shell's system image list and the file list's columns and rows.
#pragma once

#include "platform/ui/AfxWin.h"

#include "browser/FileListEntry.h"

#include <string>
#include <unordered_map>

// The second base of the main dialog. It holds the shell's one system image list of small
// icons without owning it, and sets up and fills the file list. Every operation runs on the UI
// thread.
class CSysImageList {
public:
    // Takes the system image list's handle from the shell (SHGetFileInfo on "C:\" with
    // SHGFI_SYSICONINDEX | SHGFI_SMALLICON); stays empty when the shell gives none.
    CSysImageList();
    // Detaches the handle, so that the system image list is never destroyed.
    virtual ~CSysImageList();
    CSysImageList(const CSysImageList&) = delete;
    CSysImageList& operator=(const CSysImageList&) = delete;

    // Inserts the columns "文件名" (left, 160 px), "日期" (centred, 150 px) and "文件大小"
    // (centred, 140 px) into pList.
    void InsertColumns(CListCtrl* pList);
    // Gives the system image list to pList as its small-icon list and, when pCombo is given, to
    // the selector as its image list. Returns TRUE.
    BOOL AttachImageList(CListCtrl* pList, CComboBoxEx* pCombo = nullptr);
    // Looks up the small icon of pszPath (a trailing backslash is added unless there is one) and
    // stores its index in the system image list through pIcon; with pOpenIcon, also the index of
    // its "open" icon. Relative names resolve against the current directory. A failed lookup
    // shows "111" (icon) or "222" (open icon) and leaves that output unwritten.
    void GetIconIndex(LPCTSTR pszPath, int* pIcon, int* pOpenIcon = nullptr);
    // Inserts one row for pEntry: a folder at the top, a file at the end; item data bFolder;
    // date and size in columns 1 and 2. With nMode 2 (WM_LIST_ITEM's lParam, always 2) the
    // image is the shell's icon for the entry's kind, as the listing found it (bFolder), and,
    // for a file, its extension: the shell is asked once per kind and extension, with the
    // row's full path in the listed folder and without touching the disk, so neither the
    // current directory nor an entry gone since it was listed changes the icon. A lookup that
    // fails gives the plain folder or file icon and shows nothing.
    void InsertFileRow(CListCtrl* pList, const FileListEntry* pEntry, int nMode);
    // Inserts the parent row ".." at the top: image 1, item data 1, date and size empty.
    void InsertParentRow(CListCtrl* pList);
    // Shows pop-up nPos (always 0: the untitled one) of menu 133, the file list's context menu,
    // with its top left corner at the cursor (at *pAt, in screen coordinates, when the keyboard
    // asked for it), owned by the application's main window (the main
    // dialog), and runs it until the user chooses an item or dismisses it. The chosen item
    // reaches the owner as WM_COMMAND before this returns. The menu lives only during the call.
    // Throws CResourceException* when the menu cannot be loaded.
    void ShowContextMenu(int nPos, const POINT* pAt = nullptr);

protected:
    CImageList m_sysImageList; // holds the system image list's handle; never owns it

private:
    // The image of a listed row by the entry's kind and extension (see InsertFileRow).
    int RowImage(const FileListEntry* pEntry);

    // Image indexes the shell gave, by kind: "/" for a folder, "." and the extension (as the
    // name spells it) for a file.
    std::unordered_map<std::string, int> m_mapKindImages;
};
