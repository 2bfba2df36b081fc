/*
 * Runs a report-view list on top of a Qt view, in two layers joined by window messages. The outer
 * class packs its arguments into LVM_xxx messages; the window behind the handle unpacks them in
 * its procedure and reads or changes the view and the row model reached through it. Events go the
 * other way: the view calls its host, which is that same window, and the window turns each call
 * into a record for the parent, whose answer decides the label edits. Code that needs row geometry
 * first asks whether the model is frozen. The view may be gone before the window, so the procedure
 * and the destructor test for it.
 */
#include "platform/ui/controls/ListCtrl.h"

#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ControlWindows.h"
#include "platform/ui/controls/ImageListData.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/TextCopy.h"

#include <QHeaderView>
#include <QPointer>

#include <cstring>

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

namespace orlemo::ui {

namespace {

// In pixels. Stands in when a new column's record gives no width or a negative one; a width of 0
// is taken as it is.
constexpr int kDefaultColumnWidth = 100;

// The text of an item record: empty for none and for LPSTR_TEXTCALLBACK.
const char* TextOf(LPCSTR psz) {
    // LPSTR_TEXTCALLBACK is a marker value, not the address of a string, so it has to be ruled out
    // before the pointer is read.
    return psz && psz != LPSTR_TEXTCALLBACK ? psz : "";
}

// The window of a report-view list: its procedure drives the ListView.
class ListCtrlWindow : public Window, public ListViewHost {
public:
    // The same view goes to the base class and to the guarded pointer. From SetHost on, the view's
    // events arrive in the overrides below.
    ListCtrlWindow(ListView* pView, DWORD dwStyle) : Window(pView), m_pView(pView) {
        pView->SetHost(this);
        pView->ApplyStyle(dwStyle);
    }
    // If the view outlives this object it has to forget its host, or the next event would call a
    // destroyed window. If the view went first, the QPointer is already null and there is nothing
    // to undo.
    ~ListCtrlWindow() override {
        if (m_pView)
            m_pView->SetHost(nullptr);
    }

    LRESULT Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // pt comes in viewport coordinates and is mapped to those of the whole control, which also
    // counts the space around the viewport. A click on no row (nItem -1) reports iItem -1,
    // iSubItem 0 and lParam 0. The row's data is read only for an index the model still has.
    void OnItemNotify(UINT nCode, int nItem, int nSubItem, QPoint pt) override {
        NMITEMACTIVATE nm{};
        nm.hdr.code = nCode;
        nm.iItem = nItem;
        nm.iSubItem = nItem < 0 ? 0 : nSubItem;
        const QPoint client = m_pView->viewport()->mapTo(m_pView, pt);
        nm.ptAction = POINT{client.x(), client.y()};
        if (nItem >= 0 && nItem < Model()->Count())
            nm.lParam = Model()->Row(nItem).data;
        NotifyParent(nm.hdr);
    }

    // Returns true to let the edit start, which is the parent's answer 0. The parent gets a copy
    // of the label, so writing into the buffer does not touch the row. nItem must be an existing
    // row, as it is read here without a check.
    bool OnBeginLabelEdit(int nItem) override {
        std::string text = Model()->Row(nItem).text;
        NMLVDISPINFO di{};
        di.hdr.code = LVN_BEGINLABELEDITA;
        FillDispItem(di.item, nItem, &text);
        return NotifyParent(di.hdr) == 0;
    }

    // Passes the parent's verdict back to the view and does not change the row itself. A null
    // pText stays null in the record, while an emptied label arrives as a pointer to "", so the
    // parent can tell a cancelled edit from a cleared label.
    bool OnEndLabelEdit(int nItem, const std::string* pText) override {
        std::string text = pText ? *pText : std::string();
        NMLVDISPINFO di{};
        di.hdr.code = LVN_ENDLABELEDITA;
        FillDispItem(di.item, nItem, pText ? &text : nullptr);
        return NotifyParent(di.hdr) != 0;
    }

    void OnKeyDown(UINT nVirtKey) override {
        NMLVKEYDOWN nm{};
        nm.hdr.code = LVN_KEYDOWN;
        nm.wVKey = (WORD)nVirtKey;
        NotifyParent(nm.hdr);
    }

    void OnReturn() override {
        NMHDR hdr{};
        hdr.code = NM_RETURN;
        NotifyParent(hdr);
    }

    // The platform sends WM_CONTEXTMENU to the window, whose default processing passes it to
    // the parent; the point (-1, -1) says the keyboard asked.
    void OnContextMenuKey() override {
        // wParam names the list, so the parent can tell which control asked. Without a parent the
        // key does nothing.
        if (Parent() != nullptr)
            ::SendMessage(Parent(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(this),
                          MAKELPARAM(-1, -1));
    }

    // One record for the whole change: iItem -1, the state bits' change.
    void OnSelectionChanged() override {
        // The old and new state fields stay 0, so a parent that wants to know what is selected now
        // asks with LVM_GETNEXTITEM or LVM_GETSELECTEDCOUNT.
        NMLISTVIEW nm{};
        nm.hdr.code = LVN_ITEMCHANGED;
        nm.iItem = -1;
        nm.uChanged = LVIF_STATE;
        NotifyParent(nm.hdr);
    }

    // Enter is the list's own (NM_RETURN), never the dialog's default command.
    bool WantsReturnKey() const override { return true; }

private:
    // Reads through m_pView, so it may be called only while the view exists; Proc checks this
    // before it handles a list message.
    ListModel* Model() const { return m_pView->Model(); }

    // Points the record into *pText instead of copying, so the string must live until NotifyParent
    // returns. cchTextMax counts the closing NUL: "abc" gives 4. With a null pText the text fields
    // stay null and 0, although the mask still names the text. For a row that does not exist, the
    // data and state stay 0.
    void FillDispItem(LVITEM& item, int nItem, std::string* pText) {
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = nItem;
        item.iSubItem = 0;
        if (pText) {
            item.pszText = pText->data();
            item.cchTextMax = (int)pText->size() + 1;
        }
        if (nItem >= 0 && nItem < Model()->Count()) {
            item.lParam = Model()->Row(nItem).data;
            item.state = Model()->Row(nItem).state;
            item.stateMask = (UINT)-1;
            item.iImage = Model()->Row(nItem).image;
        }
    }

    int Count() const { return Model()->Count(); }
    bool ValidRow(int nItem) const { return nItem >= 0 && nItem < Count(); }

    LRESULT InsertItem(const LVITEM* p);
    LRESULT SetItem(const LVITEM* p);
    LRESULT GetItem(LVITEM* p) const;
    LRESULT GetNextItem(int nStart, UINT nFlags) const;
    LRESULT SelectedCount() const;
    LRESULT InsertColumn(int nCol, const LVCOLUMN* p);
    LRESULT GetColumn(int nCol, LVCOLUMN* p) const;
    LRESULT SetColumn(int nCol, const LVCOLUMN* p);
    LRESULT GetItemRect(int nItem, RECT* p) const;
    LRESULT HitTest(LVHITTESTINFO* p) const;

    // Becomes null by itself when Qt deletes the view.
    QPointer<ListView> m_pView;
    // The LVSIL_NORMAL handle is only stored and handed back; the small image list is kept by the
    // view instead. Not owned.
    HIMAGELIST m_himlNormal = nullptr;
};

// Builds the whole row before it enters the model. Returns -1 for a null record, a sub-item or a
// negative index.
LRESULT ListCtrlWindow::InsertItem(const LVITEM* p) {
    if (!p || p->iSubItem != 0 || p->iItem < 0)
        return -1;
    ListRow row;
    if (p->mask & LVIF_TEXT)
        row.text = TextOf(p->pszText);
    if (p->mask & LVIF_IMAGE)
        row.image = p->iImage;
    if (p->mask & LVIF_PARAM)
        row.data = p->lParam;
    const UINT stateMask = (p->mask & LVIF_STATE) ? p->stateMask : 0;
    const int r = Model()->InsertRow(p->iItem, std::move(row));
    // State is set by row index through the view, so the row has to exist first. r is used instead
    // of p->iItem because an index past the end appends: iItem 99 in a list of 3 rows becomes row
    // 3.
    if (stateMask)
        m_pView->SetItemState(r, p->state, stateMask);
    return r;
}

// qMax lets sub-item 0 be set even before the list has a column; with no columns, sub-item 1 is
// still refused.
LRESULT ListCtrlWindow::SetItem(const LVITEM* p) {
    if (!p || !ValidRow(p->iItem) || p->iSubItem < 0 ||
        p->iSubItem >= qMax(1, Model()->ColumnCount()))
        return FALSE;
    if (p->iSubItem > 0) {
        // Mask bits other than LVIF_TEXT are passed over without an error: setting just an image
        // on sub-item 1 returns TRUE and changes nothing.
        if ((p->mask & LVIF_TEXT) && !Model()->SetText(p->iItem, p->iSubItem, TextOf(p->pszText)))
            return FALSE;
        return TRUE;
    }
    if (p->mask & LVIF_TEXT)
        Model()->SetText(p->iItem, 0, TextOf(p->pszText));
    if (p->mask & LVIF_IMAGE)
        Model()->SetImage(p->iItem, p->iImage);
    if (p->mask & LVIF_PARAM)
        Model()->MutableRow(p->iItem).data = p->lParam;
    // State goes through the view, as in InsertItem and LVM_SETITEMSTATE, while text, image and
    // data go to the model.
    if (p->mask & LVIF_STATE)
        m_pView->SetItemState(p->iItem, p->state, p->stateMask);
    return TRUE;
}

LRESULT ListCtrlWindow::GetItem(LVITEM* p) const {
    if (!p || !ValidRow(p->iItem))
        return FALSE;
    // Looked up even when the caller does not ask for text, because a null result also serves as
    // the check on the sub-item.
    const std::string* text = Model()->Text(p->iItem, p->iSubItem);
    if (!text)
        return FALSE;
    const ListRow& row = Model()->Row(p->iItem);
    if ((p->mask & LVIF_TEXT) && p->pszText && p->pszText != LPSTR_TEXTCALLBACK)
        CopyTextOut(*text, p->pszText, p->cchTextMax);
    // Only column 0 has an image, so a sub-item answers -1.
    if (p->mask & LVIF_IMAGE)
        p->iImage = p->iSubItem == 0 ? row.image : -1;
    if (p->mask & LVIF_PARAM)
        p->lParam = row.data;
    // Only the bits named in stateMask come back: a row both selected and focused, asked with
    // LVIS_SELECTED, gives LVIS_SELECTED alone. A stateMask of 0 gives 0.
    if (p->mask & LVIF_STATE)
        p->state = row.state & p->stateMask;
    return TRUE;
}

// Starts after nStart, so passing each result back in walks through the matches: 4 continues at
// row 5, and a negative value starts at row 0. A row must have all the wanted bits at once.
// LVNI_ALL leaves want at 0, which every row matches. Other flags have no effect.
LRESULT ListCtrlWindow::GetNextItem(int nStart, UINT nFlags) const {
    const int n = Count();
    UINT want = 0;
    if (nFlags & LVNI_SELECTED)
        want |= LVIS_SELECTED;
    if (nFlags & LVNI_FOCUSED)
        want |= LVIS_FOCUSED;
    for (int i = nStart < 0 ? 0 : nStart + 1; i < n; ++i) {
        if ((Model()->Row(i).state & want) == want)
            return i;
    }
    return -1;
}

// Counts by walking all rows on each call, so there is no stored total to keep in step, but the
// cost grows with the list.
LRESULT ListCtrlWindow::SelectedCount() const {
    LRESULT n = 0;
    for (int i = 0, count = Count(); i < count; ++i)
        n += (Model()->Row(i).state & LVIS_SELECTED) ? 1 : 0;
    return n;
}

// Keeps just the justification bits of the format and does not read iSubItem. Returns the index
// the view gives the new column, or -1 for a null record or a negative nCol.
LRESULT ListCtrlWindow::InsertColumn(int nCol, const LVCOLUMN* p) {
    if (!p || nCol < 0)
        return -1;
    ListColumn column;
    if (p->mask & LVCF_FMT)
        column.format = p->fmt & LVCFMT_JUSTIFYMASK;
    column.width = ((p->mask & LVCF_WIDTH) && p->cx >= 0) ? p->cx : kDefaultColumnWidth;
    if ((p->mask & LVCF_TEXT) && p->pszText)
        column.heading = p->pszText;
    return m_pView->InsertColumn(nCol, std::move(column));
}

LRESULT ListCtrlWindow::GetColumn(int nCol, LVCOLUMN* p) const {
    if (!p || nCol < 0 || nCol >= Model()->ColumnCount())
        return FALSE;
    const ListColumn& column = Model()->Column(nCol);
    if (p->mask & LVCF_FMT)
        p->fmt = column.format;
    // Asked of the view, so the answer agrees with LVM_GETCOLUMNWIDTH.
    if (p->mask & LVCF_WIDTH)
        p->cx = m_pView->ColumnWidth(nCol);
    if ((p->mask & LVCF_TEXT) && p->pszText)
        CopyTextOut(column.heading, p->pszText, p->cchTextMax);
    if (p->mask & LVCF_SUBITEM)
        p->iSubItem = nCol;
    return TRUE;
}

// Changes just the fields named in the mask. Unlike InsertColumn, it passes a negative width on to
// the view instead of replacing it with the default.
LRESULT ListCtrlWindow::SetColumn(int nCol, const LVCOLUMN* p) {
    if (!p || nCol < 0 || nCol >= Model()->ColumnCount())
        return FALSE;
    ListColumn& column = Model()->MutableColumn(nCol);
    if (p->mask & LVCF_FMT)
        column.format = p->fmt & LVCFMT_JUSTIFYMASK;
    if ((p->mask & LVCF_TEXT) && p->pszText)
        column.heading = p->pszText;
    if (p->mask & LVCF_WIDTH)
        m_pView->SetColumnWidth(nCol, p->cx);
    // Format and heading were written straight into the column, so this signal tells the header to
    // read them again. It is held back while the model is frozen.
    if (!Model()->IsFrozen())
        Model()->headerDataChanged(Qt::Horizontal, nCol, nCol);
    return TRUE;
}

LRESULT ListCtrlWindow::GetItemRect(int nItem, RECT* p) const {
    if (!p || !ValidRow(nItem) || Model()->IsFrozen())
        return FALSE;
    // The caller passes the wanted part in p->left, which the result later overwrites, so it is
    // read first.
    const int code = p->left;
    // This is the cell of column 0, and it is the whole answer for LVIR_LABEL and LVIR_ICON.
    QRect r = m_pView->visualRect(Model()->index(nItem, 0));
    if (code != LVIR_LABEL && code != LVIR_ICON) {
        // The whole row, across every column.
        const int nLast = Model()->ColumnCount() - 1;
        r = r.united(m_pView->visualRect(Model()->index(nItem, nLast)));
    }
    // visualRect answers in viewport coordinates, and callers expect the control's own. The right
    // and bottom edges are built from width and height because QRect::right() is the last pixel
    // inside, while a RECT ends one past it: left 10 and width 50 give 59 in Qt and 60 here.
    r.moveTopLeft(m_pView->viewport()->mapTo(m_pView.data(), r.topLeft()));
    *p = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

// The reverse mapping of GetItemRect: the point comes in the control's coordinates and is moved
// into the viewport's. Fills the record on a miss too, with iItem -1, iSubItem 0 and LVHT_NOWHERE.
LRESULT ListCtrlWindow::HitTest(LVHITTESTINFO* p) const {
    if (!p)
        return -1;
    const QPoint vp = m_pView->viewport()->mapFrom(m_pView.data(), QPoint(p->pt.x, p->pt.y));
    int nSubItem = -1;
    // A frozen model counts as a miss everywhere.
    const int nRow = Model()->IsFrozen() ? -1 : m_pView->RowAt(vp, &nSubItem);
    p->iItem = nRow;
    p->iSubItem = nRow < 0 ? 0 : nSubItem;
    // Any hit on a row reports the label, wherever in the row the point lies.
    p->flags = nRow < 0 ? LVHT_NOWHERE : LVHT_ONITEMLABEL;
    return nRow;
}

// Dispatches the list's messages. Once the view is gone, everything goes to the base class. Row
// and column numbers travel in wParam and are cast back to int, so a -1 from the sender arrives as
// -1 again.
LRESULT ListCtrlWindow::Proc(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_pView)
        return Window::Proc(nMsg, wParam, lParam);
    switch (nMsg) {
    case WM_SETREDRAW:
        m_pView->SetRedraw(wParam != 0);
        return 0;
    case LVM_GETITEMCOUNT:
        return Count();
    case LVM_INSERTITEMA:
        return InsertItem(reinterpret_cast<const LVITEM*>(lParam));
    case LVM_SETITEMA:
        return SetItem(reinterpret_cast<const LVITEM*>(lParam));
    case LVM_GETITEMA:
        return GetItem(reinterpret_cast<LVITEM*>(lParam));
    case LVM_SETITEMTEXTA: {
        auto* p = reinterpret_cast<const LVITEM*>(lParam);
        if (!p || !ValidRow((int)wParam))
            return FALSE;
        // The row comes from wParam; the record's own iItem and mask are not read.
        return Model()->SetText((int)wParam, p->iSubItem, TextOf(p->pszText)) ? TRUE : FALSE;
    }
    case LVM_GETITEMTEXTA: {
        auto* p = reinterpret_cast<LVITEM*>(lParam);
        if (!p || !p->pszText || p->pszText == LPSTR_TEXTCALLBACK || p->cchTextMax <= 0)
            return 0;
        // No row check is needed first: Text gives null for a place that does not exist, and the
        // caller then gets an empty string.
        const std::string* text = Model()->Text((int)wParam, p->iSubItem);
        return CopyTextOut(text ? *text : std::string(), p->pszText, p->cchTextMax);
    }
    case LVM_DELETEITEM:
        if (!ValidRow((int)wParam))
            return FALSE;
        Model()->RemoveRow((int)wParam);
        return TRUE;
    case LVM_DELETEALLITEMS:
        Model()->RemoveAll();
        return TRUE;
    case LVM_GETNEXTITEM:
        return GetNextItem((int)wParam, LOWORD(lParam));
    case LVM_GETSELECTEDCOUNT:
        return SelectedCount();
    case LVM_SETITEMSTATE: {
        auto* p = reinterpret_cast<const LVITEM*>(lParam);
        const int nItem = (int)wParam;
        // -1 means every row, so it skips the row check and succeeds even on an empty list.
        if (!p || (nItem != -1 && !ValidRow(nItem)))
            return FALSE;
        m_pView->SetItemState(nItem, p->state, p->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        // A row out of range gives 0, the same as a row with none of the asked bits set.
        return ValidRow((int)wParam) ? (LRESULT)(Model()->Row((int)wParam).state & (UINT)lParam)
                                     : 0;
    case LVM_INSERTCOLUMNA:
        return InsertColumn((int)wParam, reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_GETCOLUMNA:
        return GetColumn((int)wParam, reinterpret_cast<LVCOLUMN*>(lParam));
    case LVM_SETCOLUMNA:
        return SetColumn((int)wParam, reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_GETCOLUMNWIDTH:
        return m_pView->ColumnWidth((int)wParam);
    case LVM_SETCOLUMNWIDTH:
        // The width travels in the low word, and the cast to short brings its sign back: -2 is
        // sent as 0xFFFE and would otherwise read as 65534.
        return m_pView->SetColumnWidth((int)wParam, (short)LOWORD(lParam)) ? TRUE : FALSE;
    // Replaces the handle and returns the old one without destroying either. Any other list type
    // changes nothing and returns null.
    case LVM_SETIMAGELIST: {
        const auto himl = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST previous = nullptr;
        if (wParam == LVSIL_SMALL) {
            previous = m_pView->SmallImages();
            m_pView->SetSmallImages(himl);
        } else if (wParam == LVSIL_NORMAL) {
            previous = m_himlNormal;
            m_himlNormal = himl;
        }
        return reinterpret_cast<LRESULT>(previous);
    }
    case LVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wParam == LVSIL_SMALL    ? m_pView->SmallImages()
                                         : wParam == LVSIL_NORMAL ? m_himlNormal
                                                                  : nullptr);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = m_pView->ExtendedStyle();
        // A mask of 0 means all bits. Otherwise bits outside the mask keep their value: 0x21 with
        // mask 0x01 and a new value of 0 becomes 0x20.
        const DWORD mask = wParam ? (DWORD)wParam : 0xFFFFFFFFu;
        m_pView->SetExtendedStyle((previous & ~mask) | ((DWORD)lParam & mask));
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return m_pView->ExtendedStyle();
    case LVM_GETITEMRECT:
        return GetItemRect((int)wParam, reinterpret_cast<RECT*>(lParam));
    case LVM_HITTEST:
        return HitTest(reinterpret_cast<LVHITTESTINFO*>(lParam));
    case LVM_ENSUREVISIBLE:
        if (!ValidRow((int)wParam))
            return FALSE;
        // A valid row still answers TRUE while the model is frozen, but nothing scrolls then, and
        // the request is not kept for later.
        if (!Model()->IsFrozen())
            m_pView->scrollTo(Model()->index((int)wParam, 0));
        return TRUE;
    default:
        return Window::Proc(nMsg, wParam, lParam);
    }
}

} // namespace

std::unique_ptr<Window> CreateListCtrlWindow(const ControlCreateParams& params) {
    const DWORD dwStyle = params.item ? params.item->style : (DWORD)LVS_REPORT;
    auto* view = new ListView(nullptr, params.parentWidget);
    // Either the extended client edge or a plain border asks for the frame; both give the same
    // shape.
    if (params.item && (params.item->exStyle & WS_EX_CLIENTEDGE || params.item->style & WS_BORDER))
        view->setFrameShape(QFrame::StyledPanel);
    else
        view->setFrameShape(QFrame::NoFrame);
    return std::make_unique<ListCtrlWindow>(view, dwStyle);
}

} // namespace orlemo::ui

// SendMessage returns only after the message has been handled. The members rely on this, because
// they pass addresses of local records and of the caller's buffers.
LRESULT CListCtrl::Send(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, msg, wParam, lParam);
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle) {
    return (DWORD)Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)dwNewStyle);
}

DWORD CListCtrl::GetExtendedStyle() const {
    return (DWORD)Send(LVM_GETEXTENDEDLISTVIEWSTYLE);
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    return (int)Send(LVM_INSERTCOLUMNA, (WPARAM)nCol, (LPARAM)pColumn);
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth,
                            int nSubItem) {
    // An argument of -1 leaves its mask bit off, so the window applies its default width. The
    // const_cast is needed because LVCOLUMN uses one field for both input and output; inserting
    // only reads it.
    LVCOLUMN column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = const_cast<LPSTR>(lpszColumnHeading);
    column.fmt = nFormat;
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return InsertColumn(nCol, &column);
}

BOOL CListCtrl::GetColumn(int nCol, LVCOLUMN* pColumn) const {
    return (BOOL)Send(LVM_GETCOLUMNA, (WPARAM)nCol, (LPARAM)pColumn);
}

int CListCtrl::GetColumnWidth(int nCol) const {
    return (int)Send(LVM_GETCOLUMNWIDTH, (WPARAM)nCol);
}

BOOL CListCtrl::SetColumnWidth(int nCol, int cx) {
    // Only the low 16 bits of cx are sent, so widths must fit in -32768 to 32767.
    return (BOOL)Send(LVM_SETCOLUMNWIDTH, (WPARAM)nCol, MAKELPARAM(cx, 0));
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    return (int)Send(LVM_INSERTITEMA, 0, (LPARAM)pItem);
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem) {
    // The zeros are placeholders that the mask keeps out: the image, for example, stays at the
    // default of a new ListRow and does not become 0.
    return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem, int nImage) {
    return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
}

int CListCtrl::InsertItem(UINT nMask, int nItem, LPCTSTR lpszItem, UINT nState, UINT nStateMask,
                          int nImage, LPARAM lParam) {
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.state = nState;
    item.stateMask = nStateMask;
    item.iImage = nImage;
    item.lParam = lParam;
    return InsertItem(&item);
}

BOOL CListCtrl::DeleteItem(int nItem) {
    return (BOOL)Send(LVM_DELETEITEM, (WPARAM)nItem);
}

BOOL CListCtrl::DeleteAllItems() {
    return (BOOL)Send(LVM_DELETEALLITEMS);
}

int CListCtrl::GetItemCount() const {
    return (int)Send(LVM_GETITEMCOUNT);
}

BOOL CListCtrl::SetItem(const LVITEM* pItem) {
    return (BOOL)Send(LVM_SETITEMA, 0, (LPARAM)pItem);
}

BOOL CListCtrl::SetItem(int nItem, int nSubItem, UINT nMask, LPCTSTR lpszItem, int nImage,
                        UINT nState, UINT nStateMask, LPARAM lParam) {
    LVITEM item{};
    item.mask = nMask;
    item.iItem = nItem;
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszItem);
    item.iImage = nImage;
    item.state = nState;
    item.stateMask = nStateMask;
    item.lParam = lParam;
    return SetItem(&item);
}

BOOL CListCtrl::GetItem(LVITEM* pItem) const {
    return (BOOL)Send(LVM_GETITEMA, 0, (LPARAM)pItem);
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText) {
    // The mask and iItem can stay 0, because this message takes the row from wParam and always
    // sets the text.
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPSTR>(lpszText);
    return (BOOL)Send(LVM_SETITEMTEXTA, (WPARAM)nItem, (LPARAM)&item);
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    // Grow the buffer until the text fits; the message reports only what it copied.
    for (int n = 256;; n *= 4) {
        std::string buffer((size_t)n, '\0');
        const int len = GetItemText(nItem, nSubItem, buffer.data(), n);
        // A cut falls on a character boundary, so it can stop up to 3 bytes short of the n - 1
        // that fit. With n = 256 a cut text has 252 to 255 bytes: 251 or fewer proves it whole,
        // and 252 or more tries again with 1024. The growth stops at 1048576 bytes, where longer
        // text is returned cut.
        if (len < n - 4 || n >= (1 << 20))
            return CString(buffer.data(), len);
    }
}

int CListCtrl::GetItemText(int nItem, int nSubItem, LPTSTR lpszText, int nLen) const {
    if (!lpszText || nLen <= 0)
        return 0;
    // Leaves a valid empty string in the buffer even if the message writes nothing.
    lpszText[0] = '\0';
    LVITEM item{};
    item.iSubItem = nSubItem;
    item.pszText = lpszText;
    item.cchTextMax = nLen;
    return (int)Send(LVM_GETITEMTEXTA, (WPARAM)nItem, (LPARAM)&item);
}

// The result of GetItem is not looked at: a row out of range leaves the zeroed record alone and
// gives 0, which looks the same as a row whose data is 0.
DWORD_PTR CListCtrl::GetItemData(int nItem) const {
    LVITEM item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    GetItem(&item);
    return (DWORD_PTR)item.lParam;
}

BOOL CListCtrl::SetItemState(int nItem, LVITEM* pItem) {
    return (BOOL)Send(LVM_SETITEMSTATE, (WPARAM)nItem, (LPARAM)pItem);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask) {
    LVITEM item{};
    item.state = nState;
    item.stateMask = nMask;
    return SetItemState(nItem, &item);
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const {
    return (UINT)Send(LVM_GETITEMSTATE, (WPARAM)nItem, (LPARAM)nMask);
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const {
    return (int)Send(LVM_GETNEXTITEM, (WPARAM)nItem, MAKELPARAM(nFlags, 0));
}

UINT CListCtrl::GetSelectedCount() const {
    return (UINT)Send(LVM_GETSELECTEDCOUNT);
}

// Only the handle is passed on, and pImageList goes on holding it. Its destructor destroys the
// list it holds, so it must outlive the use here or call Detach first. A null pImageList clears
// the handle.
HIMAGELIST CListCtrl::SetImageList(CImageList* pImageList, int nImageListType) {
    return SetImageList(pImageList ? pImageList->GetSafeHandle() : nullptr, nImageListType);
}

HIMAGELIST CListCtrl::SetImageList(HIMAGELIST hImageList, int nImageListType) {
    return reinterpret_cast<HIMAGELIST>(
        Send(LVM_SETIMAGELIST, (WPARAM)nImageListType, reinterpret_cast<LPARAM>(hImageList)));
}

HIMAGELIST CListCtrl::GetImageList(int nImageListType) const {
    return reinterpret_cast<HIMAGELIST>(Send(LVM_GETIMAGELIST, (WPARAM)nImageListType));
}

BOOL CListCtrl::GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const {
    if (!lpRect)
        return FALSE;
    // The message reads the wanted part from left. When it fails, left still holds that code, so
    // the rectangle is of use only after TRUE.
    lpRect->left = (LONG)nCode;
    return (BOOL)Send(LVM_GETITEMRECT, (WPARAM)nItem, (LPARAM)lpRect);
}

int CListCtrl::HitTest(CPoint pt, UINT* pFlags) const {
    LVHITTESTINFO info{};
    info.pt = pt;
    const int r = (int)Send(LVM_HITTEST, 0, (LPARAM)&info);
    if (pFlags)
        *pFlags = info.flags;
    return r;
}

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK) {
    // bPartialOK is sent along, but the procedure does not read it.
    return (BOOL)Send(LVM_ENSUREVISIBLE, (WPARAM)nItem, (LPARAM)bPartialOK);
}
