// The report-view list's widget: a QTreeView over ListModel that turns mouse clicks and label
// edits into the list's notifications. Internal to the controls; Qt types are allowed here.
#pragma once

#include "platform/ui/WinTypes.h"
#include "platform/ui/controls/ListModel.h"

#include <QPersistentModelIndex>
#include <QTreeView>

#include <optional>
#include <string>

namespace orlemo::ui {

class ImageList;

// What the widget reports to the window that owns it. Every call runs on the UI thread, after
// Qt has finished its own handling of the event, so the receiver may change the list.
class ListViewHost {
public:
    virtual ~ListViewHost() = default;
    // NM_CLICK, NM_DBLCLK, NM_RCLICK with the row under the pointer (-1 for none).
    virtual void OnItemNotify(UINT nCode, int nItem, int nSubItem, QPoint pt) = 0;
    // LVN_BEGINLABELEDIT: true lets the edit start.
    virtual bool OnBeginLabelEdit(int nItem) = 0;
    // LVN_ENDLABELEDIT: pText is null when the edit was cancelled. True keeps the text.
    virtual bool OnEndLabelEdit(int nItem, const std::string* pText) = 0;
    // LVN_KEYDOWN with the key's virtual-key code, before the view handles the key.
    virtual void OnKeyDown(UINT nVirtKey) = 0;
    // NM_RETURN: Enter, which the view then uses up.
    virtual void OnReturn() = 0;
    // Shift+F10 or the Menu key: WM_CONTEXTMENU from the keyboard.
    virtual void OnContextMenuKey() = 0;
    // LVN_ITEMCHANGED: the selection changed, whoever changed it (a click, a key, Ctrl+A, the
    // program). Once per change, whatever the number of rows it touched.
    virtual void OnSelectionChanged() = 0;
};

class ListView : public QTreeView {
    Q_OBJECT
public:
    ListView(ListViewHost* pHost, QWidget* parent);

    ListModel* Model() const { return m_pModel; }
    // The receiver of the notifications; nullptr stops them (the window is going away).
    void SetHost(ListViewHost* pHost) { m_pHost = pHost; }

    // Window styles of the template (LVS_xxx) and extended styles (LVS_EX_xxx).
    void ApplyStyle(DWORD dwStyle);
    DWORD ExtendedStyle() const { return m_dwExStyle; }
    void SetExtendedStyle(DWORD dwExStyle);

    void SetSmallImages(HIMAGELIST himl);
    HIMAGELIST SmallImages() const { return m_himlSmall; }

    // WM_SETREDRAW: while off the view neither lays out nor paints; on again it shows the
    // whole table with the rows' selection and focus, at the scroll position it had.
    void SetRedraw(bool bRedraw);
    bool Redraw() const { return m_bRedraw; }

    // Sets the state bits of row nIndex (-1: every row) under nMask, keeping the view's
    // selection and current row in step.
    void SetItemState(int nIndex, UINT nState, UINT nMask);
    int InsertColumn(int nCol, ListColumn column);
    bool SetColumnWidth(int nCol, int cx);
    int ColumnWidth(int nCol) const;
    // The row at a point of the viewport (-1 for none), and its column.
    int RowAt(QPoint pt, int* pnSubItem = nullptr) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    // Copies the rows' state bits into the view's selection model and current index.
    void PushStateToView();
    void ApplyColumnWidths();
    // While the view has the focus, its cursor is on a row, so that the focus shows: the first
    // selected row, else the first row. The rows' LVIS_FOCUSED bits follow only the user's
    // moves of the cursor, as the program's selection never takes the focus.
    void EnsureFocusedRow();

    ListViewHost* m_pHost;
    ListModel* m_pModel;
    HIMAGELIST m_himlSmall = nullptr;
    DWORD m_dwExStyle = 0;
    bool m_bRedraw = true;
    bool m_bSyncing = false; // the view's selection is being set from the rows' bits
    int m_nFrozenScroll = 0;

    int m_nPressRow = -1;
    int m_nPressSubItem = -1;
    bool m_bAfterDoubleClick = false;

    QPersistentModelIndex m_editIndex; // the label being edited
    std::optional<std::string> m_pendingText;
};

} // namespace orlemo::ui
