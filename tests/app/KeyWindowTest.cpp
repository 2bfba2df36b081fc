// The keyboard in the main window, through real key events on the real dialog: each key of the
// file list does what its mouse or button counterpart does, the dialog stays open, and Enter in
// the selector's edit lists the typed folder or puts the listed one back, so that the box and the
// list always agree and the commands act on the listed folder.
#include "tests/support/DialogFixture.h"

#include "browser/PathGlobals.h"
#include "platform/ui/QtWindow.h"
#include "res/Resource.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

namespace {

// The main window with drive C: in a fresh temporary folder, an application object and a
// responder that records every prompt.
using MainWindowTest = orlemo::test::DialogTestWith<>;

using orlemo::ui::Answer;
using orlemo::ui::Prompt;

class KeyWindowTest : public MainWindowTest {
protected:
    // C:\data holds a folder "inner" and a file "report.txt"; "inner" holds a file of the same
    // name, which a command acting on the wrong folder would pick.
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteFile("C:\\data\\report.txt", "outer report");
        WriteFile("C:\\data\\inner\\report.txt", "inner report");
        WriteFile("C:\\data\\inner\\deep.txt", "deep");
    }

    // Makes the row named name the selected and focused one, as the arrow keys leave it.
    void FocusRow(const std::string& name) {
        int nItem = RowOf(name);
        ASSERT_GE(nItem, 0) << name;
        m_pDlg->m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        m_pDlg->m_listFiles.SetItemState(nItem, LVIS_SELECTED | LVIS_FOCUSED,
                                         LVIS_SELECTED | LVIS_FOCUSED);
    }
    // A real key press on the file list, then the listing it may have started.
    void PressOnList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        View()->setFocus();
        QTest::keyClick(View(), key, modifiers);
        WaitForListing();
    }

    QComboBox* Selector() const {
        return qobject_cast<QComboBox*>(m_pDlg->m_comboDrive.GetSafeHwnd()->Widget());
    }
    // Types text into the selector's edit, replacing what it shows, without ending the edit.
    void TypeInSelector(const std::string& text) {
        // Focus moves, and an edit ends by the focus leaving it, only in the active window.
        QWidget* pWindow = m_pDlg->GetSafeHwnd()->Widget();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
        QLineEdit* pEdit = Selector()->lineEdit();
        pEdit->setFocus();
        pEdit->selectAll();
        QTest::keyClicks(pEdit, QString::fromStdString(text));
    }

    bool WindowShown() const {
        QWidget* w = m_pDlg->GetSafeHwnd() != nullptr ? m_pDlg->GetSafeHwnd()->Widget() : nullptr;
        return w != nullptr && w->isVisible();
    }
    static std::string Listed() { return (LPCTSTR)LoadListedFolder(); }
    bool HasRow(const std::string& name) const { return RowOf(name) >= 0; }
};

// Keys that open a folder: the list then shows that folder, the selector names it, and the
// dialog is still open (the key never reaches the dialog as IDOK).
struct OpenKey {
    const char* name;
    Qt::Key key;
    const char* row;    // the focused row
    const char* listed; // the folder listed after the key
    const char* shows;  // a row of that folder
};
void PrintTo(const OpenKey& c, std::ostream* os) {
    *os << c.name;
}

const OpenKey kOpenKeys[] = {
    {"EnterOnAFolderRow", Qt::Key_Return, "inner", "C:\\data\\inner", "deep.txt"},
    {"KeypadEnterOnAFolderRow", Qt::Key_Enter, "inner", "C:\\data\\inner", "deep.txt"},
    {"EnterOnTheParentRow", Qt::Key_Return, "..", "C:\\", "data"},
    {"BackspaceFromAFileRow", Qt::Key_Backspace, "report.txt", "C:\\", "data"},
    {"BackspaceFromAFolderRow", Qt::Key_Backspace, "inner", "C:\\", "data"},
};

class OpenKeyTest : public KeyWindowTest, public ::testing::WithParamInterface<OpenKey> {};

TEST_P(OpenKeyTest, OpensTheFolderAndKeepsTheDialog) {
    const OpenKey& c = GetParam();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        FocusRow(c.row);
        PressOnList(c.key);
        EXPECT_TRUE(WindowShown());
        EXPECT_TRUE(WaitUntil([&] { return Listed() == c.listed && HasRow(c.shows); })) << Listed();
        EXPECT_EQ(SelectorText(), c.listed);
        EXPECT_TRUE(BoxTexts().empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Keys, OpenKeyTest, ::testing::ValuesIn(kOpenKeys),
                         orlemo::test::RowName());

// The keyboard works from the start, with no click first: the list has the focus, a row shows
// it, and after each listing a row shows it again.
TEST_F(KeyWindowTest, TheListHasTheFocusAndAFocusedRowFromTheStart) {
    RunInDialog([&] {
        QWidget* pWindow = m_pDlg->GetSafeHwnd()->Widget();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
        EXPECT_EQ(QApplication::focusWidget(), View());
        ASSERT_TRUE(View()->currentIndex().isValid()) << "no row shows the focus";
        EXPECT_EQ(RowOf("data"), View()->currentIndex().row());
        // Enter on the row the focus is on, as the user finds it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        WaitForListing();
        EXPECT_TRUE(WaitUntil([&] { return Listed() == "C:\\data" && HasRow("report.txt"); }));
        EXPECT_EQ(QApplication::focusWidget(), View());
        EXPECT_TRUE(View()->currentIndex().isValid()) << "the new listing shows no focused row";
    });
}

TEST_F(KeyWindowTest, EnterOnAFileRowOpensThatFileAsADoubleClickDoes) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // Another row is selected too: Enter acts on the focused row alone.
        FocusRow("report.txt");
        m_pDlg->m_listFiles.SetItemState(RowOf("inner"), LVIS_SELECTED, LVIS_SELECTED);
        PressOnList(Qt::Key_Return);
        EXPECT_TRUE(WindowShown());
        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].file, "C:\\data\\report.txt");
        EXPECT_EQ(Listed(), "C:\\data");
    });
}

TEST_F(KeyWindowTest, BackspaceWithoutAParentRowDoesNothing) {
    RunInDialog([&] {
        ShowFolder("C:\\");
        ASSERT_FALSE(HasRow(".."));
        FocusRow("data");
        PressOnList(Qt::Key_Backspace);
        EXPECT_TRUE(WindowShown());
        EXPECT_EQ(Listed(), "C:\\");
        EXPECT_TRUE(HasRow("data"));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(KeyWindowTest, DeleteAsksWithNoAsDefaultAndDeletesOnYes) {
    RunInDialog([&] {
        ShowFolder("C:\\data\\inner");
        Select({"report.txt", "deep.txt"});
        m_responder.QueueAnswer(IDNO);
        PressOnList(Qt::Key_Delete);
        std::vector<Prompt> boxes = m_responder.Prompts(Prompt::MessageBox);
        ASSERT_EQ(boxes.size(), 1u) << "否 asks about no further row";
        EXPECT_EQ(boxes[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
        EXPECT_TRUE(Exists("C:\\data\\inner\\report.txt"));
        EXPECT_TRUE(Exists("C:\\data\\inner\\deep.txt"));

        Select({"deep.txt"});
        m_responder.QueueAnswer(IDYES);
        PressOnList(Qt::Key_Delete);
        EXPECT_FALSE(Exists("C:\\data\\inner\\deep.txt"));
        EXPECT_TRUE(Exists("C:\\data\\inner\\report.txt"));
        EXPECT_TRUE(WaitUntil([&] { return !HasRow("deep.txt") && HasRow("report.txt"); }));
        EXPECT_TRUE(WindowShown());
    });
}

TEST_F(KeyWindowTest, F5ListsTheListedFolderAgainWhateverTheBoxShows) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        WriteFile("C:\\data\\late.txt", "late");
        ASSERT_FALSE(HasRow("late.txt"));
        // An edit in progress names another folder; F5 is about the list.
        TypeInSelector("C:\\data\\inner");
        PressOnList(Qt::Key_F5);
        EXPECT_TRUE(WaitUntil([&] { return HasRow("late.txt"); }));
        EXPECT_EQ(Listed(), "C:\\data");
        EXPECT_FALSE(HasRow("deep.txt"));
        EXPECT_EQ(SelectorText(), "C:\\data") << "the box agrees with the list again";
    });
}

// Shift+F10 and the Menu key open the context menu under the focused row's name, not at the
// pointer, and its commands act on that row.
struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
void PrintTo(const MenuKey& c, std::ostream* os) {
    *os << c.name;
}

const MenuKey kMenuKeys[] = {
    {"ShiftF10", Qt::Key_F10, Qt::ShiftModifier},
    {"MenuKey", Qt::Key_Menu, Qt::NoModifier},
};

class MenuKeyTest : public KeyWindowTest, public ::testing::WithParamInterface<MenuKey> {};

TEST_P(MenuKeyTest, OpensTheContextMenuAtTheFocusedRow) {
    const MenuKey& c = GetParam();
    m_responder.SetHandler([](const Prompt& p) {
        Answer answer;
        answer.result = p.kind == Prompt::PopupMenu ? (int)ID_MENU_OPEN : 42;
        return answer;
    });
    RunInDialog([&] {
        ShowFolder("C:\\data");
        FocusRow("report.txt");
        QCursor::setPos(0, 0);
        PressOnList(c.key, c.modifiers);
        std::vector<Prompt> menus = m_responder.Prompts(Prompt::PopupMenu);
        ASSERT_EQ(menus.size(), 1u);
        QTreeView* pView = View();
        QRect row = pView->visualRect(pView->model()->index(RowOf("report.txt"), 0));
        row.moveTopLeft(pView->viewport()->mapToGlobal(row.topLeft()));
        // The menu's corner is on the row's name cell, at its lower edge.
        EXPECT_GE(menus[0].position.x, row.left());
        EXPECT_LE(menus[0].position.x, row.right());
        EXPECT_GE(menus[0].position.y, row.top() + row.height() / 2);
        EXPECT_LE(menus[0].position.y, row.bottom() + 1);
        EXPECT_EQ(menus[0].owner, m_pDlg->m_hWnd);
        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].file, "C:\\data\\report.txt");
        EXPECT_TRUE(WindowShown());
    });
}

INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest, ::testing::ValuesIn(kMenuKeys),
                         orlemo::test::RowName());

TEST_F(KeyWindowTest, PlainF10OpensNoMenu) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        FocusRow("report.txt");
        PressOnList(Qt::Key_F10);
        EXPECT_TRUE(m_responder.Prompts(Prompt::PopupMenu).empty());
    });
}

// Enter in the selector's edit, from C:\data: a folder that exists is listed and named in the
// box; anything else leaves the list, puts the listed folder back in the box and says so.
struct TypedCase {
    const char* name;
    const char* typed;
    const char* listed; // the folder listed after Enter
    bool bFound;
    const char* shows; // a row of the listed folder
};
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

const TypedCase kTypedCases[] = {
    {"ExistingFolder", "C:\\data\\inner", "C:\\data\\inner", true, "deep.txt"},
    {"FolderWithATrailingBackslash", "C:\\data\\inner\\", "C:\\data\\inner", true, "deep.txt"},
    {"RelativeToTheListedFolder", "inner", "C:\\data\\inner", true, "deep.txt"},
    {"DriveRoot", "C:\\", "C:\\", true, "data"},
    {"MissingFolder", "C:\\data\\nope", "C:\\data", false, "inner"},
    {"AFileNotAFolder", "C:\\data\\report.txt", "C:\\data", false, "inner"},
    {"NoSuchDrive", "Q:\\", "C:\\data", false, "inner"},
};

class TypedFolderTest : public KeyWindowTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedFolderTest, EnterListsAnExistingFolderOrPutsTheListedOneBack) {
    const TypedCase& c = GetParam();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        TypeInSelector(c.typed);
        // To the box, which holds the focus, as a real key goes: sent to its edit directly, the
        // key would reach the edit twice (the box hands the keys it gets on to its edit).
        QTest::keyClick(Selector(), Qt::Key_Return);
        WaitForListing();
        EXPECT_TRUE(WindowShown()) << "Enter in the selector does not end the dialog";
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(SelectorText(), c.listed) << "the box and the list agree";
        EXPECT_TRUE(WaitUntil([&] { return HasRow(c.shows); }));
        if (c.bFound) {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(BoxTexts(),
                      std::vector<std::string>{std::string("找不到文件夹: ") + c.typed});
        }
        // "打开" works on the listed folder's row.
        Select({c.shows});
        Command(IDC_OPEN);
        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        WaitForListing();
        // A folder row is listed instead.
        const bool bFile = std::string(c.shows) == "deep.txt";
        ASSERT_EQ(opened.size(), bFile ? 1u : 0u);
        if (bFile) {
            EXPECT_EQ(opened[0].file, "C:\\data\\inner\\deep.txt");
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedFolderTest, ::testing::ValuesIn(kTypedCases),
                         orlemo::test::RowName());

TEST_F(KeyWindowTest, AnEditLeftWithoutEnterGoesBackAndTheCommandsUseTheListedFolder) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        TypeInSelector("C:\\data\\inner");
        // "打开", while the box names another folder holding a file of the same name, opens the
        // listed folder's file.
        Select({"report.txt"});
        Command(IDC_OPEN);
        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].file, "C:\\data\\report.txt");
        // The focus leaving the box ends the edit: the box shows the listed folder again.
        View()->setFocus();
        EXPECT_TRUE(WaitUntil([&] { return SelectorText() == "C:\\data"; }));
        EXPECT_EQ(Listed(), "C:\\data");
        EXPECT_TRUE(BoxTexts().empty());
    });
}

} // namespace
