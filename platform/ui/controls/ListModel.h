// The report-view list's rows: a table model over a std::deque, so that a row costs the same to
// insert at the top as at the bottom. Internal to the controls; Qt types are allowed here.
#pragma once

#include "platform/core/Types.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace orlemo::ui {

// One row: the label (column 0) and the sub-item texts as UTF-8 bytes exactly as they were set,
// the image index, the item data and the state bits (LVIS_SELECTED, LVIS_FOCUSED).
struct ListRow {
    std::string text;
    std::vector<std::string> subItems; // subItems[i] is sub-item i + 1
    int image = -1;
    LPARAM data = 0;
    UINT state = 0;
};

struct ListColumn {
    std::string heading;
    int format = 0; // LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER
    int width = 0;
};

// The rows are the truth, state bits included; the view's selection model mirrors the bits
// while the model is live. While frozen (redraw off) the model tells the view it has no rows
// and signals nothing, so the view never lays out; Thaw hands the view the whole table at once.
// Every member runs on the UI thread.
class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);

    // Icon by image index; empty when there is no image list or no such image.
    void SetIconSource(std::function<QIcon(int)> source);
    // What an image stands for, by image index ("文件夹"), for screen readers: a row's label
    // reads its text and, when its image has one, that description.
    void SetImageDescriptionSource(std::function<QString(int)> source);
    void SetLabelsEditable(bool editable) { m_bEditable = editable; }

    int Count() const { return (int)m_rows.size(); }
    bool IsFrozen() const { return m_bFrozen; }
    const ListRow& Row(int i) const { return m_rows[(size_t)i]; }
    ListRow& MutableRow(int i) { return m_rows[(size_t)i]; }

    // Inserts at nIndex, clamped to [0, Count()]; returns the index the row got.
    int InsertRow(int nIndex, ListRow row);
    void RemoveRow(int nIndex);
    void RemoveAll();
    // Sub-item 0 is the label. Returns false for an index or sub-item out of range.
    bool SetText(int nIndex, int nSubItem, std::string text);
    const std::string* Text(int nIndex, int nSubItem) const;
    void SetImage(int nIndex, int nImage);
    // Tells the view that row nIndex looks different (icon, state).
    void RowChanged(int nIndex);
    void ImagesChanged();

    int InsertColumn(int nCol, ListColumn column);
    int ColumnCount() const { return (int)m_columns.size(); }
    const ListColumn& Column(int nCol) const { return m_columns[(size_t)nCol]; }
    ListColumn& MutableColumn(int nCol) { return m_columns[(size_t)nCol]; }

    void Freeze();
    void Thaw();

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool Live() const { return !m_bFrozen; }

    std::deque<ListRow> m_rows;
    std::vector<ListColumn> m_columns;
    std::function<QIcon(int)> m_iconSource;
    std::function<QString(int)> m_descriptionSource;
    bool m_bFrozen = false;
    bool m_bEditable = false;
};

} // namespace orlemo::ui
