/*
 * Stores the report list's rows and columns and presents them to Qt as a flat table. While the
 * model is live, inserts, removals and text changes are announced through Qt's model signals;
 * while it is frozen the same calls alter only the stored data, and thawing resets the view so
 * that it reads the result in one go. Cell text, icon, alignment and screen-reader text are worked
 * out on request, with icons and descriptions coming from two callbacks that the owner sets. State
 * bits are stored in the rows, but code that writes them through MutableRow must tell the view
 * itself.
 */
#include "platform/ui/controls/ListModel.h"

#include "platform/ui/controls/CommCtrl.h"

namespace orlemo::ui {

namespace {

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), (qsizetype)s.size());
}

// The mask drops the other format flags first, so LVCFMT_RIGHT combined with another flag still
// aligns right; an unmatched value falls back to left.
Qt::Alignment AlignmentOf(int nFormat) {
    switch (nFormat & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListModel::SetImageDescriptionSource(std::function<QString(int)> source) {
    m_descriptionSource = std::move(source);
}

void ListModel::SetIconSource(std::function<QIcon(int)> source) {
    m_iconSource = std::move(source);
    ImagesChanged();
}

// An index outside 0..Count() appends, a negative one included: with 3 rows, both -1 and 7 put the
// row at index 3.
int ListModel::InsertRow(int nIndex, ListRow row) {
    const int n = Count();
    if (nIndex < 0 || nIndex > n)
        nIndex = n;
    if (!Live()) {
        m_rows.insert(m_rows.begin() + nIndex, std::move(row));
        return nIndex;
    }
    // Qt needs the begin call before the deque changes and the end call after it; between the two
    // it shifts its persistent indexes, so selection and cursor stay with their rows.
    beginInsertRows(QModelIndex(), nIndex, nIndex);
    m_rows.insert(m_rows.begin() + nIndex, std::move(row));
    endInsertRows();
    return nIndex;
}

void ListModel::RemoveRow(int nIndex) {
    if (nIndex < 0 || nIndex >= Count())
        return;
    if (!Live()) {
        m_rows.erase(m_rows.begin() + nIndex);
        return;
    }
    beginRemoveRows(QModelIndex(), nIndex, nIndex);
    m_rows.erase(m_rows.begin() + nIndex);
    endRemoveRows();
}

void ListModel::RemoveAll() {
    if (!Live()) {
        m_rows.clear();
        m_rows.shrink_to_fit();
        return;
    }
    // One reset replaces a removal signal for every row. It also makes the view forget its
    // selection and cursor, which is right since no row is left.
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    endResetModel();
}

bool ListModel::SetText(int nIndex, int nSubItem, std::string text) {
    if (nIndex < 0 || nIndex >= Count() || nSubItem < 0)
        return false;
    ListRow& row = m_rows[(size_t)nIndex];
    if (nSubItem == 0) {
        row.text = std::move(text);
    } else {
        // Sub-items beyond the columns are refused, as the list view refuses them.
        if (nSubItem >= ColumnCount())
            return false;
        // Grows the vector just far enough: setting sub-item 3 on a row with none resizes to 3 and
        // writes slot 2, leaving sub-items 1 and 2 as empty strings.
        if ((int)row.subItems.size() < nSubItem)
            row.subItems.resize((size_t)nSubItem);
        row.subItems[(size_t)nSubItem - 1] = std::move(text);
    }
    if (Live()) {
        const QModelIndex i = index(nIndex, nSubItem);
        emit dataChanged(i, i);
    }
    return true;
}

// Null means a bad row or a negative sub-item; a sub-item that was never set gives the shared
// empty string instead. The pointer leads into the row's own storage, so it must not be kept
// across a change to the rows.
const std::string* ListModel::Text(int nIndex, int nSubItem) const {
    static const std::string empty;
    if (nIndex < 0 || nIndex >= Count() || nSubItem < 0)
        return nullptr;
    const ListRow& row = m_rows[(size_t)nIndex];
    if (nSubItem == 0)
        return &row.text;
    if ((size_t)nSubItem > row.subItems.size())
        return &empty;
    return &row.subItems[(size_t)nSubItem - 1];
}

void ListModel::SetImage(int nIndex, int nImage) {
    if (nIndex < 0 || nIndex >= Count())
        return;
    m_rows[(size_t)nIndex].image = nImage;
    RowChanged(nIndex);
}

void ListModel::RowChanged(int nIndex) {
    // Without columns there is no cell to name in the signal, so nothing is sent.
    if (!Live() || nIndex < 0 || nIndex >= Count() || m_columns.empty())
        return;
    emit dataChanged(index(nIndex, 0), index(nIndex, ColumnCount() - 1));
}

void ListModel::ImagesChanged() {
    if (!Live() || m_rows.empty() || m_columns.empty())
        return;
    // Icons appear only in column 0, so the signal covers just that column and the decoration
    // role; texts need not be read again.
    emit dataChanged(index(0, 0), index(Count() - 1, 0), {Qt::DecorationRole});
}

// A position past the end appends, but a negative one fails with -1. The rows are not touched:
// after an insert at 1, the new column 1 shows sub-item 1 and the former column 1, now 2, shows
// sub-item 2.
int ListModel::InsertColumn(int nCol, ListColumn column) {
    const int n = ColumnCount();
    if (nCol < 0)
        return -1;
    if (nCol > n)
        nCol = n;
    // A live model announces the column; a frozen one shows it when it is thawed.
    if (Live())
        beginInsertColumns(QModelIndex(), nCol, nCol);
    m_columns.insert(m_columns.begin() + nCol, std::move(column));
    if (Live())
        endInsertColumns();
    return nCol;
}

void ListModel::Freeze() {
    if (m_bFrozen)
        return;
    // The flag flips inside the reset, so when the view asks again at endResetModel it already
    // gets a row count of 0.
    beginResetModel();
    m_bFrozen = true;
    endResetModel();
}

void ListModel::Thaw() {
    if (!m_bFrozen)
        return;
    beginResetModel();
    m_bFrozen = false;
    endResetModel();
}

int ListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    if (parent.isValid() || m_bFrozen)
        return 0;
    return Count();
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    // The view may still hold indexes from before a removal; rows past the end are blank.
    if (m_bFrozen || !index.isValid() || index.row() >= Count() || index.column() >= ColumnCount())
        return QVariant();
    const ListRow& row = m_rows[(size_t)index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The dereference relies on the range check at the top: with row and column in range, Text
        // never returns null.
        return FromUtf8(*Text(index.row(), index.column()));
    case Qt::AccessibleTextRole: {
        QString text = FromUtf8(*Text(index.row(), index.column()));
        if (index.column() != 0 || !m_descriptionSource || row.image < 0)
            return text;
        QString description = m_descriptionSource(row.image);
        // A row "Docs" whose image is described as "文件夹" is read as "Docs，文件夹"; with no
        // description the label stands alone.
        return description.isEmpty() ? text : text + QStringLiteral("，") + description;
    }
    case Qt::DecorationRole:
        if (index.column() != 0 || !m_iconSource || row.image < 0)
            return QVariant();
        return m_iconSource(row.image);
    case Qt::TextAlignmentRole:
        // The label column is always left-aligned, whatever its format says.
        if (index.column() == 0)
            return QVariant::fromValue(AlignmentOf(LVCFMT_LEFT));
        return QVariant::fromValue(AlignmentOf(m_columns[(size_t)index.column()].format));
    default:
        return QVariant();
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount())
        return QVariant();
    const ListColumn& column = m_columns[(size_t)section];
    if (role == Qt::DisplayRole)
        return FromUtf8(column.heading);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(section == 0 ? LVCFMT_LEFT : column.format));
    return QVariant();
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= Count())
        return Qt::NoItemFlags;
    // ItemNeverHasChildren lets the tree view skip looking for child rows.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_bEditable && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

} // namespace orlemo::ui
