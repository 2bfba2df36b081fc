// The ComboBoxEx as the drive selector drives it: items in insertion order with images, the
// exact search without regard to case, selection without notification, the edit box's text,
// and the notifications of the user's choices.
#include "ControlHost.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using orlemo::test::ControlHost;
using orlemo::test::Notice;

namespace {

constexpr int kComboId = 1004;

class ComboBoxExTest : public ::testing::Test {
protected:
    // The checks are ASSERTs because the tests use hwnd and box without testing them. The box is
    // the Qt widget under the control, used to act as the user and to look at icons.
    void SetUp() override {
        hwnd = host.Create("ComboBoxEx32", kComboId, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP,
                           QRect(10, 10, 400, 140));
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(combo.Attach(hwnd));
        box = qobject_cast<QComboBox*>(hwnd->Widget());
        ASSERT_NE(box, nullptr);
        // The pixmaps' contents do not matter: each QIcon has its own cacheKey, and the tests tell
        // images 0 to 3 apart by it.
        for (int i = 0; i < 4; ++i)
            images.Add(QIcon(QPixmap(16, 16)));
        combo.SetImageList(&images);
    }
    // Unbinds combo while the control still exists, since the host's window is destroyed only
    // later with the fixture.
    void TearDown() override { combo.Detach(); }

    // Appends by inserting at the current count: with two items present, iItem is 2. The mask
    // names the fields that are filled in. The cast is needed because the structure's text pointer
    // is not const, as it also serves for reading.
    int Add(const char* text, int image = 3, int selectedImage = 2) {
        COMBOBOXEXITEM item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = ::SendMessage(hwnd, CB_GETCOUNT, 0, 0);
        item.pszText = const_cast<char*>(text);
        item.iImage = image;
        item.iSelectedImage = selectedImage;
        return combo.InsertItem(&item);
    }

    std::string Item(int i) const {
        CString s;
        combo.GetLBText(i, s);
        return (LPCTSTR)s;
    }

    ControlHost host;
    HWND hwnd = nullptr;
    CComboBoxEx combo;
    QComboBox* box = nullptr;
    orlemo::ui::ImageList images;
};

TEST_F(ComboBoxExTest, ItemsKeepInsertionOrderTextAndImages) {
    EXPECT_EQ(Add("Z:\\"), 0);
    EXPECT_EQ(Add("C:\\"), 1);
    EXPECT_EQ(Add("D:\\"), 2);
    EXPECT_EQ(Add("C:\\data", 1, 2), 3);
    EXPECT_EQ(combo.GetCount(), 4);
    EXPECT_EQ(Item(0), "Z:\\");
    EXPECT_EQ(Item(1), "C:\\");
    EXPECT_EQ(Item(3), "C:\\data");
    // Lengths are in bytes without the terminator, and "C:\data" has 7. Index 4 is one past the
    // last of the four items.
    EXPECT_EQ(combo.GetLBTextLen(3), 7);
    EXPECT_EQ(combo.GetLBTextLen(4), CB_ERR);
    COMBOBOXEXITEM item{};
    // The mask now selects what GetItem fills in; the structure starts zeroed, so the 1 and 2 must
    // come from the control.
    item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
    item.iItem = 3;
    ASSERT_TRUE(combo.GetItem(&item));
    EXPECT_EQ(item.iImage, 1);
    EXPECT_EQ(item.iSelectedImage, 2);
    // Inserting gives no selection of its own.
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "");
    EXPECT_TRUE(host.notices.empty());
    // Bytes that are not UTF-8 come back unchanged.
    const std::string odd = "E:\\\xff\xfe";
    // The bytes FF and FE cannot occur in UTF-8, and a trip through QString would turn them into
    // replacement characters. The control therefore has to keep the original bytes beside what it
    // displays.
    const int i = Add(odd.c_str());
    EXPECT_EQ(Item(i), odd);
}

// The search begins after the start index and wraps, so the start item is looked at last. From 0,
// "C:\" passes items 1 and 2 and matches "c:\" at 3; from 3 it wraps to 0. A start past the end,
// such as 7, searches from the top and finds "D:\" at 1. "C:" fails because the whole text has to
// match.
TEST_F(ComboBoxExTest, FindStringExactIgnoresCaseAndWrapsAround) {
    for (const char* text : {"C:\\", "D:\\", "C:\\Data", "c:\\"})
        Add(text);
    struct {
        int start;
        const char* find;
        int expected;
    } const cases[] = {
        {-1, "C:\\", 0},     {-1, "c:\\", 0},     {0, "C:\\", 3},     {3, "c:\\", 0},
        {-1, "c:\\data", 2}, {-1, "C:\\DATA", 2}, {-1, "C:", CB_ERR}, {-1, "C:\\Data\\", CB_ERR},
        {-1, "", CB_ERR},    {7, "D:\\", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.find) + " from " + std::to_string(c.start));
        EXPECT_EQ(::SendMessage(hwnd, CB_FINDSTRINGEXACT, (WPARAM)c.start, (LPARAM)c.find),
                  c.expected);
    }
}

TEST_F(ComboBoxExTest, SetCurSelShowsTheItemWithoutNotifying) {
    Add("C:\\", 3, 3);
    Add("D:\\", 3, 3);
    Add("C:\\data", 1, 2);
    EXPECT_EQ(combo.SetCurSel(2), 2);
    EXPECT_EQ(combo.GetCurSel(), 2);
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "C:\\data");
    // The selected item shows its selected image, the others their image.
    EXPECT_EQ(box->itemIcon(2).cacheKey(), images.Icon(2).cacheKey());
    EXPECT_EQ(combo.SetCurSel(0), 0);
    // Item 2 has image 1 and selected image 2, so its icon must change back once the selection
    // moves to item 0.
    EXPECT_EQ(box->itemIcon(2).cacheKey(), images.Icon(1).cacheKey());
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "C:\\");
    // Passing -1 clears the selection, and the call returns CB_ERR although it did what was asked.
    // The return value alone cannot tell this from a bad index.
    EXPECT_EQ(combo.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "");
    EXPECT_EQ(combo.SetCurSel(9), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_TRUE(host.With(CBN_SELCHANGE).empty());
}

TEST_F(ComboBoxExTest, WindowTextIsTheEditBoxAndNeedNotMatchAnItem) {
    Add("C:\\");
    combo.SetCurSel(0);
    // The stray FF byte checks that the edit text, like the item text, comes back byte for byte.
    const std::string path = "C:\\data\\报告\xff";
    combo.SetWindowText(path.c_str());
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), path);
    // Setting the text leaves the selection alone, so the index and the visible text may disagree.
    EXPECT_EQ(combo.GetCurSel(), 0);
    // What the user types is what the window text reads.
    box->lineEdit()->setText(QString::fromUtf8("C:\\typed"));
    // The bytes kept from SetWindowText must give way here; returning them would hide what was
    // typed.
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "C:\\typed");
    EXPECT_TRUE(host.With(CBN_SELCHANGE).empty());
}

TEST_F(ComboBoxExTest, DeletingTheSelectedItemKeepsTheEditText) {
    Add("C:\\");
    Add("D:\\");
    Add("C:\\data");
    combo.SetCurSel(2);
    // The result is the number of items left: 2 of 3 here, and 1 after the next successful
    // deletion.
    EXPECT_EQ(combo.DeleteItem(2), 2);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "C:\\data");
    EXPECT_EQ(combo.DeleteItem(5), CB_ERR);
    // Deleting another item leaves the selection on its item.
    combo.SetCurSel(1);
    EXPECT_EQ(combo.DeleteItem(0), 1);
    // The selection follows its item: "D:\" moves from index 1 to 0 when the item before it goes.
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(Item(0), "D:\\");
    EXPECT_TRUE(host.With(CBN_SELCHANGE).empty());
}

TEST_F(ComboBoxExTest, UserChoiceNotifiesWithTheNewTextShown) {
    Add("C:\\");
    Add("D:\\");
    Add("E:\\");
    combo.SetCurSel(0);
    // Puts a text in the box that is no item, so the text recorded in the notice shows whether the
    // new choice was displayed before the parent was told.
    combo.SetWindowText("C:\\somewhere");
    // The window has to be on screen for focus, the key press and the popup to work.
    host.Show();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    const auto changes = host.With(CBN_SELCHANGE);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].id, kComboId);
    EXPECT_EQ(changes[0].from, hwnd);
    EXPECT_EQ(changes[0].windowText, "D:\\");
    EXPECT_EQ(combo.GetCurSel(), 1);

    // A choice from the drop-down list.
    combo.ShowDropDown(TRUE);
    QAbstractItemView* popup = box->view();
    // The popup may open with a delay, and the row's rectangle is only useful once the list is
    // laid out. Row 2 is "E:\".
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return popup->isVisible(); }));
    const QRect r = popup->visualRect(popup->model()->index(2, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    const auto after = host.With(CBN_SELCHANGE);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].windowText, "E:\\");
}

TEST_F(ComboBoxExTest, DropDownIsSentBeforeTheListOpensSoItemsCanBeTrimmed) {
    for (const char* text : {"C:\\", "D:\\", "C:\\a", "C:\\a\\b"})
        Add(text);
    combo.SetCurSel(3);
    const int nDriveCount = 2;
    // Starts as true so that the check below fails if the handler does not run at all.
    bool visibleAtNotice = true;
    // The host calls this from inside the control's notification, before showPopup goes on. It
    // captures locals by reference while host outlives them, so no drop-down may be sent after the
    // test body ends.
    host.onNotice = [&](const Notice& n) {
        if (n.code != CBN_DROPDOWN)
            return;
        visibleAtNotice = box->view()->isVisible();
        // Runs downwards so that a deletion does not shift the rows still to come: with four items
        // it removes 3, then 2. Item 3 is the selected one, yet its text must stay in the edit
        // box.
        for (int i = combo.GetCount() - 1; i >= nDriveCount; --i)
            combo.DeleteItem(i);
    };
    host.Show();
    // Opens the list through Qt, as a user's click does, and not through the control's own
    // message.
    box->showPopup();
    ASSERT_EQ(host.With(CBN_DROPDOWN).size(), 1u);
    EXPECT_FALSE(visibleAtNotice);
    ASSERT_TRUE(orlemo::test::WaitFor([&] { return box->view()->isVisible(); }));
    EXPECT_EQ(box->view()->model()->rowCount(), 2);
    EXPECT_TRUE(combo.GetDroppedState());
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "C:\\a\\b");
    box->hidePopup();
    EXPECT_TRUE(host.With(CBN_SELCHANGE).empty());
}

TEST_F(ComboBoxExTest, EnterInTheEditBoxGoesToTheDialogAndChoosesNothing) {
    Add("C:\\");
    Add("D:\\");
    combo.SetCurSel(0);
    host.Show();
    orlemo::test::KeySpy spy;
    host.Widget()->installEventFilter(&spy);
    // The text matches item 1 except for case. On Enter an editable QComboBox would by default
    // select a match or insert the text as a new item; the index 0 and count 2 below show that
    // neither happens.
    box->lineEdit()->setText("d:\\");
    box->lineEdit()->setFocus();
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    host.Widget()->removeEventFilter(&spy);
    // The spy sits on the parent, so it sees a key only if the edit box passed it on. One entry
    // means that Enter arrived exactly once.
    EXPECT_EQ(spy.keys, (std::vector<int>{Qt::Key_Return}));
    EXPECT_TRUE(host.With(CBN_SELCHANGE).empty());
    EXPECT_EQ(combo.GetCurSel(), 0);
    EXPECT_EQ(combo.GetCount(), 2);
    EXPECT_EQ(ControlHost::WindowTextOf(hwnd), "d:\\");
}

TEST_F(ComboBoxExTest, TheBoxKeepsOneLineOfHeight) {
    // The template gives the height with the list dropped; the box stays where it is put.
    EXPECT_LT(box->height(), 60);
    // SetUp asked for a height of 140, which includes the dropped list; the closed box must come
    // out far lower, with position and width as requested.
    EXPECT_GT(box->height(), 10);
    EXPECT_EQ(box->geometry().topLeft(), QPoint(10, 10));
    EXPECT_EQ(box->width(), 400);
}

} // namespace
