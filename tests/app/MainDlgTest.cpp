// The main window: its controls as the template places them, the state after start-up, the
// system menu's About item, the minimised icon, and the ways the dialog ends.
#include "app/MainDlg.h"
#include "res/Resources.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

// Runs the main dialog for real and checks it from inside: the window tests pass RunModal a body
// that runs while the window exists, so handles and widgets are valid only there, and checks
// placed after the call see the dialog once it has ended. The fixtures give each test its own
// drive and dialog object. Messages are sent straight to the window, and the results are read from
// the platform handles, from the Qt widgets behind them or from a recording responder. The routing
// table is the exception: it is read from the class's static map with no window at all.
const ExpectedControl kMainControls[] = {
    {IDCANCEL, "button", "关闭窗口", 222, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, "QPushButton"},
    {1002, "button", "压缩", 14, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | BS_NOTIFY, "QPushButton"},
    {1003, "button", "解压", 66, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | BS_NOTIFY, "QPushButton"},
    {1004, "ComboBoxEx32", nullptr, 13, 51, 315, 89, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP,
     "QComboBox"},
    {1006, "SysListView32", "", 13, 66, 315, 193,
     LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_EDITLABELS | WS_BORDER | WS_TABSTOP,
     "QTreeView"},
    {1007, "msctls_progress32", "", 74, 33, 252, 14, WS_BORDER, "QProgressBar"},
    {-1, "static", "解压缩进程：", 19, 36, 51, 8, SS_LEFT | WS_GROUP, "QLabel"},
    {1008, "button", "关于", 275, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, "QPushButton"},
    {1009, "button", "打开", 118, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, "QPushButton"},
    {1010, "button", "删除", 170, 10, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, "QPushButton"},
    {1011, "button", "取消", 278, 33, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, "QPushButton"},
};

// The drive is declared before the dialog, so it is constructed first and destroyed last, and the
// dialog never exists without it. The dialog object exists before the test body starts, but its
// window is created only by RunModal.
class MainDlgTest : public ::testing::Test {
protected:
    TempDrive m_drive;
    CMainDlg m_dlg;
};

TEST_F(MainDlgTest, ControlsFollowTheTemplateInTabOrder) {
    RunModal(m_dlg, [&] {
        ExpectControls(m_dlg, 342, 269, kMainControls, std::size(kMainControls), 1004);
    });
}

// The frame: caption, a minimise box and no maximise box, an application window with its own
// task-bar button, the template's font at 8 points (11 pixels at 96 dpi).
TEST_F(MainDlgTest, WindowHasItsCaptionFrameAndFont) {
    const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(IDD_ORLEMO_DIALOG);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_STREQ(pTemplate->fontName, "MS Sans Serif");
    RunModal(m_dlg, [&] {
        QWidget* pDialog = WidgetOf(m_dlg.m_hWnd);
        ASSERT_NE(pDialog, nullptr);
        EXPECT_EQ(WindowText(m_dlg.m_hWnd), "Orlemo");
        // Exact equality, so an added style bit such as WS_MAXIMIZEBOX fails here just as a lost
        // one does.
        EXPECT_EQ(m_dlg.m_hWnd->Style(),
                  (DWORD)(DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_POPUP | WS_VISIBLE |
                          WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
        EXPECT_EQ(m_dlg.m_hWnd->ExStyle(), (DWORD)WS_EX_APPWINDOW);
        Qt::WindowFlags flags = pDialog->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << "the system menu's close box";
        // Task bars leave out dialogs and owned windows; an application window is neither.
        EXPECT_EQ(pDialog->windowType(), Qt::Window);
        EXPECT_EQ(pDialog->parentWidget(), nullptr);
        // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, which round to 11.
        EXPECT_EQ(pDialog->font().pixelSize(), 11);
    });
}

// Before its window exists the dialog holds icon 128 and no parent row; no control is bound.
TEST_F(MainDlgTest, ConstructionLoadsTheIconAndBindsNothing) {
    EXPECT_EQ(m_dlg.m_hIcon, ::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME)));
    // Two failed loads would compare equal above, so the handle must also be non-null.
    EXPECT_NE(m_dlg.m_hIcon, nullptr);
    EXPECT_FALSE(m_dlg.m_bParentRow);
    EXPECT_EQ(m_dlg.m_hWnd, nullptr);
    EXPECT_EQ(m_dlg.m_btnDecompress.m_hWnd, nullptr);
    EXPECT_EQ(m_dlg.m_comboDrive.m_hWnd, nullptr);
}

TEST_F(MainDlgTest, StartsWithProgressAndCancelHiddenIconsSetAndFocusInTheList) {
    RunModal(m_dlg, [&] {
        EXPECT_FALSE(m_dlg.m_progress.IsWindowVisible());
        EXPECT_FALSE(m_dlg.m_btnCancelJob.IsWindowVisible());
        // The label has the id -1, which static texts share, so it is looked for among the
        // children instead of being asked for by id. The loop keeps the last match, which is
        // unambiguous as long as the template has a single such control, as kMainControls says.
        HWND hLabel = nullptr;
        for (const auto& child : m_dlg.m_hWnd->Children())
            if (child->Id() == -1)
                hLabel = child->Handle();
        ASSERT_NE(hLabel, nullptr);
        EXPECT_TRUE(::IsWindowVisible(hLabel)) << "the label stays beside the hidden bar";

        // The five members are bound to their controls.
        EXPECT_EQ(m_dlg.m_btnDecompress.m_hWnd, ::GetDlgItem(m_dlg.m_hWnd, 1003));
        EXPECT_EQ(m_dlg.m_btnCompress.m_hWnd, ::GetDlgItem(m_dlg.m_hWnd, 1002));
        EXPECT_EQ(m_dlg.m_progress.m_hWnd, ::GetDlgItem(m_dlg.m_hWnd, 1007));
        EXPECT_EQ(m_dlg.m_listFiles.m_hWnd, ::GetDlgItem(m_dlg.m_hWnd, 1006));
        EXPECT_EQ(m_dlg.m_comboDrive.m_hWnd, ::GetDlgItem(m_dlg.m_hWnd, 1004));

        // Checked first because the three comparisons below would also hold if every handle were
        // null.
        ASSERT_NE(m_dlg.m_hIcon, nullptr);
        EXPECT_EQ(m_dlg.m_hWnd->Icon(true), m_dlg.m_hIcon);
        EXPECT_EQ(m_dlg.m_hWnd->Icon(false), m_dlg.m_hIcon);
        EXPECT_EQ((HICON)m_dlg.SendMessage(WM_QUERYDRAGICON), m_dlg.m_hIcon);

        // The file list has the focus within the window (whether the window itself is active is
        // up to the window system).
        EXPECT_EQ(WidgetOf(m_dlg.m_hWnd)->focusWidget(),
                  WidgetOf(::GetDlgItem(m_dlg.m_hWnd, IDC_FILE_LIST)));
    });
}

TEST_F(MainDlgTest, SystemMenuEndsWithTheAboutItemAfterASeparator) {
    RunModal(m_dlg, [&] {
        // FALSE asks for the window's own copy of the system menu, the one that items can be
        // appended to. TRUE would reset the menu to the default and lose the About item.
        CMenu* pMenu = m_dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pMenu, nullptr);
        int n = (int)pMenu->GetMenuItemCount();
        // Two items are needed, because the separator is read at n - 2, which would be a negative
        // position in a shorter menu.
        ASSERT_GE(n, 2);
        EXPECT_EQ(pMenu->GetMenuItemID(n - 1), (UINT)IDM_ABOUTBOX);
        CString strText;
        pMenu->GetMenuString(n - 1, strText, MF_BYPOSITION);
        EXPECT_STREQ(strText, "关于 Orlemo(&A)...");
        // A separator has no command, so its id reads as 0. The empty text below confirms it, and
        // also shows that strText was overwritten, since it still held the About text.
        EXPECT_EQ(pMenu->GetMenuItemID(n - 2), 0u) << "a separator before it";
        pMenu->GetMenuString(n - 2, strText, MF_BYPOSITION);
        EXPECT_TRUE(strText.IsEmpty());
    });
}

// Without the item's text (string 101) the system menu gets neither the item nor its
// separator, and nothing is reported.
TEST_F(MainDlgTest, SystemMenuWithoutTheStringGetsNoAboutItem) {
    // A copy with only the strings removed: templates and icons stay, so the window can still be
    // created. The fixture has already constructed the dialog, but the set-up of its window runs
    // inside RunModal and therefore sees the reduced set.
    ui::ResourceSet noStrings = g_resOrlemo;
    noStrings.strings = nullptr;
    noStrings.stringCount = 0;
    ui::SetResources(&noStrings);
    test::RecordingResponder recorder;
    RunModal(m_dlg, [&] {
        CMenu* pMenu = m_dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pMenu, nullptr);
        int n = (int)pMenu->GetMenuItemCount();
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; ++i)
            EXPECT_NE(pMenu->GetMenuItemID(i), (UINT)IDM_ABOUTBOX) << i;
        // The last item must have a real command id. An id of 0 here would mean that a separator
        // was appended without the item it belongs to.
        EXPECT_NE(pMenu->GetMenuItemID(n - 1), 0u) << "no separator at the end";
        EXPECT_FALSE(m_dlg.m_progress.IsWindowVisible()) << "the rest of the set-up ran";
    });
    // The full set must come back before noStrings goes out of scope and before another test runs.
    // A failed ASSERT in the body returns from the lambda only, so this line is still reached.
    ui::SetResources(&g_resOrlemo);
    EXPECT_EQ(recorder.Count(), 0u);
}

// One system command id and whether it opens the About box. The name becomes part of the test's
// name, so it must be unique in the list and hold only letters, digits or underscores.
struct SysCommandCase {
    const char* name;
    UINT nID;
    bool bOpensAbout;
};

class SysCommandTest : public MainDlgTest, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommandTest, OnlyTheAboutIdsOpenTheAboutBox) {
    const SysCommandCase& c = GetParam();
    RunModal(m_dlg, [&] {
        bool bSawAbout = false;
        {
            // The About box is modal, so SendMessage does not return until the box is closed. The
            // probe therefore has to be in place before the message is sent, and presses OK from
            // within the box's own loop. The inner block ends the probe before the checks start.
            NestedLoopProbe probe([&] {
                if (QWidget* pAbout = FindTopLevel("关于 Orlemo")) {
                    bSawAbout = true;
                    PressOk(pAbout);
                }
            });
            m_dlg.SendMessage(WM_SYSCOMMAND, c.nID, 0);
        }
        EXPECT_EQ(bSawAbout, c.bOpensAbout);
        EXPECT_EQ(FindTopLevel("关于 Orlemo"), nullptr);
        // The default processing ran for the others: the minimise command minimised.
        EXPECT_EQ(m_dlg.IsIconic() != FALSE, c.nID == SC_MINIMIZE);
        EXPECT_TRUE(m_dlg.IsWindowVisible()) << "the main window is still there";
    });
}

// The low four bits of a system command id are reserved for the system, so ids are compared after
// masking with 0xFFF0. 0x11 and 0x1F both give 0x10, the About id, while 0x20 stays as it is and
// 0x0F becomes 0. The cases sit on both edges of that range.
INSTANTIATE_TEST_SUITE_P(Ids, SysCommandTest,
                         ::testing::Values(SysCommandCase{"About", 0x10, true},
                                           SysCommandCase{"AboutLowBits1", 0x11, true},
                                           SysCommandCase{"AboutLowBitsF", 0x1F, true},
                                           SysCommandCase{"Above", 0x20, false},
                                           SysCommandCase{"Below", 0x0F, false},
                                           SysCommandCase{"Minimize", SC_MINIMIZE, false},
                                           SysCommandCase{"Restore", SC_RESTORE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected positions follow (client - 32 + 1) / 2 for each axis. A width of 35 gives 4 / 2 =
// 2, leaving 2 pixels on the left and 1 on the right; 36 gives 5 / 2 = 2, an even split; 28 gives
// -3 / 2 = -1, so the icon starts just outside the client area.
struct IconCase {
    int cx, cy; // client area
    int x, y;   // where the 32 by 32 icon goes
};

class MinimisedIconTest : public MainDlgTest, public ::testing::WithParamInterface<IconCase> {
protected:
    test::RecordingResponder m_recorder;
};

TEST_P(MinimisedIconTest, IconIsCentredWithTheOddPixelLeftAndTop) {
    const IconCase& c = GetParam();
    RunModal(m_dlg, [&] {
        QWidget* pDialog = WidgetOf(m_dlg.m_hWnd);
        ASSERT_NE(pDialog, nullptr);
        // A fixed size sets the minimum and the maximum together, so an earlier minimum size
        // cannot hold the window above sizes as small as 29 by 28.
        pDialog->setFixedSize(c.cx, c.cy);
        m_dlg.ShowWindow(SW_MINIMIZE);
        ASSERT_TRUE(m_dlg.IsIconic());
        // Counted after minimising, because that step may already have painted the icon. The one
        // WM_PAINT sent below must then add exactly one drawing, and the ASSERT on the size also
        // makes back() valid.
        size_t nBefore = m_recorder.DrawnIcons().size();
        m_dlg.SendMessage(WM_PAINT);
        auto draws = m_recorder.DrawnIcons();
        ASSERT_EQ(draws.size(), nBefore + 1);
        EXPECT_EQ(draws.back().x, c.x);
        EXPECT_EQ(draws.back().y, c.y);
        EXPECT_EQ(draws.back().icon, m_dlg.m_hIcon);
    });
}

// 30 and 29 show the division truncating toward zero: -1 / 2 is 0, -3 / 2 is -1.
INSTANTIATE_TEST_SUITE_P(ClientSizes, MinimisedIconTest,
                         ::testing::Values(IconCase{36, 36, 2, 2}, IconCase{35, 35, 2, 2},
                                           IconCase{37, 34, 3, 1}, IconCase{32, 32, 0, 0},
                                           IconCase{30, 30, 0, 0}, IconCase{29, 28, -1, -1}),
                         [](const auto& info) {
                             // Gives names such as Client37x34. The two sizes alone keep the names
                             // unique, so a second case with the same client area would clash.
                             return "Client" + std::to_string(info.param.cx) + "x" +
                                    std::to_string(info.param.cy);
                         });

TEST_F(MainDlgTest, RestoredWindowPaintsNoIcon) {
    test::RecordingResponder recorder;
    RunModal(m_dlg, [&] {
        ASSERT_FALSE(m_dlg.IsIconic());
        // Both ways into painting are tried: the message sent directly, then Qt's own. repaint()
        // paints at once instead of queueing, so a drawn icon would be recorded by the time of the
        // check.
        m_dlg.SendMessage(WM_PAINT);
        WidgetOf(m_dlg.m_hWnd)->repaint();
        EXPECT_TRUE(recorder.DrawnIcons().empty());
    });
}

// The routing table of the main window, row by row in its order: which message, notification
// code and control or command id reach which handler. IDOK and IDCANCEL are not in it.
struct Route {
    // Only a label for the failure trace. The handler itself is identified by pfnThunk, which is
    // why a button row and its menu row can share one thunk under different labels.
    const char* handler;
    UINT nMessage, nCode, nID;
    AFX_PMSGTHUNK pfnThunk;
};

// Each of these gives the address of the thunk instantiated for one member function. An
// instantiation has a single address in the program, so comparing pointers tells which handler a
// row calls, without calling it.
template <auto F> constexpr AFX_PMSGTHUNK kV = &ui::msgmap::Thunk_v<CMainDlg, F>;
template <auto F> constexpr AFX_PMSGTHUNK kNotify = &ui::msgmap::Thunk_Notify<CMainDlg, F>;
template <auto F> constexpr AFX_PMSGTHUNK kMsg = &ui::msgmap::Thunk_Message<CMainDlg, F>;

TEST(MainDlgMapTest, RoutesEachRowToItsHandlerInOrder) {
    // The rows stand in the map's order, so a new entry in the dialog's map needs its row at the
    // same position here. Notification codes are negative but nCode is unsigned, hence the casts:
    // (UINT)-3 is 4294967293. Ids written as numbers make this test fail if the constant behind
    // them is renumbered.
    const Route kRoutes[] = {
        {"OnSysCommand", WM_SYSCOMMAND, 0, 0,
         &ui::msgmap::Thunk_SysCommand<CMainDlg, &CMainDlg::OnSysCommand>},
        {"OnPaint", WM_PAINT, 0, 0, kV<&CMainDlg::OnPaint>},
        {"OnQueryDragIcon", WM_QUERYDRAGICON, 0, 0,
         &ui::msgmap::Thunk_Handle<CMainDlg, &CMainDlg::OnQueryDragIcon>},
        {"OnCompress", WM_COMMAND, BN_CLICKED, 1002, kV<&CMainDlg::OnCompress>},
        {"OnDecompress", WM_COMMAND, BN_CLICKED, 1003, kV<&CMainDlg::OnDecompress>},
        {"OnClose", WM_CLOSE, 0, 0, kV<&CMainDlg::OnClose>},
        {"OnDblClickList", WM_NOTIFY, (UINT)-3, 1006, kNotify<&CMainDlg::OnDblClickList>},
        {"OnDropDownDrive", WM_COMMAND, 7, 1004, kV<&CMainDlg::OnDropDownDrive>},
        {"ChangeDrive", WM_COMMAND, 1, 1004, kV<&CMainDlg::ChangeDrive>},
        {"OnRightClickList", WM_NOTIFY, (UINT)-5, 1006, kNotify<&CMainDlg::OnRightClickList>},
        {"OnEndLabelEditList", WM_NOTIFY, (UINT)-106, 1006, kNotify<&CMainDlg::OnEndLabelEditList>},
        {"OnAbout", WM_COMMAND, BN_CLICKED, 1008, kV<&CMainDlg::OnAbout>},
        {"OnClickList", WM_NOTIFY, (UINT)-2, 1006, kNotify<&CMainDlg::OnClickList>},
        {"OpenSelected", WM_COMMAND, BN_CLICKED, 1009, kV<&CMainDlg::OpenSelected>},
        {"DeleteSelected", WM_COMMAND, BN_CLICKED, 1010, kV<&CMainDlg::DeleteSelected>},
        {"OnListItem", 105, 0, 0, kMsg<&CMainDlg::OnListItem>},
        {"OnListEnd", 106, 0, 0, kMsg<&CMainDlg::OnListEnd>},
        {"OnListBegin", 104, 0, 0, kMsg<&CMainDlg::OnListBegin>},
        {"DeleteSelected (menu)", WM_COMMAND, 0, 32772, kV<&CMainDlg::DeleteSelected>},
        {"OnCompress (menu)", WM_COMMAND, 0, 32771, kV<&CMainDlg::OnCompress>},
        {"OnDecompress (menu)", WM_COMMAND, 0, 32776, kV<&CMainDlg::OnDecompress>},
        {"OpenSelected (menu)", WM_COMMAND, 0, 32775, kV<&CMainDlg::OpenSelected>},
        {"OnCancelJob", WM_COMMAND, BN_CLICKED, 1011, kV<&CMainDlg::OnCancelJob>},
        {"OnTimer", WM_TIMER, 0, 0, &ui::msgmap::Thunk_Timer<CMainDlg, &CMainDlg::OnTimer>},
        {"OnReturnList", WM_NOTIFY, (UINT)-4, 1006, kNotify<&CMainDlg::OnReturnList>},
        {"OnKeyDownList", WM_NOTIFY, (UINT)-155, 1006, kNotify<&CMainDlg::OnKeyDownList>},
        {"OnContextMenu", WM_CONTEXTMENU, 0, 0,
         &ui::msgmap::Thunk_ContextMenu<CMainDlg, &CMainDlg::OnContextMenu>},
        {"OnEndEditDrive", WM_NOTIFY, (UINT)-805, 1004, kNotify<&CMainDlg::OnEndEditDrive>},
        {"OnStartPath", WM_USER + 0x100, 0, 0, kMsg<&CMainDlg::OnStartPath>},
        {"OnEndSession", WM_ENDSESSION, 0, 0, kMsg<&CMainDlg::OnEndSession>},
        {"OnDropFiles", 0x0233, 0, 0,
         &ui::msgmap::Thunk_DropFiles<CMainDlg, &CMainDlg::OnDropFiles>},
        {"OnItemChangedList", WM_NOTIFY, (UINT)-101, 1006, kNotify<&CMainDlg::OnItemChangedList>},
        {"OnShellNoAssoc", 0x8010, 0, 0, kMsg<&CMainDlg::OnShellNoAssoc>},
        {"OnJobEndedMessage", WM_USER + 0x101, 0, 0, kMsg<&CMainDlg::OnJobEndedMessage>},
    };
    const AFX_MSGMAP* pMap = CMainDlg::GetThisMessageMap();
    ASSERT_NE(pMap, nullptr);
    // A message with no row in this map is looked up in the base map next, so this link is what
    // keeps the standard dialog handling reachable.
    EXPECT_EQ(pMap->pfnGetBaseMap, &CDialog::GetThisMessageMap);
    size_t n = 0;
    // The map carries no length; an entry whose message is 0 ends it.
    while (pMap->lpEntries[n].nMessage != 0)
        ++n;
    // Must stop the test on a mismatch, since the loop below uses the map's count to index
    // kRoutes.
    ASSERT_EQ(n, std::size(kRoutes));
    for (size_t i = 0; i < n; ++i) {
        const AFX_MSGMAP_ENTRY& e = pMap->lpEntries[i];
        const Route& want = kRoutes[i];
        SCOPED_TRACE(std::to_string(i) + ": " + want.handler);
        EXPECT_EQ(e.nMessage, want.nMessage);
        EXPECT_EQ(e.nCode, want.nCode);
        EXPECT_EQ(e.nID, want.nID);
        EXPECT_EQ(e.pfnThunk, want.pfnThunk);
    }
    // The dialog's own commands keep the platform's handling.
    for (UINT nID : {IDOK, IDCANCEL})
        EXPECT_EQ(AfxFindMessageEntry(pMap, WM_COMMAND, BN_CLICKED, nID),
                  AfxFindMessageEntry(CDialog::GetThisMessageMap(), WM_COMMAND, BN_CLICKED, nID))
            << nID;
}

// How the dialog ends, and that no listing thread is left behind either way. The probe
// counts the WM_CLOSE messages that reach the main dialog's OnClose: the title bar and the
// system menu's close send one, IDCANCEL ("关闭窗口", Escape) and IDOK (Enter) do not.
class CCloseProbeDlg : public CMainDlg {
public:
    int m_nCloses = 0;
    // Counts, then hands on to the real handler. Without that call WM_CLOSE would be counted but
    // would not end the dialog.
    afx_msg void OnClose() {
        ++m_nCloses;
        CMainDlg::OnClose();
    }
    DECLARE_MESSAGE_MAP()
};

// The derived map is searched before its base, so WM_CLOSE finds the counting handler and
// everything else falls through to the rows of CMainDlg. Without the entry, the base row would run
// CMainDlg's handler directly and the count would stay 0.
BEGIN_MESSAGE_MAP(CCloseProbeDlg, CMainDlg)
ON_WM_CLOSE()
END_MESSAGE_MAP()

struct EndCase {
    const char* name;
    // Runs in the modal loop with the window alive, and has to end the dialog by itself.
    std::function<void(CMainDlg&)> end;
    INT_PTR nResult;
    int nCloses; // times OnClose ran
};

// Has its own fixture because the dialog must be the counting subclass; the drive again comes
// first so that it outlives the dialog.
class EndTest : public ::testing::TestWithParam<EndCase> {
protected:
    TempDrive m_drive;
    CCloseProbeDlg m_dlg;
};

TEST_P(EndTest, EndsWithItsResultAndStopsTheListing) {
    const EndCase& c = GetParam();
    bool bHadListing = false;
    INT_PTR nResult = RunModal(
        m_dlg,
        [&] {
            // Sampled before the dialog is told to end. A null thread pointer afterwards proves
            // that the listing was stopped only if there was one to stop.
            bHadListing = m_dlg.m_pListThread != nullptr;
            c.end(m_dlg);
        },
        true);
    EXPECT_EQ(nResult, c.nResult);
    EXPECT_EQ(m_dlg.m_nCloses, c.nCloses);
    EXPECT_TRUE(bHadListing) << "start-up starts the first listing";
    EXPECT_EQ(m_dlg.m_pListThread, nullptr);
    EXPECT_EQ(m_dlg.m_hWnd, nullptr) << "the window is gone when DoModal returns";
}

// Usable only while the dialog's window exists, as the control is looked up by id at each call.
QWidget* ControlWidget(CMainDlg& dlg, int nID) {
    return WidgetOf(::GetDlgItem(dlg.m_hWnd, nID));
}

// Each case enters at a different level: a message sent to the window, Qt's close() as the title
// bar triggers it, the system command, a button click, a key press on the file list, and the bare
// IDOK command. Only the last returns IDOK. EndsWithItsResultAndStopsTheListing then expects the
// same clean state after each of them.
INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(
        EndCase{"WmClose", [](CMainDlg& d) { d.SendMessage(WM_CLOSE); }, IDCANCEL, 1},
        EndCase{"TitleBarClose", [](CMainDlg& d) { WidgetOf(d.m_hWnd)->close(); }, IDCANCEL, 1},
        EndCase{"SystemMenuClose", [](CMainDlg& d) { d.SendMessage(WM_SYSCOMMAND, SC_CLOSE); },
                IDCANCEL, 1},
        EndCase{
            "CloseButton",
            [](CMainDlg& d) { qobject_cast<QPushButton*>(ControlWidget(d, IDCANCEL))->click(); },
            IDCANCEL, 0},
        EndCase{"Escape",
                [](CMainDlg& d) { QTest::keyClick(ControlWidget(d, 1006), Qt::Key_Escape); },
                IDCANCEL, 0},
        // Enter where no control uses the key: IDOK.
        EndCase{"Ok", [](CMainDlg& d) { d.SendMessage(WM_COMMAND, IDOK); }, IDOK, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
