// CComboBox and CComboBoxEx: the extended combo box with icons (window class "ComboBoxEx32").
#pragma once

#include "platform/ui/controls/CommCtrl.h"
#include "platform/ui/controls/ImageList.h"

// Every member is a SendMessage of the matching CB_xxx / CBEM_xxx message to m_hWnd, so any
// thread may call them (see Wnd.h).
//
// The box (its window procedure): items stay in insertion order; each has a text (UTF-8, given
// back byte for byte), an image and a selected image, indexes into the box's image list; the
// list shows an item's image, the edit box the selected item's selected image. With
// CBS_DROPDOWN the edit box is editable, and its text is the window text (GetWindowText,
// SetWindowText), which need not match any item. Notifications to the parent (WM_COMMAND):
// CBN_DROPDOWN before the drop-down list opens (the handler may still change the items),
// CBN_SELCHANGE after the user chose an item (with the mouse, the arrow keys or the wheel; also
// the item already selected, which puts its text back), with the edit box already showing it. No
// message notifies, except CB_SHOWDROPDOWN, which opens the list with its CBN_DROPDOWN.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    CComboBox() = default;

    int GetCount() const;
    // The selected item, or CB_ERR (-1) when none is.
    int GetCurSel() const;
    // Selects nSelect and shows its text and selected image in the edit box; -1 clears the
    // selection and the edit box. Sends no CBN_SELCHANGE. Returns nSelect, or CB_ERR for -1 or
    // an index out of range (the selection is then cleared).
    int SetCurSel(int nSelect);
    // Copies item nIndex's text with its NUL into lpszText, which must hold GetLBTextLen + 1
    // bytes. Returns the length, or CB_ERR.
    int GetLBText(int nIndex, LPTSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    // The first item after nIndexStart (-1: from the first), wrapping round, whose whole text
    // equals lpszFind without regard to case; CB_ERR when none does.
    int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
    void ShowDropDown(BOOL bShowIt = TRUE);
    BOOL GetDroppedState() const;

protected:
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
};

class CComboBoxEx : public CComboBox {
    DECLARE_DYNAMIC(CComboBoxEx)
public:
    CComboBoxEx() = default;

    // Mask CBEIF_TEXT, CBEIF_IMAGE, CBEIF_SELECTEDIMAGE, CBEIF_LPARAM. iItem -1 (or past the
    // end) appends. Returns the new item's index, or -1.
    int InsertItem(const COMBOBOXEXITEM* pCBItem);
    // Removes item iIndex. If it was selected, nothing is selected and the edit box keeps its
    // text. Returns the items left, or CB_ERR.
    int DeleteItem(int iIndex);
    BOOL GetItem(COMBOBOXEXITEM* pCBItem);
    BOOL SetItem(const COMBOBOXEXITEM* pCBItem);
    // CBEM_SETIMAGELIST: the box shows icons of this list and never destroys it. Returns the
    // previous handle.
    HIMAGELIST SetImageList(CImageList* pImageList);
    HIMAGELIST SetImageList(HIMAGELIST hImageList);
    HIMAGELIST GetImageList() const;
};
