/*
 * Connects a Qt tree view, used as a flat multi-column list, to the row model and to a host that
 * receives the platform's notifications. Selection and focus live twice, as state bits in the rows
 * and in Qt's selection model: the program's changes go from bits to view, the user's from view to
 * bits, and m_bSyncing stops the first from echoing back through the second. Redraw-off freezes
 * the model, so changes collect in the rows and stored widths until redraw-on pushes them to the
 * view in a fixed order. Mouse, key and label-edit overrides combine Qt's handling with calls to
 * the host.
 */
#include "platform/ui/controls/ListView.h"

#include "platform/ui/controls/CommCtrl.h"
#include "platform/ui/controls/ImageListData.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace orlemo::ui {

namespace {

// Draws the cells as Qt does and, with LVS_EX_GRIDLINES, the lines between them.
class GridDelegate : public QStyledItemDelegate {
public:
    GridDelegate(const ListView* pView, QObject* parent)
        : QStyledItemDelegate(parent), m_pView(pView) {}

    // The extended style is read at each paint, so switching the grid on or off needs a repaint
    // and no new delegate.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!(m_pView->ExtendedStyle() & LVS_EX_GRIDLINES))
            return;
        // The view paints its cells with one shared painter, so the pen must be put back before
        // the next cell is drawn.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        // QRect's right and bottom edges are the last pixels inside it: a cell at x = 0 that is
        // 100 wide gets its vertical line at x = 99. Each cell thus draws its own right and bottom
        // line and does not touch its neighbours.
        const QRect& r = option.rect;
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The platform's label edit takes at most 259 characters.
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setMaxLength(MAX_PATH - 1);
        return editor;
    }

private:
    const ListView* m_pView;
};

// The platform's virtual-key code of the keys the list reports; 0 for the others.
UINT VirtualKeyOf(int key) {
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    // Qt tells the main Enter key from the one on the keypad; the host gets the same code for
    // both.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_F2:
        return VK_F2;
    case Qt::Key_F5:
        return VK_F5;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    default:
        return 0;
    }
}

} // namespace

ListView::ListView(ListViewHost* pHost, QWidget* parent)
    : QTreeView(parent), m_pHost(pHost), m_pModel(new ListModel(this)) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true); // rows are laid out by arithmetic, not one by one
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    setTextElideMode(Qt::ElideRight);
    // Right-button events reach the view itself; the list reports them as NM_RCLICK.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // The view is passed twice: once for the style the delegate reads, once as the parent that
    // deletes it.
    setItemDelegate(new GridDelegate(this, this));
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // setModel gives the view a new selection model, so it must come before the two connections
    // below, which would otherwise have nothing or the wrong object to listen to.
    setModel(m_pModel);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ListView::OnSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ListView::OnCurrentChanged);
    // A width the user drags survives the next redraw-off spell.
    connect(header(), &QHeaderView::sectionResized, this, [this](int nCol, int, int cx) {
        // While the model is frozen its stored widths are the ones to keep, as ApplyColumnWidths
        // restores the header from them after Thaw; a resize signal in that time must not
        // overwrite them.
        if (!m_pModel->IsFrozen() && nCol >= 0 && nCol < m_pModel->ColumnCount())
            m_pModel->MutableColumn(nCol).width = cx;
    });
}

void ListView::ApplyStyle(DWORD dwStyle) {
    setSelectionMode((dwStyle & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
    const bool bEdit = (dwStyle & LVS_EDITLABELS) != 0;
    m_pModel->SetLabelsEditable(bEdit);
    // These triggers are also the gate in edit(): with NoEditTriggers the test there fails for
    // every trigger, and the host is never asked to begin an edit.
    setEditTriggers(bEdit ? (QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed)
                          : QAbstractItemView::NoEditTriggers);
    setHeaderHidden((dwStyle & LVS_NOCOLUMNHEADER) != 0);
    header()->setSectionsClickable(!(dwStyle & LVS_NOSORTHEADER));
}

void ListView::SetExtendedStyle(DWORD dwExStyle) {
    // The style must be stored before the repaint is requested, because the grid delegate reads it
    // from here.
    m_dwExStyle = dwExStyle;
    header()->setSectionsMovable((dwExStyle & LVS_EX_HEADERDRAGDROP) != 0);
    viewport()->update();
}

void ListView::SetSmallImages(HIMAGELIST himl) {
    m_himlSmall = himl;
    if (!himl) {
        m_pModel->SetIconSource(nullptr);
        m_pModel->SetImageDescriptionSource(nullptr);
        return;
    }
    // The lambdas keep a copy of the handle and use it at each lookup, so the image list has to
    // exist for as long as they are installed. Passing a null handle replaces them.
    m_pModel->SetIconSource([himl](int nImage) { return himl->Icon(nImage); });
    m_pModel->SetImageDescriptionSource([himl](int nImage) { return himl->Description(nImage); });
}

void ListView::SetRedraw(bool bRedraw) {
    // Calls do not nest: one "on" undoes any number of "off" calls. A second "off" must also not
    // get past here, as it would save the scroll position of a view that has no rows.
    if (bRedraw == m_bRedraw)
        return;
    m_bRedraw = bRedraw;
    if (!bRedraw) {
        // The position has to be read before Freeze, since a view without rows has nothing to
        // scroll.
        m_nFrozenScroll = verticalScrollBar()->value();
        setUpdatesEnabled(false);
        m_pModel->Freeze();
        return;
    }
    // The order matters. Widths and selection need the columns and rows that Thaw brings back; the
    // scroll position comes after the selection because making a row current can scroll the view;
    // painting is enabled last, so that the steps in between are not shown.
    m_pModel->Thaw();
    ApplyColumnWidths();
    PushStateToView();
    verticalScrollBar()->setValue(m_nFrozenScroll);
    setUpdatesEnabled(true);
}

void ListView::ApplyColumnWidths() {
    for (int c = 0; c < m_pModel->ColumnCount(); ++c)
        header()->resizeSection(c, m_pModel->Column(c).width);
}

void ListView::PushStateToView() {
    if (m_pModel->IsFrozen())
        return;
    // Qt emits its selection signals from inside the calls below. With the flag set, both handlers
    // return at once, so the bits being copied are not rewritten and the host hears nothing.
    m_bSyncing = true;
    QItemSelection selection;
    const int n = m_pModel->Count();
    const int nLastCol = qMax(0, m_pModel->ColumnCount() - 1);
    int nFocus = -1;
    // Neighbouring selected rows are joined into one range, which keeps the selection small when
    // many rows are selected. With rows 1, 2, 3 and 5 of 6 selected, i stops at 1, j runs to 3 and
    // the range 1 to 3 is added; i goes on at 4, and row 5 becomes a range of its own.
    for (int i = 0; i < n;) {
        const UINT state = m_pModel->Row(i).state;
        if (state & LVIS_FOCUSED)
            nFocus = i;
        if (!(state & LVIS_SELECTED)) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && (m_pModel->Row(j + 1).state & LVIS_SELECTED)) {
            ++j;
            // The outer loop jumps over the rest of a run, so a focused row inside it has to be
            // noticed here.
            if (m_pModel->Row(j).state & LVIS_FOCUSED)
                nFocus = j;
        }
        selection.select(m_pModel->index(i, 0), m_pModel->index(j, nLastCol));
        i = j + 1;
    }
    // ClearAndSelect replaces what the view had selected; an empty selection therefore clears it.
    // The current row is then moved with NoUpdate, which leaves the selection alone.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (nFocus >= 0)
        selectionModel()->setCurrentIndex(m_pModel->index(nFocus, 0),
                                          QItemSelectionModel::NoUpdate);
    m_bSyncing = false;
    EnsureFocusedRow();
}

void ListView::keyPressEvent(QKeyEvent* event) {
    // Keys typed during a label edit belong to the edit and are not reported to the host.
    if (m_pHost == nullptr || state() == EditingState) {
        QTreeView::keyPressEvent(event);
        return;
    }
    EnsureFocusedRow();
    // The comparison is for Shift alone. Ctrl+Shift+F10 does not count as the menu key and goes on
    // to Qt.
    const bool bShift = event->modifiers() == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && bShift)) {
        event->accept();
        m_pHost->OnContextMenuKey();
        return;
    }
    if (UINT nVirtKey = VirtualKeyOf(event->key()))
        m_pHost->OnKeyDown(nVirtKey);
    // Enter reaches the host twice, first as VK_RETURN through OnKeyDown and then as OnReturn.
    // Returning here keeps Qt from acting on it as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        m_pHost->OnReturn();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ListView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    EnsureFocusedRow();
}

void ListView::EnsureFocusedRow() {
    const int n = m_pModel->Count();
    // The frozen test is separate from the count: the rows still exist then, but the view is told
    // there are none and could not take an index.
    if (!hasFocus() || m_pModel->IsFrozen() || n == 0 || currentIndex().isValid())
        return;
    int nRow = 0;
    for (int i = 0; i < n; ++i) {
        if (m_pModel->Row(i).state & LVIS_SELECTED) {
            nRow = i;
            break;
        }
    }
    // Only the view's own cursor: the row's state, which the program set, stays as it was.
    m_bSyncing = true;
    selectionModel()->setCurrentIndex(m_pModel->index(nRow, 0), QItemSelectionModel::NoUpdate);
    m_bSyncing = false;
}

void ListView::SetItemState(int nIndex, UINT nState, UINT nMask) {
    const int n = m_pModel->Count();
    // An index past the end is ignored. A negative one passes and selects the whole span from 0 to
    // n - 1.
    if (nIndex >= n)
        return;
    const int first = nIndex < 0 ? 0 : nIndex;
    const int last = nIndex < 0 ? n - 1 : nIndex;
    // One row at most has the focus.
    if ((nMask & LVIS_FOCUSED) && (nState & LVIS_FOCUSED)) {
        // The old holder of the focus may lie outside the span being set, so the bit is cleared in
        // all rows first.
        for (int i = 0; i < n; ++i)
            m_pModel->MutableRow(i).state &= ~(UINT)LVIS_FOCUSED;
    }
    for (int i = first; i <= last; ++i) {
        UINT& state = m_pModel->MutableRow(i).state;
        // Bits outside the mask survive. A row that is selected and focused (2 | 1 = 3), called
        // with state 0 and mask 2, gives (3 & ~2) | (0 & 2) = 1: deselected, still focused.
        state = (state & ~nMask) | (nState & nMask);
    }
    // The rows' bits are the selection; the view follows them when it shows them.
    if ((nMask & LVIS_SELECTED) && m_pHost != nullptr)
        m_pHost->OnSelectionChanged();
    // For a frozen model the bits are enough, since PushStateToView carries them to the view on
    // redraw-on.
    if (m_pModel->IsFrozen() || !(nMask & (LVIS_SELECTED | LVIS_FOCUSED)))
        return;
    m_bSyncing = true;
    const int nLastCol = qMax(0, m_pModel->ColumnCount() - 1);
    if (nMask & LVIS_SELECTED) {
        const QItemSelection range(m_pModel->index(first, 0), m_pModel->index(last, nLastCol));
        // Select and Deselect change just this span; rows outside it keep their selection, in line
        // with their untouched bits.
        selectionModel()->select(range, (nState & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                                 : QItemSelectionModel::Deselect);
    }
    if (nMask & LVIS_FOCUSED) {
        // Taking the focus away removes the view's cursor only if it stands in the span. A cursor
        // on another row, such as one placed by EnsureFocusedRow, stays.
        if (nState & LVIS_FOCUSED)
            selectionModel()->setCurrentIndex(m_pModel->index(last, 0),
                                              QItemSelectionModel::NoUpdate);
        else if (currentIndex().isValid() && currentIndex().row() >= first &&
                 currentIndex().row() <= last)
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    m_bSyncing = false;
}

void ListView::OnSelectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    if (m_bSyncing)
        return;
    // Qt reports what changed, not the full selection, so the cost follows the number of rows
    // touched. Each row's bit is taken from the selection model's present answer, and column 0 can
    // speak for the row because whole rows are selected. The Count() bound keeps a range from
    // reaching past the stored rows.
    auto update = [this](const QItemSelection& ranges) {
        for (const QItemSelectionRange& r : ranges) {
            for (int i = r.top(); i <= r.bottom() && i < m_pModel->Count(); ++i) {
                UINT& state = m_pModel->MutableRow(i).state;
                if (selectionModel()->isSelected(m_pModel->index(i, 0)))
                    state |= LVIS_SELECTED;
                else
                    state &= ~(UINT)LVIS_SELECTED;
            }
        }
    };
    update(deselected);
    update(selected);
    // The host is told after both passes, so it finds the bits complete if it reads them.
    if (m_pHost != nullptr)
        m_pHost->OnSelectionChanged();
}

void ListView::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (m_bSyncing)
        return;
    // Clearing comes before setting because both indexes can name the same row: when the cursor
    // moves from column 0 to column 1 of row 4, the bit goes off and on again. In the reverse
    // order the row would lose its focus.
    if (previous.isValid() && previous.row() < m_pModel->Count())
        m_pModel->MutableRow(previous.row()).state &= ~(UINT)LVIS_FOCUSED;
    if (current.isValid() && current.row() < m_pModel->Count())
        m_pModel->MutableRow(current.row()).state |= LVIS_FOCUSED;
}

int ListView::InsertColumn(int nCol, ListColumn column) {
    // The width is copied out first, since the column is moved into the model on the next line.
    const int cx = column.width;
    const int r = m_pModel->InsertColumn(nCol, std::move(column));
    if (r >= 0 && !m_pModel->IsFrozen())
        header()->resizeSection(r, cx);
    return r;
}

bool ListView::SetColumnWidth(int nCol, int cx) {
    if (nCol < 0 || nCol >= m_pModel->ColumnCount() || cx < 0)
        return false;
    // The model's width is stored even while frozen; the header catches up through
    // ApplyColumnWidths.
    m_pModel->MutableColumn(nCol).width = cx;
    if (!m_pModel->IsFrozen())
        header()->resizeSection(nCol, cx);
    return true;
}

int ListView::ColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= m_pModel->ColumnCount())
        return 0;
    // While frozen the header may lag behind SetColumnWidth, so the model's stored width answers.
    if (m_pModel->IsFrozen())
        return m_pModel->Column(nCol).width;
    return header()->sectionSize(nCol);
}

int ListView::RowAt(QPoint pt, int* pnSubItem) const {
    const QModelIndex index = indexAt(pt);
    // The column is written on every path, as -1 when the point hits no cell, so callers need not
    // preset it.
    if (pnSubItem)
        *pnSubItem = index.isValid() ? index.column() : -1;
    if (!index.isValid() || index.row() >= m_pModel->Count())
        return -1;
    return index.row();
}

void ListView::mousePressEvent(QMouseEvent* event) {
    // The row is taken before Qt handles the press, and the release reports this row with its own
    // position, even if the pointer has moved to another row by then.
    m_nPressRow = RowAt(event->position().toPoint(), &m_nPressSubItem);
    // Qt sends press, release, double click, release. The second press arrives as the double-click
    // event and does not come through here, so the flag set there lasts until the final release.
    m_bAfterDoubleClick = false;
    QTreeView::mousePressEvent(event);
}

void ListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    const QPoint pt = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // The release that ends a double click reports nothing more.
        if (m_bAfterDoubleClick || !m_pHost)
            return;
        m_pHost->OnItemNotify(NM_CLICK, m_nPressRow, m_nPressSubItem, pt);
    } else if (event->button() == Qt::RightButton && m_pHost) {
        // Unlike the left button, this branch does not look at the double-click flag, so each
        // right-button release is reported.
        m_pHost->OnItemNotify(NM_RCLICK, m_nPressRow, m_nPressSubItem, pt);
    }
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton || !m_pHost)
        return;
    // Set before the host is called: if the host runs a message loop of its own, the final release
    // can arrive during that call.
    m_bAfterDoubleClick = true;
    const QPoint pt = event->position().toPoint();
    int nSubItem = -1;
    const int nRow = RowAt(pt, &nSubItem);
    m_pHost->OnItemNotify(NM_DBLCLK, nRow, nSubItem, pt);
}

bool ListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Qt also calls edit() with no trigger to offer events to the delegate; only a real start
    // of a label edit is the list's business.
    if (!(trigger & editTriggers()) || state() == EditingState || !index.isValid())
        return QTreeView::edit(index, trigger, event);
    // A click on the selected row only arms Qt's timer (a double click may still follow); the
    // edit starts when it fires, through edit() with AllEditTriggers.
    if (trigger == SelectedClicked) {
        // Checked before the timer is armed, so a click on a sub-item or a read-only label starts
        // no wait. The host is not asked until the edit really starts.
        if (index.column() != 0 || !(m_pModel->flags(index) & Qt::ItemIsEditable))
            return false;
        return QTreeView::edit(index, trigger, event);
    }
    QModelIndex label = index;
    if (index.column() != 0) {
        // F2 edits the row's label wherever the current cell is; a click must hit the label.
        if (trigger != EditKeyPressed)
            return false;
        label = index.siblingAtColumn(0);
    }
    if (!(m_pModel->flags(label) & Qt::ItemIsEditable))
        return false;
    // The host is asked last, when the row is known to have an editable label; its refusal ends
    // the attempt before an editor exists.
    if (!m_pHost || !m_pHost->OnBeginLabelEdit(label.row()))
        return false;
    if (!QTreeView::edit(label, trigger, event))
        return false;
    // The edit is recorded once the editor has opened. A persistent index follows its row when the
    // model announces insertions or removals, and turns invalid if that row goes.
    m_editIndex = label;
    m_pendingText.reset();
    return true;
}

void ListView::commitData(QWidget* editor) {
    // The text goes to the parent when the editor closes; the parent decides whether it stays.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        m_pendingText = edit->text().toUtf8().toStdString();
}

// commitData comes before this when the user accepts the text; on a cancel it does not, and the
// pending text is still empty.
void ListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const QPersistentModelIndex index = m_editIndex;
    std::optional<std::string> text = std::move(m_pendingText);
    m_editIndex = QPersistentModelIndex();
    // Moving from an optional leaves it holding a value, so reset() is what makes it empty for the
    // next edit.
    m_pendingText.reset();
    // The editor is gone before the parent hears of the end, so a message box that the parent
    // shows cannot end the same edit a second time.
    QTreeView::closeEditor(editor, hint);
    if (!index.isValid() || !m_pHost)
        return;
    const int nRow = index.row();
    // A cancelled edit is reported too, with a null text. The model is changed only if the host
    // agrees and there is a text to store.
    if (m_pHost->OnEndLabelEdit(nRow, text ? &*text : nullptr) && text)
        m_pModel->SetText(nRow, 0, *text);
}

} // namespace orlemo::ui
