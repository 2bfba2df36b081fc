// The report-view list as the browser drives it: columns, rows in insertion order with their
// data, sub-items and state, selection, redraw off, clicks and label editing.
#include "ControlHost.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using orlemo::test::ControlHost;
using orlemo::test::Notice;

namespace {

// Each test drives a list window from one of two sides and checks the other. Calls through
// CListCtrl or SendMessage must show up in the Qt model, header and selection behind the window,
// while simulated clicks and keys on that view must show up as list state and as notices recorded
// by the host. The base fixture supplies the window with three columns and no rows, so tests add
// the rows they need; the label tests start from three rows with row 1 selected. Where a result
// arrives in a later turn of the event loop, or from a worker thread, the test runs the loop with
// WaitFor before it checks.
constexpr int kListId = 1006;
constexpr DWORD kListStyle =
    LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP;

class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = host.Create("SysListView32", kListId, kListStyle, QRect(10, 10, 500, 300));
        ASSERT_NE(hwnd, nullptr);
        // The wrapper binds to the window the host created. The cast that follows fails the setup
        // unless the control is built on a QTreeView, which the view-side checks rely on.
        ASSERT_TRUE(list.Attach(hwnd));
        view = qobject_cast<QTreeView*>(hwnd->Widget());
        ASSERT_NE(view, nullptr);
        // The widths fall by 10 per column (160, 150, 140). The redraw test computes them as 160 -
        // 10 * c, so a change here must be made there too.
        list.InsertColumn(0, "文件名", LVCFMT_LEFT, 160);
        list.InsertColumn(1, "日期", LVCFMT_CENTER, 150);
        list.InsertColumn(2, "文件大小", LVCFMT_CENTER, 140);
    }
    // The wrapper lets go of the handle while the host and its window still exist.
    void TearDown() override { list.Detach(); }

    // Inserts a row as the browser does: folders at the top, files at the end.
    int AddRow(const char* name, bool folder, const char* date = "", const char* size = "") {
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        // Index 0 pushes earlier folders down, so folders end up in reverse order of insertion;
        // the item count as index appends a file after the last row.
        item.iItem = folder ? 0 : list.GetItemCount();
        // LVITEM's text pointer is not const because the same struct also receives text, hence the
        // cast.
        item.pszText = const_cast<char*>(name);
        item.iImage = folder ? 1 : 0;
        // The row's data holds the same 1 or 0 as its image, which lets tests tell a folder from a
        // file by GetItemData alone.
        item.lParam = folder ? 1 : 0;
        // The insertion carries only column 0. The other columns are filled afterwards at the
        // index it returned.
        const int r = list.InsertItem(&item);
        list.SetItemText(r, 1, date);
        list.SetItemText(r, 2, size);
        return r;
    }

    // Reads through the list's messages and not the view's model, so it also works while redraw is
    // off and the view has no rows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetItemCount(); ++i)
            names.push_back((LPCTSTR)list.GetItemText(i, 0));
        return names;
    }

    std::vector<int> Selected() const {
        std::vector<int> rows;
        // The search begins after the row it is given, so -1 starts at the top and passing i moves
        // on. With rows 1, 3 and 4 selected it goes -1, 1, 3, 4 and ends at -1.
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i != -1;
             i = list.GetNextItem(i, LVNI_SELECTED))
            rows.push_back(i);
        return rows;
    }

    // The centre of row nItem's column nCol, in the view's viewport.
    QPoint CellCentre(int nItem, int nCol = 0) const {
        // The row and column must exist, since an invalid index gives an empty rectangle. Tests
        // show the host before asking, so that the view is laid out at its real size.
        return view->visualRect(view->model()->index(nItem, nCol)).center();
    }

    // Declared first and so destroyed last: the wrapper below goes before the host that its window
    // belongs to.
    ControlHost host;
    HWND hwnd = nullptr;
    CListCtrl list;
    QTreeView* view = nullptr;
};

TEST_F(ListCtrlTest, ColumnsKeepHeadingFormatAndWidth) {
    struct {
        const char* heading;
        int fmt;
        int cx;
        Qt::Alignment align;
    } const expected[] = {
        {"文件名", LVCFMT_LEFT, 160, Qt::AlignLeft},
        {"日期", LVCFMT_CENTER, 150, Qt::AlignHCenter},
        {"文件大小", LVCFMT_CENTER, 140, Qt::AlignHCenter},
    };
    // Alignment is read from a cell of row 0, so there must be a row for the index to be valid.
    AddRow("a.txt", false, "12/22/26", "1KB");
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        char text[64] = {};
        LVCOLUMN column{};
        // The mask names the fields to be filled in; the heading is written to the caller's
        // buffer, limited by cchTextMax.
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = (int)sizeof text;
        ASSERT_TRUE(list.GetColumn(c, &column));
        EXPECT_STREQ(text, expected[c].heading);
        EXPECT_EQ(column.fmt, expected[c].fmt);
        EXPECT_EQ(column.cx, expected[c].cx);
        EXPECT_EQ(list.GetColumnWidth(c), expected[c].cx);
        // The width must agree in three places: the column struct, the width message and the
        // header the user sees.
        EXPECT_EQ(view->header()->sectionSize(c), expected[c].cx);
        const auto align =
            view->model()->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        // Tests a single bit because the alignment value may also carry a vertical flag.
        EXPECT_TRUE(align & expected[c].align);
    }
    // Index 3 is one past the last of the three columns and must be refused.
    EXPECT_FALSE(list.GetColumn(3, nullptr));
}

TEST_F(ListCtrlTest, RowsStayInInsertionOrderWithTheirData) {
    // A listing reports Apple, b.txt, Cherry, d.txt; the parent row comes last, at the top.
    AddRow("Apple", true, "01/02/26");
    AddRow("b.txt", false, "01/03/26", "1KB");
    AddRow("Cherry", true, "01/04/26");
    AddRow("d.txt", false, "01/05/26", "2048Bytes");
    // Zeroed fields leave iItem at 0, which puts this row above the folders. The mask leaves out
    // LVIF_PARAM, so the row's data is set by a separate call below.
    LVITEM parent{};
    parent.mask = LVIF_TEXT | LVIF_IMAGE;
    parent.pszText = const_cast<char*>("..");
    parent.iImage = 1;
    ASSERT_EQ(list.InsertItem(&parent), 0);
    list.SetItem(0, 0, LVIF_PARAM, nullptr, 0, 0, 0, 1);

    // Apple goes to 0 and b.txt to 1; Cherry at 0 pushes both down; d.txt is appended at 3; the
    // parent row at 0 then pushes all four down.
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "Cherry", "Apple", "b.txt", "d.txt"}));
    struct {
        int row;
        DWORD_PTR data;
        int image;
        const char* date;
        const char* size;
    } const rows[] = {
        {0, 1, 1, "", ""},
        {1, 1, 1, "01/04/26", ""},
        {2, 1, 1, "01/02/26", ""},
        {3, 0, 0, "01/03/26", "1KB"},
        {4, 0, 0, "01/05/26", "2048Bytes"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(list.GetItemData(r.row), r.data);
        LVITEM item{};
        // Only the image is asked for; the other checks use their own calls.
        item.mask = LVIF_IMAGE;
        item.iItem = r.row;
        ASSERT_TRUE(list.GetItem(&item));
        EXPECT_EQ(item.iImage, r.image);
        EXPECT_EQ(std::string(list.GetItemText(r.row, 1)), r.date);
        EXPECT_EQ(std::string(list.GetItemText(r.row, 2)), r.size);
    }
    EXPECT_EQ(::SendMessage(hwnd, LVM_GETITEMCOUNT, 0, 0), 5);
    // The view shows the same rows.
    EXPECT_EQ(view->model()->rowCount(), 5);
    EXPECT_EQ(view->model()->index(1, 0).data().toString(), QString("Cherry"));
}

TEST_F(ListCtrlTest, TextComesBackByteForByteAndIsCutAtCharacterBoundaries) {
    const std::string odd = "caf\xc3\xa9-\xff\xfe.txt"; // é, then bytes that are not UTF-8
    AddRow(odd.c_str(), false);
    // Decoding to a QString replaces invalid bytes, so a list that kept only the decoded text
    // could not return this name intact.
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), odd);

    AddRow("报告.txt", false); // 6 bytes of CJK, then ".txt"
    char buffer[260];
    // Room for 4 bytes: one whole character (3 bytes), never half of the second.
    EXPECT_EQ(list.GetItemText(1, 0, buffer, 5), 3);
    EXPECT_STREQ(buffer, "报");
    // The count is in bytes and leaves out the terminator: 3 + 3 + 4 = 10.
    EXPECT_EQ(list.GetItemText(1, 0, buffer, (int)sizeof buffer), 10);
    EXPECT_STREQ(buffer, "报告.txt");
    // Rows and sub-items that do not exist.
    EXPECT_EQ(std::string(list.GetItemText(7, 0)), "");
    // Row 7 is past the two rows, and sub-item 3 is past the last column, 2. Both writes are
    // refused.
    EXPECT_FALSE(list.SetItemText(7, 1, "x"));
    EXPECT_FALSE(list.SetItemText(0, 3, "x"));
}

// One list goes through the whole cycle: selection by message, a shift by insertion, clearing,
// selection by mouse, and deletion. Each stage starts from the state the last one left.
TEST_F(ListCtrlTest, SelectionStateNextItemAndCount) {
    for (const char* name : {"a", "b", "c", "d", "e"})
        AddRow(name, false);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetSelectedCount(), 0u);

    // Only the bits in the last argument change, and only on the given row, so these calls add to
    // the selection and do not replace it.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(::SendMessage(hwnd, LVM_GETSELECTEDCOUNT, 0, 0), 3);
    // Focus is separate from selection: three rows are selected, but only row 3 has the focus.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 3);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_ALL), 0);
    // Row 4 is the last, so nothing follows it even when every row qualifies.
    EXPECT_EQ(list.GetNextItem(4, LVNI_ALL), -1);
    EXPECT_EQ(list.GetItemState(3, LVIS_SELECTED | LVIS_FOCUSED),
              (UINT)(LVIS_SELECTED | LVIS_FOCUSED));
    // The view shows the same selection, and its current row is the focused one.
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 3);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(3, QModelIndex()));
    EXPECT_EQ(view->currentIndex().row(), 3);

    // Rows inserted above shift the selected rows with them.
    AddRow("top", true);
    // The new folder row takes index 0, so 1, 3 and 4 become 2, 4 and 5.
    EXPECT_EQ(Selected(), (std::vector<int>{2, 4, 5}));
    // Row -1 addresses every row at once. State 0 under the LVIS_SELECTED mask clears the
    // selection and leaves the focus bit out of the change.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());

    // A user's ctrl-clicks select several rows; the list reports them.
    host.Show();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, CellCentre(3));
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
    // The focus follows the last click, while the Ctrl click keeps row 1 selected.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 3);

    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
}

TEST_F(ListCtrlTest, RedrawOffHidesRowsFromTheViewButNotFromMessages) {
    for (int i = 0; i < 50; ++i)
        AddRow(("old" + std::to_string(i)).c_str(), false);
    host.Show();
    // The offset is set before redraw goes off and must still be 5 after the rows have been
    // replaced and redraw is on again.
    view->verticalScrollBar()->setValue(5);
    // Counts insertions announced by the model, which the row count alone would not reveal.
    QSignalSpy inserted(view->model(), &QAbstractItemModel::rowsInserted);

    ::SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
    list.DeleteAllItems();
    for (int i = 0; i < 1000; ++i)
        AddRow(("row" + std::to_string(i)).c_str(), i % 3 == 0, "d", "s");
    // The view knows of no rows and was told of none, so it has nothing to lay out.
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_FALSE(view->updatesEnabled());
    // Every message works as always meanwhile.
    EXPECT_EQ(list.GetItemCount(), 1000);
    // The last row has i = 999, a multiple of 3, so it is a folder inserted at 0. That also makes
    // its data 1.
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), "row999");
    EXPECT_EQ(list.GetItemData(0), 1u);
    // Selected while the view has no such row; turning redraw on must carry the selection over to
    // the view, as checked below.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetColumnWidth(1), 150);

    ::SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
    EXPECT_TRUE(view->updatesEnabled());
    // The thousand rows reach the view together when redraw comes back on.
    EXPECT_EQ(view->model()->rowCount(), 1000);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QString("row999"));
    EXPECT_TRUE(view->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(view->header()->sectionSize(c), 160 - 10 * c);
    EXPECT_EQ(view->verticalScrollBar()->value(), 5);

    // A selection and focus made before a spell survive it.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(7, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{7}));
    ::SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{7}));
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 7);
    EXPECT_EQ(view->currentIndex().row(), 7);
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);

    // A width the user gave a column survives the next spell.
    view->header()->resizeSection(1, 90);
    ::SendMessage(hwnd, WM_SETREDRAW, FALSE, 0);
    // The user's resize happened in the header, so the message must report 90 and not the 150
    // given at creation, even with redraw off.
    EXPECT_EQ(list.GetColumnWidth(1), 90);
    ::SendMessage(hwnd, WM_SETREDRAW, TRUE, 0);
    EXPECT_EQ(view->header()->sectionSize(1), 90);
}

TEST_F(ListCtrlTest, ExtendedStylesAreSetAsAWholeSet) {
    // The setter returns the former set, which is empty for a new list.
    EXPECT_EQ(list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT), 0u);
    EXPECT_EQ(list.GetExtendedStyle(), (DWORD)(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    // A mask of 0 means that the whole set is replaced: the grid lines go because the new value
    // lacks them.
    EXPECT_EQ(::SendMessage(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT),
              LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.GetExtendedStyle(), (DWORD)LVS_EX_FULLROWSELECT);
    // With a mask only the masked bits change.
    ::SendMessage(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES);
    EXPECT_EQ(list.GetExtendedStyle(), (DWORD)(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
}

TEST_F(ListCtrlTest, SharedImageListIsShownAndOutlivesTheList) {
    // Owned here, outside the block, so that it outlives the window. LVS_SHAREIMAGELISTS in
    // kListStyle tells the list not to destroy it.
    auto images = std::make_unique<orlemo::ui::ImageList>();
    images->Add(QIcon(QPixmap(16, 16)));
    images->Add(QIcon(QPixmap(16, 16)));
    {
        ControlHost other;
        CListCtrl shortLived;
        shortLived.Attach(other.Create("SysListView32", 9, kListStyle, QRect(0, 0, 300, 200)));
        shortLived.InsertColumn(0, "n");
        shortLived.InsertItem(0, "Folder", 1);
        // The setter returns the image list used before, and there was none.
        EXPECT_EQ(shortLived.SetImageList(images.get(), LVSIL_SMALL), nullptr);
        EXPECT_EQ(shortLived.GetImageList(LVSIL_SMALL), images.get());
        auto* v = qobject_cast<QTreeView*>(shortLived.m_hWnd->Widget());
        // The two icons are made alike, so their cache keys are compared: equal keys mean that the
        // row shows the icon at its own index, 1.
        EXPECT_EQ(v->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
                  images->Icon(1).cacheKey());
        // Must come before the block ends and the host goes with its window.
        shortLived.Detach();
    }
    // The list's window is gone; the image list it showed is still whole.
    EXPECT_EQ(images->Count(), 2);
    EXPECT_FALSE(images->Icon(1).isNull());
}

// One mouse action and the notifications it must cause. The row is also the item index the parent
// should receive, so -1 serves both to pick the point and to check the answer.
struct ClickCase {
    const char* name;
    Qt::MouseButton button;
    bool doubleClick;
    int row; // -1: below the rows
    std::vector<UINT> codes;
};

class ListClickTest : public ListCtrlTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ListClickTest, ReportsTheRowUnderThePointerOrMinusOne) {
    const ClickCase& c = GetParam();
    for (const char* name : {"a", "b", "c"})
        AddRow(name, false);
    host.Show();
    // Five pixels above the viewport's bottom edge, well below the three short rows.
    const QPoint pt =
        c.row >= 0 ? CellCentre(c.row, 1) : QPoint(50, view->viewport()->height() - 5);
    // Drops whatever adding the rows and showing the window reported, so that only the click is
    // counted.
    host.notices.clear();
    if (c.doubleClick)
        QTest::mouseDClick(view->viewport(), c.button, Qt::NoModifier, pt);
    else
        QTest::mouseClick(view->viewport(), c.button, Qt::NoModifier, pt);
    // A double click may follow the click of its first press; what counts is the NM_DBLCLK. A
    // click that selects a row also says the selection changed (LVN_ITEMCHANGED).
    std::vector<UINT> codes;
    for (const Notice& n : host.notices) {
        if (n.message != WM_NOTIFY || (c.doubleClick && n.code == NM_CLICK) ||
            n.code == LVN_ITEMCHANGED)
            continue;
        codes.push_back(n.code);
        EXPECT_EQ(n.id, kListId);
        EXPECT_EQ(n.from, hwnd);
        // A Notice starts with item -2, so a -1 here was really sent by the list and is not a
        // field left unfilled.
        EXPECT_EQ(n.item, c.row);
    }
    // Comparing whole vectors also catches a notice that is missing or sent twice.
    EXPECT_EQ(codes, c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ListClickTest,
    ::testing::Values(ClickCase{"LeftOnRow", Qt::LeftButton, false, 1, {NM_CLICK}},
                      ClickCase{"LeftBelowRows", Qt::LeftButton, false, -1, {NM_CLICK}},
                      ClickCase{"DoubleOnRow", Qt::LeftButton, true, 2, {NM_DBLCLK}},
                      ClickCase{"DoubleBelowRows", Qt::LeftButton, true, -1, {NM_DBLCLK}},
                      ClickCase{"RightOnRow", Qt::RightButton, false, 0, {NM_RCLICK}},
                      ClickCase{"RightBelowRows", Qt::RightButton, false, -1, {NM_RCLICK}}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(ListCtrlTest, RightClickSelectsTheRowBeforeTheParentHears) {
    for (const char* name : {"a", "b", "c"})
        AddRow(name, false);
    host.Show();
    std::vector<int> selectedAtNotice;
    // The callback runs inside the host's Proc, so it sees the selection at the moment of the
    // notice. Reading it after the click would not show which came first.
    host.onNotice = [&](const Notice& n) {
        if (n.code == NM_RCLICK)
            selectedAtNotice = Selected();
    };
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, CellCentre(2));
    // The vector stays empty if the notice never comes, so this also fails when there was none.
    EXPECT_EQ(selectedAtNotice, (std::vector<int>{2}));
}

// Prepares a label edit: a shown, active window whose view has the keyboard focus, and row 1
// (b.txt) as the selected and focused row. The helpers assume that row.
class LabelEditTest : public ListCtrlTest {
protected:
    void SetUp() override {
        // The base setup creates the window and columns that the rows need, so it goes first.
        ListCtrlTest::SetUp();
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            AddRow(name, false);
        host.Show();
        host.Widget()->activateWindow();
        QApplication::setActiveWindow(host.Widget());
        view->setFocus();
        list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }

    // Returns null when row 1 has no open editor, which is how tests tell whether an edit is
    // running.
    QLineEdit* Editor() const {
        return qobject_cast<QLineEdit*>(view->indexWidget(view->model()->index(1, 0)));
    }

    // Starts the edit of row 1 with F2 and types text into it.
    QLineEdit* StartAndType(const char* text) {
        // Counts made after this call concern this one edit, even when a test starts several.
        host.notices.clear();
        QTest::keyClick(view, Qt::Key_F2);
        QLineEdit* editor = Editor();
        // Null tells the caller that F2 opened no editor, and nothing has been typed.
        if (!editor)
            return nullptr;
        // Selecting the old label makes the typed text replace it and not add to it.
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
};

TEST_F(LabelEditTest, EnterCommitsAndTheParentKeepsTheText) {
    QLineEdit* editor = StartAndType("new.txt");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(host.With(LVN_BEGINLABELEDIT).size(), 1u);
    EXPECT_EQ(host.With(LVN_BEGINLABELEDIT)[0].item, 1);
    QTest::keyClick(editor, Qt::Key_Return);
    // The end of the edit may be reported in a later turn of the event loop than the key press, so
    // the loop has to run first.
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return host.With(LVN_ENDLABELEDIT).size() == 1u; }));
    const auto ends = host.With(LVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].item, 1);
    EXPECT_EQ(ends[0].subItem, 0);
    // Null text stands for a cancelled edit, so the text is checked for presence before it is
    // read.
    ASSERT_TRUE(ends[0].text.has_value());
    EXPECT_EQ(*ends[0].text, "new.txt");
    // The host answers LVN_ENDLABELEDIT with TRUE by default, and on that answer the list takes
    // the typed text.
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "new.txt");
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(LabelEditTest, ParentRefusingKeepsTheOldText) {
    // The parent still receives the typed text, but this answer makes the list keep b.txt.
    host.endLabelEditResult = FALSE;
    QLineEdit* editor = StartAndType("refused.txt");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return host.With(LVN_ENDLABELEDIT).size() == 1u; }));
    const auto ends = host.With(LVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text.value_or(""), "refused.txt");
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "b.txt");
}

TEST_F(LabelEditTest, EscapeCancelsWithNullText) {
    QLineEdit* editor = StartAndType("never.txt");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    // Read without waiting: Escape must have ended the edit by the time the key press returns.
    const auto ends = host.With(LVN_ENDLABELEDIT);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].item, 1);
    EXPECT_FALSE(ends[0].text.has_value());
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "b.txt");
}

TEST_F(LabelEditTest, ParentSetsTheTextItselfAndAnswersZero) {
    // The browser's handler sets the row's text and answers 0.
    host.endLabelEditResult = 0;
    // Runs before the host returns its answer, so the text is set while the list is still waiting.
    // The 0 that follows must not bring b.txt back. Cancelled edits carry no text and are passed
    // over.
    host.onNotice = [&](const Notice& n) {
        if (n.code == LVN_ENDLABELEDIT && n.text)
            list.SetItemText(n.item, n.subItem, n.text->c_str());
    };
    QLineEdit* editor = StartAndType("mine.txt");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return host.With(LVN_ENDLABELEDIT).size() == 1u; }));
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "mine.txt");
}

TEST_F(LabelEditTest, ParentShowingABoxEndsTheEditOnce) {
    // A modal box in the handler takes the focus from the editor; the edit has ended already.
    host.onNotice = [&](const Notice& n) {
        if (n.code != LVN_ENDLABELEDIT)
            return;
        // Moving the focus to another window is a second reason for an editor to close, and it
        // comes while the first end is still being reported.
        QWidget box;
        box.show();
        box.activateWindow();
        box.setFocus();
        QApplication::processEvents();
    };
    QLineEdit* editor = StartAndType("once.txt");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return host.With(LVN_ENDLABELEDIT).size() == 1u; }));
    // Gives a late second notice time to arrive before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(host.With(LVN_ENDLABELEDIT).size(), 1u);
}

TEST_F(LabelEditTest, SlowSecondClickOnTheSelectedRowStartsTheEdit) {
    host.notices.clear();
    // The row is selected already; one more click on its label, with no click following.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 0));
    // The edit opens only after a delay, once no second click has followed, so the editor has to
    // be waited for.
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return Editor() != nullptr; }));
    EXPECT_EQ(host.With(LVN_BEGINLABELEDIT).size(), 1u);
    // Ends the edit, which also shows that one started by mouse closes with a single notice.
    QTest::keyClick(Editor(), Qt::Key_Escape);
    EXPECT_EQ(host.With(LVN_ENDLABELEDIT).size(), 1u);
}

TEST_F(LabelEditTest, EnterAndEscapeEndTheEditWithoutReachingTheDialog) {
    // The dialog takes Enter as IDOK and Escape as IDCANCEL; the editor uses both itself.
    orlemo::test::KeySpy spy;
    // Qt passes a key that a widget leaves unused to its parent, so the spy sees just what the
    // list and its editor did not take.
    host.Widget()->installEventFilter(&spy);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        QLineEdit* editor = StartAndType("x.txt");
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, key);
        // A count of 1 is right in both rounds because StartAndType clears the notices each time.
        ASSERT_TRUE(
            orlemo::test::WaitFor([&] { return host.With(LVN_ENDLABELEDIT).size() == 1u; }));
    }
    EXPECT_TRUE(spy.keys.empty());
    // Outside an edit Enter is the list's own (NM_RETURN) and Escape goes on to the dialog.
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Escape);
    host.Widget()->removeEventFilter(&spy);
    // Return is missing because the list used it; only Escape travelled on to the parent.
    EXPECT_EQ(spy.keys, (std::vector<int>{Qt::Key_Escape}));
    EXPECT_EQ(host.With(NM_RETURN).size(), 1u);
}

TEST_F(LabelEditTest, DoubleClickOnTheSelectedRowStartsNoEdit) {
    // A double click opens a file row; no edit may start once Qt's click timer runs out.
    host.notices.clear();
    const QPoint pt = CellCentre(1, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, pt);
    // Waits past the double-click interval, with 200 ms to spare, so a pending edit would have
    // opened by now.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(host.With(LVN_BEGINLABELEDIT).empty());
    EXPECT_EQ(host.With(NM_DBLCLK).size(), 1u);
}

TEST_F(LabelEditTest, NoEditWithoutTheStyle) {
    ControlHost other;
    // The style lacks LVS_EDITLABELS. The row is selected and focused as in the other tests, so
    // the style is what keeps F2 from opening an editor.
    HWND h = other.Create("SysListView32", 7, LVS_REPORT, QRect(0, 0, 300, 200));
    CListCtrl plain;
    plain.Attach(h);
    plain.InsertColumn(0, "n");
    plain.InsertItem(0, "x");
    plain.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    other.Show();
    auto* v = qobject_cast<QTreeView*>(h->Widget());
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F2);
    EXPECT_EQ(v->indexWidget(v->model()->index(0, 0)), nullptr);
    EXPECT_TRUE(other.With(LVN_BEGINLABELEDIT).empty());
    plain.Detach();
}

TEST_F(ListCtrlTest, MessagesFromAnotherThreadRunOnTheWindow) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            const std::string name = "w" + std::to_string(i);
            LVITEM item{};
            item.mask = LVIF_TEXT | LVIF_PARAM;
            // Odd numbers go to the top and even ones to the end. The count stays valid until the
            // insertion because only this thread adds rows.
            item.iItem = i % 2 ? 0 : list.GetItemCount();
            item.pszText = const_cast<char*>(name.c_str());
            item.lParam = i;
            const int r = list.InsertItem(&item);
            list.SetItemText(r, 1, name.c_str());
        }
        list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        done = true;
    });
    // The worker's sends are served by this thread, so the event loop has to run while it works.
    // Joining first would leave each waiting for the other.
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return done.load(); }, 20000));
    worker.join();
    ASSERT_EQ(list.GetItemCount(), 500);
    // 499 is odd and was inserted last at the top; 498, the last even number, was appended and
    // ends at index 499.
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), "w499");
    EXPECT_EQ(std::string(list.GetItemText(0, 1)), "w499");
    EXPECT_EQ(list.GetItemData(0), 499u);
    EXPECT_EQ(std::string(list.GetItemText(499, 0)), "w498");
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
}

} // namespace

namespace {

// What a screen reader learns of the rows: each cell of a selected row says so, and the
// focused row (the keyboard's cursor) says that it has the focus; the list reports every change
// of the selection to its parent once, whoever made it.
TEST_F(ListCtrlTest, RowsExposeTheirSelectionAndFocusAndEachChangeIsReported) {
    for (const char* name : {"a", "b", "c", "d"})
        AddRow(name, false);
    host.Show();
    view->setFocus();
    // A cell can report the focus only while the view itself has it.
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return view->hasFocus(); }));
    QAccessibleInterface* pList = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(pList, nullptr);
    QAccessibleTableInterface* pTable = pList->tableInterface();
    ASSERT_NE(pTable, nullptr);
    // Reads the state afresh on each call. A missing cell is recorded as a failure and gives an
    // empty state, so the checks can go on.
    auto stateOf = [&](int nRow) {
        QAccessibleInterface* pCell = pTable->cellAt(nRow, 0);
        EXPECT_NE(pCell, nullptr);
        return pCell != nullptr ? pCell->state() : QAccessible::State();
    };
    auto changes = [&] { return host.With(LVN_ITEMCHANGED).size(); };

    // Changes are counted as a difference, since earlier steps leave their own notices in the
    // record.
    size_t nBefore = changes();
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Selecting and focusing in one call counts as one change, not two.
    EXPECT_EQ(changes(), nBefore + 1);
    EXPECT_TRUE(stateOf(1).selected);
    EXPECT_TRUE(stateOf(1).focused);
    EXPECT_FALSE(stateOf(0).selected);
    EXPECT_FALSE(stateOf(2).focused);

    // End moves both to the last row; Ctrl+A selects every row in one change.
    nBefore = changes();
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(changes(), nBefore + 1);
    EXPECT_TRUE(stateOf(3).selected);
    EXPECT_TRUE(stateOf(3).focused);
    EXPECT_FALSE(stateOf(1).selected);
    nBefore = changes();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    // Three more rows become selected here, yet the parent hears of it once.
    EXPECT_EQ(changes(), nBefore + 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(stateOf(i).selected) << i;
    EXPECT_EQ(list.GetSelectedCount(), 4u);
}

} // namespace
