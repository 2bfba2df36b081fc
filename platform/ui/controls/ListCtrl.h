// CListCtrl: the report-view list (window class "SysListView32").
#pragma once

#include "platform/ui/controls/CommCtrl.h"
#include "platform/ui/controls/ImageList.h"

// Every member is a SendMessage of the matching LVM_xxx message to m_hWnd, so any thread may
// call them (see Wnd.h), and a member works the same as the message sent by hand.
//
// The list (its window procedure) keeps its rows in insertion order and never sorts. Row
// texts are UTF-8 bytes and come back byte for byte. Column c shows sub-item c. Every row
// carries its item data (LPARAM), its image index into the small image list and its state
// (LVIS_SELECTED, LVIS_FOCUSED). Several rows may be selected unless the window has
// LVS_SINGLESEL. With LVS_EDITLABELS a slow second click on the selected row's label, or F2,
// starts an edit of column 0; the parent gets LVN_BEGINLABELEDIT (a non-zero answer refuses
// the edit) and, at the end, LVN_ENDLABELEDIT with an NMLVDISPINFO whose item.pszText is the
// new text or null when the edit was cancelled (Escape): a non-zero answer keeps the new text,
// zero keeps the old. Clicks reach the parent as NM_CLICK, NM_DBLCLK and NM_RCLICK with an
// NMITEMACTIVATE whose iItem is the row under the pointer, or -1. While WM_SETREDRAW is FALSE
// the view does no layout and no painting; the rows, their state and every message work as
// always. The list never destroys its image lists (they are shared).
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl() = default;

    // LVM_SETEXTENDEDLISTVIEWSTYLE with mask 0: dwNewStyle becomes the whole set. Returns the
    // previous set. The list knows LVS_EX_GRIDLINES, LVS_EX_FULLROWSELECT (rows are always
    // selected whole) and LVS_EX_HEADERDRAGDROP.
    DWORD SetExtendedStyle(DWORD dwNewStyle);
    DWORD GetExtendedStyle() const;

    // Columns. nFormat LVCFMT_LEFT, LVCFMT_RIGHT or LVCFMT_CENTER (column 0 is always
    // left-aligned); nWidth in pixels (-1 keeps the default of 100). Returns the new column's
    // index, or -1. nSubItem is not used: column c always shows sub-item c.
    int InsertColumn(int nCol, const LVCOLUMN* pColumn);
    int InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
    BOOL GetColumn(int nCol, LVCOLUMN* pColumn) const;
    int GetColumnWidth(int nCol) const;
    BOOL SetColumnWidth(int nCol, int cx);

    // Items. pItem->iSubItem must be 0; iItem past the end appends. Returns the index the row
    // got, or -1. Mask LVIF_TEXT, LVIF_IMAGE, LVIF_PARAM, LVIF_STATE.
    int InsertItem(const LVITEM* pItem);
    int InsertItem(int nItem, LPCTSTR lpszItem);
    int InsertItem(int nItem, LPCTSTR lpszItem, int nImage);
    int InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                   int nImage, LPARAM lParam);
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const;

    // Sub-items (iSubItem > 0) take only text. FALSE for a row or sub-item out of range.
    BOOL SetItem(const LVITEM* pItem);
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage, UINT nState,
                 UINT nStateMask, LPARAM lParam);
    // Fills the fields that pItem->mask asks for; text is cut to cchTextMax - 1 bytes at a
    // character boundary.
    BOOL GetItem(LVITEM* pItem) const;
    BOOL SetItemText(int nItem, int nSubItem, LPCTSTR lpszText);
    // The text ("" for a row out of range).
    CString GetItemText(int nItem, int nSubItem) const;
    // Copies at most nLen - 1 bytes and a NUL; returns the bytes copied.
    int GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const;
    DWORD_PTR GetItemData(int nItem) const;

    // State bits LVIS_SELECTED and LVIS_FOCUSED; nItem -1 sets every row. The focus moves to
    // the row only within the list (the keyboard focus stays where it is).
    BOOL SetItemState(int nItem, LVITEM* pItem);
    BOOL SetItemState(int nItem, UINT nState, UINT nMask);
    UINT GetItemState(int nItem, UINT nMask) const;
    // The first row after nItem (-1: from the first row) with the flags: LVNI_SELECTED,
    // LVNI_FOCUSED, or LVNI_ALL for any; -1 when there is none.
    int GetNextItem(int nItem, int nFlags) const;
    UINT GetSelectedCount() const;

    // LVM_SETIMAGELIST: nImageListType LVSIL_SMALL (shown) or LVSIL_NORMAL (kept). Returns the
    // previous handle of that type. The list does not own the image list.
    HIMAGELIST SetImageList(CImageList* pImageList, int nImageListType);
    HIMAGELIST SetImageList(HIMAGELIST hImageList, int nImageListType);
    HIMAGELIST GetImageList(int nImageListType) const;

    // Geometry in the list's client coordinates (for tests and tools).
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const;
    int HitTest(CPoint pt, UINT* pFlags = nullptr) const;
    // Scrolls the list until the row shows.
    BOOL EnsureVisible(int nItem, BOOL bPartialOK);

private:
    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
};
