// Dialogs from templates: geometry from dialog units, tab order, Enter and Escape, closing,
// the system menu, DDX_Control, icons, and DoModal from another thread.
#include "platform/core/Thread.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"
#include "tests/platform/ui/TestResources.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

using namespace orlemo::test;

namespace {

// A dialog the tests drive from inside its own modal loop. DoModal blocks its caller, so a test
// puts its steps in onShown, and those steps or the input they send must end the dialog. What the
// handlers record stays readable after DoModal returns, because the C++ object outlives its
// window.
class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT id = IDD_TEST) : CDialog(id) {}

    // Runs inside the modal loop, once the dialog is shown.
    std::function<void(CTestDlg&)> onShown;
    // When false, OnClose swallows WM_CLOSE, so the default handling that cancels the dialog never
    // runs.
    bool closeCallsDefault = true;
    int closes = 0;
    int firstClicks = 0;
    std::vector<UINT> sysCommands;
    bool initOnUiThread = false;
    bool activated = false;
    CWnd m_btnFirst;
    CWnd m_editBox;

    // Widget and Control go through m_hWnd, which is null again once DoModal has returned, so call
    // them only from code that runs while the dialog is up.
    QWidget* Widget() const { return m_hWnd->Widget(); }
    QWidget* Control(int id) const { return m_hWnd->Child(id)->Widget(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        if (m_nIDHelp != IDD_TEST)
            return; // the other template has neither control
        // Once bound, the members act on the template's controls, so a test can use m_editBox as a
        // window of its own.
        DDX_Control(pDX, IDC_FIRST, m_btnFirst);
        DDX_Control(pDX, IDC_EDIT, m_editBox);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Read by the worker test, which calls DoModal from another thread and expects this
        // handler to run on the UI thread all the same.
        initOnUiThread = QThread::currentThread() == qApp->thread();
        if (onShown)
            QTimer::singleShot(0, [this] {
                // The wait processes events until the window is active or the wait times out. Its
                // result is only stored here; a test whose keys depend on activation checks it
                // itself.
                activated = QTest::qWaitForWindowActive(Widget());
                onShown(*this);
            });
        // TRUE leaves the initial focus to the dialog, which gives it to the first tab stop; the
        // tab order test relies on this.
        return TRUE;
    }
    // Counting comes before the default handling, so closes tells a WM_CLOSE from a cancel that
    // came by button or key, even though both end with IDCANCEL.
    afx_msg void OnClose() {
        ++closes;
        if (closeCallsDefault)
            Default();
    }
    // Ending with the button's own id lets a key test tell a click on this button from the IDOK
    // that Enter gives elsewhere.
    afx_msg void OnFirst() {
        ++firstClicks;
        EndDialog(IDC_FIRST);
    }
    // Records the command, then passes it on. Without the forwarding, SC_CLOSE from the system
    // menu would never reach OnClose.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam) {
        sysCommands.push_back(nID);
        CDialog::OnSysCommand(nID, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_WM_CLOSE()
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(IDC_FIRST, OnFirst)
END_MESSAGE_MAP()

// Draws its icon when minimised, as the main window does.
class CIconDlg : public CTestDlg {
public:
    // Loaded while the object is constructed, so the test resources must be installed before a
    // CIconDlg is created; the fixture's SetUp sees to that.
    HICON m_hIcon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_TEST));
    afx_msg void OnPaint() {
        // Only the minimised state is drawn here; in any other state the base class paints as
        // usual.
        if (!IsIconic()) {
            CDialog::OnPaint();
            return;
        }
        CPaintDC dc(this);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon, with the added 1 rounding a half pixel up: a width of 37 and an icon
        // of 32 give (37 - 32 + 1) / 2 = 3.
        dc.DrawIcon((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, m_hIcon);
    }
    DECLARE_MESSAGE_MAP()
};
// Messages not listed here go on to CTestDlg's map, so closing and system commands are still
// counted for this class.
BEGIN_MESSAGE_MAP(CIconDlg, CTestDlg)
ON_WM_PAINT()
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    // Runs before each test body, so the templates and the icon exist by the time a dialog is
    // constructed there.
    void SetUp() override { InstallTestResources(); }
};

TEST_F(DialogTest, GeometryComesFromTheFontsDialogUnits) {
    CTestDlg dlg;
    QRect first, label, edit, cancel;
    QSize client;
    // Geometry is copied out while the widgets exist; the checks wait until DoModal has returned.
    dlg.onShown = [&](CTestDlg& d) {
        first = d.Control(IDC_FIRST)->geometry();
        edit = d.Control(IDC_EDIT)->geometry();
        cancel = d.Control(IDCANCEL)->geometry();
        // The label is reached by position, as the dialog's second child, so reordering the
        // template's controls would break this.
        label = d.m_hWnd->Children()[1]->Widget()->geometry();
        client = d.Widget()->size();
        d.EndDialog(IDOK);
    };
    ASSERT_EQ(dlg.DoModal(), IDOK);
    // Horizontal units are a quarter, vertical ones an eighth of the base units; the label is
    // 8 units high, so its height is the vertical base unit, and 40 units are ten horizontal ones.
    int bx = first.width() / 10;
    int by = label.height();
    // Fails if the integer division that gave bx dropped a remainder, which would make every later
    // expectation wrong.
    EXPECT_EQ(first.width(), 10 * bx);
    EXPECT_GE(bx, 5);
    EXPECT_LE(bx, 8);
    EXPECT_GE(by, 12);
    EXPECT_LE(by, 16);
    // Converts dialog units to pixels, rounding to the nearest with halves up. With bx = 7, 10
    // horizontal units give (70 + 2) / 4 = 18; with by = 13, 10 vertical units give (130 + 4) / 8
    // = 16.
    auto du = [](int v, int base, int div) { return (v * base + div / 2) / div; };
    EXPECT_EQ(first, QRect(du(10, bx, 4), du(10, by, 8), du(40, bx, 4), du(14, by, 8)));
    EXPECT_EQ(edit, QRect(du(60, bx, 4), du(10, by, 8), du(80, bx, 4), du(12, by, 8)));
    EXPECT_EQ(cancel, QRect(du(150, bx, 4), du(80, by, 8), du(40, bx, 4), du(14, by, 8)));
    EXPECT_EQ(client, QSize(du(200, bx, 4), du(100, by, 8)));
}

TEST_F(DialogTest, TemplateOrderIsTabOrderAndTheFirstTabStopHasTheFocus) {
    CTestDlg dlg;
    std::vector<int> order;
    int focusedAtStart = 0, afterTab = 0, afterTwoTabs = 0;
    dlg.onShown = [&](CTestDlg& d) {
        // Gives the control id a widget belongs to, or 0 for the dialog itself and for a widget
        // that no Window stands behind.
        auto idOf = [&](QWidget* w) {
            orlemo::ui::Window* win = orlemo::ui::Window::FromWidget(w);
            return win != nullptr && win != d.m_hWnd ? win->Id() : 0;
        };
        focusedAtStart = idOf(QApplication::focusWidget());
        QWidget* w = d.Control(IDC_FIRST);
        // A composite control (the combo box and its edit) counts once.
        for (int i = 0; i < 12 && order.size() < 6; ++i) {
            // Comparing with the last id alone is enough to merge a composite control, because its
            // parts follow each other in the focus chain.
            if ((w->focusPolicy() & Qt::TabFocus) && (order.empty() || order.back() != idOf(w)))
                order.push_back(idOf(w));
            w = w->nextInFocusChain();
        }
        // The key goes to whichever widget has the focus at that moment, so the second Tab starts
        // from where the first one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        afterTab = idOf(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        afterTwoTabs = idOf(QApplication::focusWidget());
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_EQ(focusedAtStart, IDC_FIRST);
    // Controls without a tab stop are left out; the disabled one keeps its place but is skipped.
    std::vector<int> expected = {IDC_FIRST, IDC_EDIT, IDC_LIST, IDC_DISABLED, IDCANCEL, IDC_COMBO};
    // Must hold before the next line, which uses the collected size to cut the expected list; with
    // six entries the whole list is compared.
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order, std::vector<int>(expected.begin(), expected.begin() + order.size()));
    EXPECT_EQ(afterTab, IDC_EDIT);
    EXPECT_EQ(afterTwoTabs, IDC_LIST);
}

// One key press on one focused control. A result of 0 cannot be compared directly, so the test
// turns it into 99, the value it ends a still open dialog with.
struct KeyCase {
    const char* name;
    int focus; // control that has the focus
    Qt::Key key;
    int result; // DoModal's result; 0: the dialog stays open (ended by the test with 99)
};

class DialogKeyTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyEndsTheDialogAsThePlatformDoes) {
    const KeyCase& c = GetParam();
    CTestDlg dlg;
    dlg.onShown = [&](CTestDlg& d) {
        d.Control(c.focus)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), c.key);
        QTimer::singleShot(20, [&d] { d.EndDialog(99); });
    };
    int result = (int)dlg.DoModal();
    EXPECT_EQ(result, c.result != 0 ? c.result : 99);
    // Neither Enter nor Escape may take the route through WM_CLOSE, even when the result is
    // IDCANCEL.
    EXPECT_EQ(dlg.closes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(KeyCase{"EnterInAControlThatIgnoresIt", IDC_LIST, Qt::Key_Return, IDOK},
                      KeyCase{"KeypadEnter", IDC_LIST, Qt::Key_Enter, IDOK},
                      KeyCase{"EnterOnAPushButtonClicksIt", IDC_FIRST, Qt::Key_Return, IDC_FIRST},
                      KeyCase{"EnterInAnEditThatUsesIt", IDC_EDIT, Qt::Key_Return, 0},
                      KeyCase{"EnterInAnEditableComboBox", IDC_COMBO, Qt::Key_Return, 0},
                      KeyCase{"EscapeCancels", IDC_LIST, Qt::Key_Escape, IDCANCEL},
                      KeyCase{"EscapeInTheEdit", IDC_EDIT, Qt::Key_Escape, IDCANCEL}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// A key that a control used stays that control's, also when its handling changed the window:
// a control that shows a box on Enter or Escape, or one that takes Enter and moves the focus,
// and leaves the key unaccepted. The key comes in through the window system, as a user's does.
struct UsedKeyCase {
    const char* name;
    int focus;
    Qt::Key key;
    bool bShowsBox; // a real message box, closed with Enter; otherwise the focus goes nowhere
};
// GoogleTest picks this overload up by argument-dependent lookup and prints the case's name
// instead of its raw bytes.
void PrintTo(const UsedKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class UsedKeyTest : public DialogTest, public ::testing::WithParamInterface<UsedKeyCase> {};

// Runs onKey for the control's key presses, leaving each key unaccepted.
class KeyHook : public QObject {
public:
    KeyHook(QWidget* control, Qt::Key key, std::function<void()> onKey)
        : m_key(key), m_onKey(std::move(onKey)) {
        control->installEventFilter(this);
    }
    // A filter sees the press before the control does. Returning false lets the control handle it
    // as well, so the hook adds a side effect without consuming the key.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == m_key)
            m_onKey();
        return false;
    }

private:
    Qt::Key m_key;
    std::function<void()> m_onKey;
};

TEST_P(UsedKeyTest, NeverBecomesTheDialogsCommand) {
    const UsedKeyCase& c = GetParam();
    CTestDlg dlg;
    int nBoxes = 0;
    std::unique_ptr<KeyHook> hook;
    dlg.onShown = [&](CTestDlg& d) {
        // The key is sent to the window rather than to a widget, so it reaches the focused control
        // only if the dialog is really active.
        ASSERT_TRUE(d.activated);
        QWidget* control = d.Control(c.focus);
        hook = std::make_unique<KeyHook>(control, c.key, [&] {
            if (!c.bShowsBox) {
                // Leaves no focused widget behind, so the dialog cannot tell that the key was used
                // by looking at where the focus is afterwards.
                QApplication::focusWidget()->clearFocus();
                return;
            }
            // Has to be arranged before the box opens, since MessageBox returns only after
            // something has closed it.
            WhenModalShown([](QWidget* w) { QTest::keyClick(w->windowHandle(), Qt::Key_Return); });
            ::MessageBox(nullptr, "找不到文件夹: C:\\nope", nullptr, MB_OK);
            // Reached only after the box has closed, so a count of 1 shows that it opened once and
            // that its own Enter ended it.
            ++nBoxes;
        });
        control->setFocus();
        QTest::keyClick(d.Widget()->windowHandle(), c.key);
        // The delay gives a command wrongly raised by the key time to end the dialog with its own
        // result; getting 99 shows that none did.
        QTimer::singleShot(20, [&d] { d.EndDialog(99); });
    };
    EXPECT_EQ(dlg.DoModal(), 99);
    EXPECT_EQ(nBoxes, c.bShowsBox ? 1 : 0);
    EXPECT_EQ(dlg.closes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UsedKeyTest,
    ::testing::Values(UsedKeyCase{"EnterThatShowedABox", IDC_LIST, Qt::Key_Return, true},
                      UsedKeyCase{"EscapeThatShowedABox", IDC_LIST, Qt::Key_Escape, true},
                      UsedKeyCase{"EnterTakenByAComboBoxThatDroppedTheFocus", IDC_COMBO,
                                  Qt::Key_Return, false}),
    [](const ::testing::TestParamInfo<UsedKeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, EnterEndsALabelEditWithoutEndingTheDialog) {
    CTestDlg dlg;
    QString renamed;
    bool editorHadFocus = false;
    dlg.onShown = [&](CTestDlg& d) {
        auto* view = static_cast<QListWidget*>(d.Control(IDC_ITEMS));
        view->setFocus();
        // Opens an editor over the item and moves the focus to it, which is how the next line
        // finds it. If no editor appears, the null check lets the test fail instead of crash.
        view->editItem(view->item(0));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        editorHadFocus = editor != nullptr;
        if (editor != nullptr) {
            editor->setText("b.txt");
            QTest::keyClick(editor, Qt::Key_Return);
        }
        // The view commits the edited text through a queued call after Enter, so the item is read
        // a little later, and the same delay would let a stray IDOK end the dialog first.
        QTimer::singleShot(20, [&d, view, &renamed] {
            renamed = view->item(0)->text();
            d.EndDialog(99);
        });
    };
    EXPECT_EQ(dlg.DoModal(), 99);
    EXPECT_TRUE(editorHadFocus);
    EXPECT_EQ(renamed, "b.txt");
}

TEST_F(DialogTest, EnterGivesTheDefaultPushButton) {
    CTestDlg dlg(IDD_TEST_SMALL);
    dlg.onShown = [](CTestDlg& d) {
        // With the focus on the dialog itself, no control can use Enter, so it falls to the
        // template's default button.
        d.Widget()->setFocus();
        QTest::keyClick(d.Widget(), Qt::Key_Return);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(DialogTest, TitleBarCloseSendsWmCloseWhoseDefaultCancels) {
    CTestDlg dlg;
    dlg.onShown = [](CTestDlg& d) { d.Widget()->close(); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.closes, 1);
}

TEST_F(DialogTest, WmCloseWithoutDefaultKeepsTheDialogOpen) {
    CTestDlg dlg;
    dlg.closeCallsDefault = false;
    bool visibleAfterClose = false;
    dlg.onShown = [&](CTestDlg& d) {
        d.Widget()->close();
        // Read between the refused close and EndDialog, the only moment that shows whether the
        // window survived the close.
        visibleAfterClose = d.Widget()->isVisible();
        d.EndDialog(5);
    };
    EXPECT_EQ(dlg.DoModal(), 5);
    EXPECT_EQ(dlg.closes, 1);
    EXPECT_TRUE(visibleAfterClose);
}

TEST_F(DialogTest, CancelButtonEndsWithoutWmClose) {
    CTestDlg dlg;
    dlg.onShown = [](CTestDlg& d) { static_cast<QAbstractButton*>(d.Control(IDCANCEL))->click(); };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.closes, 0);
}

TEST_F(DialogTest, DdxControlBindsUntilTheWindowGoes) {
    CTestDlg dlg;
    bool bound = false;
    dlg.onShown = [&](CTestDlg& d) {
        // GetDlgItem must return the bound member itself, not another wrapper for the same
        // control.
        bound = d.GetDlgItem(IDC_FIRST) == &d.m_btnFirst && d.m_editBox.m_hWnd != nullptr &&
                d.m_btnFirst.GetDlgCtrlID() == IDC_FIRST;
        d.m_editBox.SetWindowText("abc");
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_TRUE(bound);
    // The members outlive the controls, so each must have let go of its handle by the time the
    // window is gone.
    EXPECT_EQ(dlg.m_btnFirst.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_editBox.m_hWnd, nullptr);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(DialogTest, SystemMenuHoldsRestoreMinimizeCloseAndAppendedItems) {
    CTestDlg dlg;
    RecordingResponder responder;
    std::vector<orlemo::ui::PromptMenuItem> items;
    dlg.onShown = [&](CTestDlg& d) {
        CMenu* sys = d.GetSystemMenu(FALSE);
        ASSERT_NE(sys, nullptr);
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, 0x10, "关于(&A)...");
        // Alt+Space opens it; the responder chooses the appended item, then Close.
        responder.QueueAnswer(0x10);
        QTest::keyClick(d.Widget(), Qt::Key_Space, Qt::AltModifier);
        // An answer is queued before the key that needs it, because the menu asks the responder
        // while the key press is still being handled.
        responder.QueueAnswer(SC_CLOSE);
        QTest::keyClick(d.Widget(), Qt::Key_Space, Qt::AltModifier);
        auto prompts = responder.Prompts(orlemo::ui::Prompt::PopupMenu);
        if (!prompts.empty())
            items = prompts.front().items;
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Stops the test before the fixed indexes below could read past the end: four standard
    // entries, then the appended separator and item.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].id, (UINT)SC_RESTORE);
    EXPECT_EQ(items[1].id, (UINT)SC_MINIMIZE);
    EXPECT_EQ(items[2].flags & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(items[3].id, (UINT)SC_CLOSE);
    EXPECT_EQ(items[4].flags & MF_SEPARATOR, (UINT)MF_SEPARATOR);
    EXPECT_EQ(items[5].id, 0x10u);
    EXPECT_EQ(items[5].text, "关于(&A)...");
    // Both choices arrive as system commands in the order made; the appended id does nothing more,
    // while SC_CLOSE goes on to a single WM_CLOSE.
    EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{0x10, SC_CLOSE}));
    EXPECT_EQ(dlg.closes, 1);
}

TEST_F(DialogTest, NoMaximizeBoxAndNoSystemMenuWithoutTheStyle) {
    CTestDlg dlg;
    Qt::WindowFlags flags;
    dlg.onShown = [&](CTestDlg& d) {
        flags = d.Widget()->windowFlags();
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);

    // The smaller template has a system menu too, but no minimise button.
    CTestDlg small(IDD_TEST_SMALL);
    bool hasMenu = true;
    small.onShown = [&](CTestDlg& d) {
        hasMenu = d.GetSystemMenu(FALSE) != nullptr;
        flags = d.Widget()->windowFlags();
        d.EndDialog(IDOK);
    };
    small.DoModal();
    EXPECT_TRUE(hasMenu); // WS_SYSMENU
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
}

TEST_F(DialogTest, SetIconGivesTheWindowItsIcon) {
    HICON icon = LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_TEST));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_TEST)), icon);
    EXPECT_EQ(LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(12345)), nullptr);
    CTestDlg dlg;
    // Starts at true, the value the test rejects, so a hook that never ran cannot pass as a window
    // without an icon.
    bool hadIcon = true, hasIcon = false;
    HICON queried = nullptr;
    dlg.onShown = [&](CTestDlg& d) {
        // Qt reports the application's icon for a window that has none of its own, so the cache
        // keys are compared to tell the two apart.
        hadIcon = !d.Widget()->windowIcon().isNull() &&
                  d.Widget()->windowIcon().cacheKey() != QApplication::windowIcon().cacheKey();
        d.SendMessage(WM_SETICON, ICON_BIG, (LPARAM)icon);
        d.SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)icon);
        hasIcon = d.Widget()->windowIcon().availableSizes().contains(QSize(32, 32));
        queried = (HICON)d.SendMessage(WM_QUERYDRAGICON);
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_FALSE(hadIcon);
    EXPECT_TRUE(hasIcon);
    EXPECT_EQ(queried, icon);
}

TEST_F(DialogTest, MinimizedWindowDrawsThroughCPaintDC) {
    // Declared before the dialog runs, so that it is in place to record the icon drawn during
    // painting.
    RecordingResponder responder;
    CIconDlg dlg;
    bool iconicAfterMinimize = false;
    dlg.onShown = [&](CTestDlg& d) {
        d.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        iconicAfterMinimize = d.IsIconic();
        // Sent directly while minimised, so the drawing does not depend on the window system
        // asking a minimised window to paint.
        d.SendMessage(WM_PAINT);
        d.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
        d.EndDialog(IDOK);
    };
    dlg.DoModal();
    EXPECT_TRUE(iconicAfterMinimize);
    ASSERT_FALSE(responder.DrawnIcons().empty());
    EXPECT_EQ(responder.DrawnIcons().back().icon, dlg.m_hIcon);
}

TEST_F(DialogTest, DoModalFromAWorkerRunsOnTheUiThread) {
    struct Job {
        CTestDlg dlg;
        INT_PTR result = 0;
    } job;
    job.dlg.onShown = [](CTestDlg& d) { d.EndDialog(42); };
    // The dialog was constructed on the test's own thread and only DoModal is called from the
    // worker; its result must still come back to the worker.
    EXPECT_TRUE(RunOnWorker([&job] { job.result = job.dlg.DoModal(); }));
    EXPECT_EQ(job.result, 42);
    EXPECT_TRUE(job.dlg.initOnUiThread);
}

TEST_F(DialogTest, SendsFromAWorkerRunWhileTheDialogIsModal) {
    struct Job {
        HWND target = nullptr;
        int answered = 0;
    } job;
    CTestDlg dlg;
    // Kept outside the hook because the worker goes on running after onShown has returned to the
    // modal loop.
    std::unique_ptr<Worker> worker;
    dlg.onShown = [&](CTestDlg& d) {
        // Set before the worker starts, so the worker can read it without a lock.
        job.target = d.m_hWnd->Child(IDC_EDIT);
        worker = std::make_unique<Worker>([j = &job] {
            for (int i = 0; i < 500; ++i) {
                SetWindowText(j->target, "x");
                // Adds 1 for each round in which the text just set is read back with length 1, so
                // 500 means that no send was lost.
                j->answered += GetWindowTextLength(j->target) == 1;
            }
        });
        // The modal loop serves the worker; the dialog ends once the worker has.
        auto* poll = new QTimer(d.Widget());
        // The hook runs on the UI thread, which has to answer the worker's sends, so waiting for
        // the worker here would block both; a timer looks for its end instead. As a child of the
        // dialog's widget, the timer goes when the window does.
        QObject::connect(poll, &QTimer::timeout, poll, [&d, &worker] {
            if (worker->HasEnded())
                d.EndDialog(IDOK);
        });
        poll->start(5);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    ASSERT_NE(worker, nullptr);
    // Released before the count is read, so nothing can still be adding to it.
    worker.reset();
    EXPECT_EQ(job.answered, 500);
}

TEST_F(DialogTest, WithoutAParentTheMainWindowOwnsTheDialog) {
    CWinApp app;
    CTestDlg main;
    app.m_pMainWnd = &main;
    QWidget* innerParent = nullptr;
    QWidget* mainWidget = nullptr;
    bool mainHadParent = true;
    main.onShown = [&](CTestDlg& d) {
        mainWidget = d.Widget();
        mainHadParent = d.Widget()->parentWidget() != nullptr;
        // This dialog runs a second modal loop inside the main one's hook, and must end before the
        // main dialog is told to.
        CTestDlg inner(IDD_TEST_SMALL);
        inner.onShown = [&](CTestDlg& i) {
            innerParent = i.Widget()->parentWidget();
            i.EndDialog(IDOK);
        };
        inner.DoModal();
        d.EndDialog(IDOK);
    };
    main.DoModal();
    // The main dialog is destroyed before app, so the pointer is cleared while it is still valid.
    app.m_pMainWnd = nullptr;
    EXPECT_FALSE(mainHadParent);
    EXPECT_EQ(innerParent, mainWidget);
}

TEST_F(DialogTest, MissingTemplateFails) {
    CTestDlg dlg(9999);
    // With no such template there is no window and no modal loop, so DoModal returns at once with
    // -1 instead of a button id.
    EXPECT_EQ(dlg.DoModal(), -1);
}

} // namespace
