// Message maps: each entry kind reaches its handler with its arguments, derived maps win over
// their bases, Default reaches the window's own procedure, and commands no window handles go to
// the application's map.
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>

namespace {

constexpr UINT WM_PRIVATE = 105;
constexpr UINT ID_BUTTON = 1002;
constexpr UINT ID_COMBO = 1004;
constexpr UINT ID_LIST = 1006;
constexpr UINT ID_MENU = 32771;

// Both handlers here are also the test's fallback: id 1 is mapped only in this class, while
// ID_BUTTON is mapped again in CProbeWnd, so one click shows the search going on to the base map
// and the other shows it stopping before it.
class CBaseWnd : public CWnd {
public:
    std::string log;
    afx_msg void OnBaseOnly() { log += "base-only;"; }
    afx_msg void OnShared() { log += "base-shared;"; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_BN_CLICKED(1, OnBaseOnly)
ON_BN_CLICKED(ID_BUTTON, OnShared)
END_MESSAGE_MAP()

class CProbeWnd : public CBaseWnd {
public:
    LRESULT defaultResult = -1;
    // Hides the base method and does not override it, as neither is virtual. Which one runs is
    // decided by the map in which the ID_BUTTON entry is found first.
    afx_msg void OnShared() { log += "derived-shared;"; }
    // The return value has to come back unchanged from SendMessage. With wParam 3 and lParam 9 the
    // log is "private(3,9);" and the result 77.
    afx_msg LRESULT OnPrivate(WPARAM w, LPARAM l) {
        log += "private(" + std::to_string(w) + "," + std::to_string(l) + ");";
        return 77;
    }
    // A notify handler returns nothing; its answer travels through pResult, so the 5 written here
    // is what SendMessage must return.
    afx_msg void OnDblClick(NMHDR* pNMHDR, LRESULT* pResult) {
        log += "dblclk(" + std::to_string(pNMHDR->idFrom) + ");";
        *pResult = 5;
    }
    afx_msg void OnSelChange() { log += "selchange;"; }
    afx_msg void OnDropDown() { log += "dropdown;"; }
    afx_msg void OnMenu() { log += "menu;"; }
    // Takes no id in its map entry, since ON_WM_SYSCOMMAND binds to this method name.
    // defaultResult starts at -1, so a later 0 proves that Default() really ran and returned.
    afx_msg void OnSysCommand(UINT nID, LPARAM) {
        log += "syscommand(" + std::to_string(nID) + ");";
        // The default processing of a message the window does not know gives 0.
        defaultResult = Default();
    }
    // Adds 100 to the default answer so that one number proves both steps: the window text has 6
    // bytes, so the result is 106. A bare 6 would mean the handler was passed over, a bare 100
    // that Default() did not reach the window.
    afx_msg LRESULT OnGetTextLength(WPARAM, LPARAM) {
        log += "gettextlength;";
        return Default() + 100;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeWnd, CBaseWnd)
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(ID_BUTTON, OnShared)
ON_NOTIFY(NM_DBLCLK, ID_LIST, OnDblClick)
ON_CBN_DROPDOWN(ID_COMBO, OnDropDown)
ON_CBN_SELCHANGE(ID_COMBO, OnSelChange)
ON_MESSAGE(WM_PRIVATE, OnPrivate)
ON_MESSAGE(WM_GETTEXTLENGTH, OnGetTextLength)
ON_COMMAND(ID_MENU, OnMenu)
END_MESSAGE_MAP()

class CProbeApp : public CWinApp {
public:
    int helps = 0;
    afx_msg void OnHelpProbe() { ++helps; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelpProbe)
END_MESSAGE_MAP()

class MsgMapTest : public ::testing::Test {
protected:
    // The text is set before the subclassing, so it does not pass through the map under test.
    // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in
    // a constructor.
    MsgMapTest() : m_window(new QWidget) {
        m_window.SetText("窗口");
        EXPECT_TRUE(m_wnd.SubclassWindow(&m_window));
    }
    // Sets the ownership flag from a derived class, as the fixture keeps no pointer of its own to
    // the QWidget it creates.
    class OwningWindow : public orlemo::ui::Window {
    public:
        explicit OwningWindow(QWidget* w) : Window(w) { m_bOwnsWidget = true; }
    };
    // Declared before m_wnd, so it is built first and destroyed last; m_wnd goes while the window
    // it is bound to still exists.
    OwningWindow m_window;
    CProbeWnd m_wnd;
};

struct RouteCase {
    const char* name;
    UINT msg;
    WPARAM wParam;
    int notifyCode; // WM_NOTIFY: the record's code and id (wParam)
    LRESULT result;
    const char* log;
};

class MsgMapRouteTest : public MsgMapTest, public ::testing::WithParamInterface<RouteCase> {};

// gtest builds a fresh fixture for each case, so the log starts empty and holds only what this one
// message caused.
TEST_P(MsgMapRouteTest, EntryReachesItsHandler) {
    const RouteCase& c = GetParam();
    LRESULT r;
    if (c.msg == WM_NOTIFY) {
        // The header lives on the stack, which is enough because SendMessage returns only after
        // the handler is done with it.
        NMHDR hdr{nullptr, (UINT_PTR)c.wParam, (UINT)c.notifyCode};
        r = m_wnd.SendMessage(WM_NOTIFY, c.wParam, (LPARAM)&hdr);
    } else {
        // The 9 is an arbitrary lParam that PrivateMessage expects to see again in its log.
        r = m_wnd.SendMessage(c.msg, c.wParam, 9);
    }
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(m_wnd.log, c.log);
}

// A handled WM_COMMAND gives 1 and an unhandled one 0. OtherCodeSameId and NotifyOtherCode use a
// mapped id with an unmapped code, so an entry has to match on both.
INSTANTIATE_TEST_SUITE_P(
    Routes, MsgMapRouteTest,
    ::testing::Values(
        RouteCase{"PrivateMessage", WM_PRIVATE, 3, 0, 77, "private(3,9);"},
        RouteCase{"DerivedEntryWins", WM_COMMAND, MAKEWPARAM(ID_BUTTON, BN_CLICKED), 0, 1,
                  "derived-shared;"},
        RouteCase{"BaseEntry", WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0, 1, "base-only;"},
        RouteCase{"ComboSelChange", WM_COMMAND, MAKEWPARAM(ID_COMBO, CBN_SELCHANGE), 0, 1,
                  "selchange;"},
        RouteCase{"ComboDropDown", WM_COMMAND, MAKEWPARAM(ID_COMBO, CBN_DROPDOWN), 0, 1,
                  "dropdown;"},
        RouteCase{"MenuCommand", WM_COMMAND, MAKEWPARAM(ID_MENU, 0), 0, 1, "menu;"},
        RouteCase{"UnknownCommand", WM_COMMAND, MAKEWPARAM(4242, 0), 0, 0, ""},
        RouteCase{"OtherCodeSameId", WM_COMMAND, MAKEWPARAM(ID_COMBO, 5), 0, 0, ""},
        RouteCase{"NotifyWithResult", WM_NOTIFY, ID_LIST, (int)NM_DBLCLK, 5, "dblclk(1006);"},
        RouteCase{"NotifyOtherCode", WM_NOTIFY, ID_LIST, (int)NM_CLICK, 0, ""},
        RouteCase{"DefaultReachesTheWindowProc", WM_GETTEXTLENGTH, 0, 0, 106, "gettextlength;"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(MsgMapTest, UnhandledMessagesGoToTheWindowsProcedure) {
    char buf[32] = "";
    // The length is in bytes without the terminator: two characters of three UTF-8 bytes each make
    // 6.
    EXPECT_EQ(m_wnd.GetWindowText(buf, sizeof buf), 6); // WM_GETTEXT: not in the map
    EXPECT_STREQ(buf, "窗口");
    m_wnd.SendMessage(WM_SYSCOMMAND, 0x10);
    EXPECT_EQ(m_wnd.log, "syscommand(16);");
    EXPECT_EQ(m_wnd.defaultResult, 0);
}

TEST_F(MsgMapTest, CommandsNoWindowHandlesReachTheApplication) {
    // Constructing the object is enough to make it the current application, which the AfxGetApp
    // check confirms. Neither window map has ID_HELP, so the command can only be counted here.
    CProbeApp app;
    m_wnd.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0));
    EXPECT_EQ(app.helps, 1);
    EXPECT_EQ(AfxGetApp(), &app);
}

// The order matters: a window has one permanent binding, so other is refused until m_wnd has
// detached. FromHandle in between still yields a wrapper, but not a permanent one, and so it does
// not block the second Attach.
TEST_F(MsgMapTest, AttachDetachAndFromHandle) {
    CWnd other;
    EXPECT_FALSE(other.Attach(&m_window)); // bound already
    EXPECT_EQ(CWnd::FromHandle(&m_window), &m_wnd);
    EXPECT_EQ(m_wnd.Detach(), &m_window);
    CWnd* wrapper = CWnd::FromHandle(&m_window);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(wrapper, &m_wnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(&m_window), nullptr);
    // Attach binds without taking the messages.
    EXPECT_TRUE(other.Attach(&m_window));
    // The result is 0 and not 77, and m_wnd's log stays empty: after Detach its map no longer sees
    // the window's messages.
    EXPECT_EQ(other.SendMessage(WM_PRIVATE), 0);
    EXPECT_EQ(m_wnd.log, "");
    other.Detach();
}

TEST_F(MsgMapTest, ApplicationNameIsTheExecutablesName) {
    CProbeApp app;
    // The default constructor takes the name from the running program, so renaming the test's
    // executable breaks this line. A name passed in is used as given.
    EXPECT_STREQ(app.m_pszAppName, "ui_msgmap_test");
    CWinApp named("Named");
    EXPECT_STREQ(named.m_pszAppName, "Named");
}

} // namespace
