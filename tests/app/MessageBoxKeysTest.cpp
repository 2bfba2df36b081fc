// Every message box that the selector, the file list's keys and the buttons' keys can show, as
// the real Qt box, closed by Enter, Space, Escape and a click: the box is captioned as it should
// be, and closing it never reaches the dialog's OK or Cancel handling, so the window stays. Keys
// and clicks go through the window system to the window that has them, as a user's do.
#include "app/MainApp.h"
#include "browser/PathGlobals.h"
#include "platform/ui/QtWindow.h"
#include "res/Resource.h"
#include "tests/support/DialogFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <deque>
#include <filesystem>
#include <memory>

namespace {

// The main window with drive C: in a fresh temporary folder, an application object and a
// responder that records every prompt.
using MainWindowTest = orlemo::test::DialogTestWith<>;

namespace fs = std::filesystem;

// How the box under test is closed.
enum class Close { Enter, Space, Escape, Click };

const char* CloseName(Close how) {
    switch (how) {
    case Close::Enter:
        return "Enter";
    case Close::Space:
        return "Space";
    case Close::Escape:
        return "Escape";
    case Close::Click:
        return "Click";
    }
    return "";
}

struct ShownBox {
    std::string caption;
    std::string text;
};

class BoxKeysTest : public MainWindowTest {
public:
    // For the table's steps.
    using MainWindowTest::Exists;
    using MainWindowTest::Host;
    using MainWindowTest::m_drives;
    using MainWindowTest::m_pDlg;
    using MainWindowTest::MakeFolder;
    using MainWindowTest::ReadFile;
    using MainWindowTest::RowOf;
    using MainWindowTest::Select;
    using MainWindowTest::SelectorText;
    using MainWindowTest::ShowFolder;
    using MainWindowTest::View;
    using MainWindowTest::WaitUntil;
    using MainWindowTest::WriteFile;

protected:
    // The real boxes, captioned by the real application object.
    void SetUp() override {
        MainWindowTest::SetUp();
        m_pApp = std::make_unique<CMainApp>();
        orlemo::ui::SetTestResponder(nullptr);
        WriteFile("C:\\data\\a.txt", "a");
        WriteFile("C:\\data\\b.txt", "b");
        MakeFolder("C:\\data\\inner");
    }

public:
    QWidget* Window() const { return m_pDlg->GetSafeHwnd()->Widget(); }
    QWidget* Control(int nID) const { return ::GetDlgItem(m_pDlg->m_hWnd, nID)->Widget(); }
    QComboBox* Selector() const { return qobject_cast<QComboBox*>(Control(IDC_DRIVE_COMBO)); }

    // A key to the window that has the keyboard, through the window system.
    static void Key(QWidget* pWindow, Qt::Key key) {
        QTest::keyClick(pWindow->window()->windowHandle(), key);
    }
    static void Click(QWidget* pWidget) {
        QWidget* pWindow = pWidget->window();
        QTest::mouseClick(pWindow->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          pWidget->mapTo(pWindow, pWidget->rect().center()));
    }

    // The boxes to come, in order: each but the last is answered with a click on the button
    // named (IDYES ...); the last one is closed as the test says.
    void ExpectBoxes(std::vector<int> answers, Close how) {
        m_answers.assign(answers.begin(), answers.end());
        m_how = how;
        ArmForNextBox();
    }
    void ArmForNextBox() {
        // A box, not the main window, which is modal too.
        auto isBox = [](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; };
        orlemo::test::WhenModalShownMatching(
            isBox,
            [this](QWidget* w) {
                auto* pBox = static_cast<QMessageBox*>(w);
                m_shown.push_back({pBox->windowTitle().toStdString(), pBox->text().toStdString()});
                const int nAnswer = m_answers.empty() ? 0 : m_answers.front();
                if (!m_answers.empty())
                    m_answers.pop_front();
                if (nAnswer != 0) {
                    // The next box comes up while this click is still being handled.
                    ArmForNextBox();
                    Click(pBox->button(nAnswer == IDYES ? QMessageBox::Yes : QMessageBox::No));
                    return;
                }
                switch (m_how) {
                case Close::Enter:
                    Key(pBox, Qt::Key_Return);
                    break;
                case Close::Space:
                    Key(pBox, Qt::Key_Space);
                    break;
                case Close::Escape:
                    Key(pBox, Qt::Key_Escape);
                    break;
                case Close::Click:
                    Click(pBox->defaultButton());
                    break;
                }
            },
            60000);
    }

    void FocusRow(const std::string& name) {
        int nItem = RowOf(name);
        ASSERT_GE(nItem, 0) << name;
        m_pDlg->m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        m_pDlg->m_listFiles.SetItemState(nItem, LVIS_SELECTED | LVIS_FOCUSED,
                                         LVIS_SELECTED | LVIS_FOCUSED);
        View()->setFocus();
    }
    static std::string Listed() { return (LPCTSTR)LoadListedFolder(); }

protected:
    std::deque<int> m_answers;
    Close m_how = Close::Enter;
    std::vector<ShownBox> m_shown;
};

// One way to bring up boxes: what is made before the window opens, the keys pressed once
// C:\data is listed (after any change made under the listed rows), and the boxes (caption and
// text) in order, each but the last answered with a click on answers' button.
struct BoxSource {
    const char* name;
    std::function<void(BoxKeysTest&)> prepare;
    std::function<void(BoxKeysTest&)> press;
    std::vector<ShownBox> boxes;
    std::vector<int> answers;
    std::function<void(BoxKeysTest&)> check; // what is true once the last box has closed
};

const std::string kLongFolder = "C:\\" + std::string(200, 'f');

void TypeInSelector(BoxKeysTest& t, const char* text) {
    QLineEdit* pEdit = t.Selector()->lineEdit();
    t.Selector()->setFocus();
    pEdit->selectAll();
    QTest::keyClicks(t.Selector(), QString::fromUtf8(text));
}

// Starts the edit of the focused row and types over its name.
void RenameFocusedRowTo(BoxKeysTest& t, const char* name) {
    BoxKeysTest::Key(t.View(), Qt::Key_F2);
    auto* pEditor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(pEditor, nullptr) << "F2 opens the row's editor";
    pEditor->selectAll();
    QTest::keyClicks(pEditor, QString::fromUtf8(name));
    BoxKeysTest::Key(pEditor, Qt::Key_Return);
}

const std::vector<BoxSource>& BoxSources() {
    static const std::vector<BoxSource> sources = {
        {"SelectorMissingFolder",
         nullptr,
         [](BoxKeysTest& t) {
             TypeInSelector(t, "C:\\nope");
             BoxKeysTest::Key(t.Selector(), Qt::Key_Return);
         },
         {{"Orlemo", "找不到文件夹: C:\\nope"}},
         {},
         [](BoxKeysTest& t) {
             EXPECT_EQ(BoxKeysTest::Listed(), "C:\\data");
             EXPECT_EQ(t.SelectorText(), "C:\\data");
         }},
        {"SelectorDriveNotReady",
         [](BoxKeysTest& t) {
             // D: follows C: in the selector; its folder is missing.
             t.m_drives.Map({{'C', "c"}, {'D', "no-medium"}}, false);
         },
         [](BoxKeysTest& t) {
             t.Selector()->setFocus();
             // From "C:\" the arrow chooses the next item, D:.
             t.Selector()->setCurrentIndex(0);
             BoxKeysTest::Key(t.Selector(), Qt::Key_Down);
         },
         {{"Orlemo", "请插入磁盘再试"}},
         {},
         // The listed folder shows again.
         [](BoxKeysTest& t) { EXPECT_EQ(t.SelectorText(), "C:\\data"); }},
        {"DeleteQuestion",
         nullptr,
         [](BoxKeysTest& t) {
             t.FocusRow("a.txt");
             BoxKeysTest::Key(t.View(), Qt::Key_Delete);
         },
         {{"文件删除", "确定要删除a.txt吗?"}},
         {},
         // Every way of closing the question is its default answer, 否.
         [](BoxKeysTest& t) { EXPECT_EQ(t.ReadFile("C:\\data\\a.txt"), "a"); }},
        {"DeleteTheParentRow",
         nullptr,
         [](BoxKeysTest& t) {
             t.FocusRow("..");
             BoxKeysTest::Key(t.View(), Qt::Key_Delete);
         },
         {{"Orlemo", "不能删除上级目录!"}},
         {},
         [](BoxKeysTest& t) { EXPECT_TRUE(t.Exists("C:\\data\\a.txt")); }},
        {"DeleteFails",
         nullptr,
         [](BoxKeysTest& t) {
             fs::remove(t.Host("C:\\data\\a.txt"));
             t.FocusRow("a.txt");
             BoxKeysTest::Key(t.View(), Qt::Key_Delete);
         },
         {{"文件删除", "确定要删除a.txt吗?"}, {"Orlemo", "删除文件出错,请检查!"}},
         {IDYES},
         [](BoxKeysTest& t) { EXPECT_TRUE(t.WaitUntil([&] { return t.RowOf("a.txt") < 0; })); }},
        {"DeleteFindsTheKindChanged",
         nullptr,
         [](BoxKeysTest& t) {
             fs::remove(t.Host("C:\\data\\a.txt"));
             t.WriteFile("C:\\data\\a.txt\\precious.txt", "precious");
             t.FocusRow("a.txt");
             BoxKeysTest::Key(t.View(), Qt::Key_Delete);
         },
         {{"文件删除", "确定要删除a.txt吗?"}, {"Orlemo", "列表中的项目已被更改,未删除: a.txt"}},
         {IDYES},
         [](BoxKeysTest& t) {
             EXPECT_EQ(t.ReadFile("C:\\data\\a.txt\\precious.txt"), "precious");
         }},
        {"RenameToARefusedName",
         nullptr,
         [](BoxKeysTest& t) {
             t.FocusRow("a.txt");
             RenameFocusedRowTo(t, "a:b");
         },
         {{"Orlemo", "文件名不能为空,也不能包含下列字符: \\ / : * ? \" < > |"}},
         {},
         [](BoxKeysTest& t) { EXPECT_EQ(t.ReadFile("C:\\data\\a.txt"), "a"); }},
        {"RenameFails",
         nullptr,
         [](BoxKeysTest& t) {
             t.FocusRow("a.txt");
             RenameFocusedRowTo(t, "b.txt");
         },
         {{"Orlemo", "重命名失败:a.txt\n拒绝访问"}},
         {},
         [](BoxKeysTest& t) {
             EXPECT_EQ(t.ReadFile("C:\\data\\a.txt"), "a");
             EXPECT_EQ(t.ReadFile("C:\\data\\b.txt"), "b");
         }},
        {"EnterOnAFolderWhosePathIsTooLong",
         [](BoxKeysTest& t) { t.MakeFolder(kLongFolder + "\\" + std::string(100, 'g')); },
         [](BoxKeysTest& t) {
             t.ShowFolder(kLongFolder);
             t.FocusRow(std::string(100, 'g'));
             BoxKeysTest::Key(t.View(), Qt::Key_Return);
         },
         {{"Orlemo", "路径太长!"}},
         {},
         [](BoxKeysTest&) { EXPECT_EQ(BoxKeysTest::Listed(), kLongFolder); }},
        // 压缩 is disabled on a folder row; the context menu's item still asks.
        {"MenuCompressWithAFolderRow",
         nullptr,
         [](BoxKeysTest& t) {
             t.Select({"inner"});
             t.m_pDlg->PostMessage(WM_COMMAND, ID_MENU_COMPRESS, 0);
         },
         {{"Orlemo", "请选择一个文件!"}},
         {},
         nullptr},
        {"SpaceOnDecompressWithATextFile",
         nullptr,
         [](BoxKeysTest& t) {
             t.Select({"a.txt"});
             t.Control(IDC_DECOMPRESS)->setFocus();
             BoxKeysTest::Key(t.Window(), Qt::Key_Space);
         },
         {{"Orlemo", "请选择*.zg格式的压缩文件!"}},
         {},
         nullptr},
    };
    return sources;
}

struct BoxCase {
    const BoxSource* source;
    Close how;
};
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.source->name << " " << CloseName(c.how);
}

std::vector<BoxCase> BoxCases() {
    std::vector<BoxCase> cases;
    for (const BoxSource& source : BoxSources())
        for (Close how : {Close::Enter, Close::Space, Close::Escape, Close::Click})
            cases.push_back({&source, how});
    return cases;
}

class BoxKeysCaseTest : public BoxKeysTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoxKeysCaseTest, ClosingTheBoxKeepsTheWindow) {
    const BoxSource& s = *GetParam().source;
    if (s.prepare)
        s.prepare(*this);
    RunInDialog([&] {
        QWidget* pWindow = Window();
        pWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(pWindow));
        ShowFolder("C:\\data");
        orlemo::test::EndCommandCounter ends(m_pDlg->m_hWnd);
        ExpectBoxes(s.answers, GetParam().how);
        s.press(*this);
        WaitForListing();
        ASSERT_EQ(m_shown.size(), s.boxes.size());
        for (size_t i = 0; i < s.boxes.size(); i++) {
            EXPECT_EQ(m_shown[i].caption, s.boxes[i].caption) << i;
            EXPECT_EQ(m_shown[i].text, s.boxes[i].text) << i;
        }
        EXPECT_EQ(QApplication::activeModalWidget(), pWindow) << "no box is left open";
        EXPECT_EQ(ends.Count(), 0) << "the dialog's OK or Cancel was reached";
        EXPECT_TRUE(pWindow->isVisible());
        if (s.check)
            s.check(*this);
    });
}

INSTANTIATE_TEST_SUITE_P(Boxes, BoxKeysCaseTest, ::testing::ValuesIn(BoxCases()),
                         [](const auto& info) {
                             return std::string(info.param.source->name) +
                                    CloseName(info.param.how);
                         });

} // namespace
