// The application object and the About box, run as the program runs them: InitInstance with
// the real main window, the "关于" button and the system menu's About item, and a real message
// box driven through QApplication::activeModalWidget.
#include "app/AboutDlg.h"
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <string>
#include <vector>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

// Runs step every 10 ms on the UI thread until it returns true, for at most ten seconds;
// then gives up, closes every modal window and ends the main dialog, so that nothing hangs.
class Driver {
public:
    explicit Driver(std::function<bool()> step) : m_step(std::move(step)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (++m_nTicks > 1000) {
                m_bTimedOut = true;
                m_timer.stop();
                GiveUp();
                return;
            }
            if (m_step())
                m_timer.stop();
        });
        m_timer.start(10);
    }
    bool TimedOut() const { return m_bTimedOut; }

private:
    static void GiveUp() {
        while (QWidget* pModal = QApplication::activeModalWidget()) {
            if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
                pBox->done(QMessageBox::Ok);
            else if (ui::Window* pWindow = ui::Window::FromWidget(pModal))
                ::SendMessage(pWindow->Handle(), WM_COMMAND, IDCANCEL, 0);
            else
                pModal->close();
            if (QApplication::activeModalWidget() == pModal)
                break;
        }
        if (CWnd* pMain = AfxGetMainWnd())
            pMain->PostMessage(WM_COMMAND, IDCANCEL, 0);
    }

    QTimer m_timer;
    std::function<bool()> m_step;
    int m_nTicks = 0;
    bool m_bTimedOut = false;
};

CMainDlg* ShownMainDialog() {
    auto* pDlg = dynamic_cast<CMainDlg*>(AfxGetMainWnd());
    return pDlg != nullptr && pDlg->m_hWnd != nullptr && pDlg->IsWindowVisible() ? pDlg : nullptr;
}

std::vector<std::string> ChildTexts(QWidget* pTopLevel) {
    std::vector<std::string> texts;
    ui::Window* pWindow = ui::Window::FromWidget(pTopLevel);
    if (pWindow == nullptr)
        return texts;
    for (const auto& child : pWindow->Children())
        texts.push_back(child->Text());
    return texts;
}

TEST(MainAppTest, InitInstanceRunsTheMainDialogAndReturnsFalse) {
    TempDrive drive;
    CMainApp app;
    bool bSawMain = false;
    Driver driver([&] {
        CMainDlg* pDlg = ShownMainDialog();
        if (pDlg == nullptr)
            return false;
        bSawMain = true;
        EXPECT_EQ(QApplication::activeModalWidget(), WidgetOf(pDlg->m_hWnd));
        pDlg->PostMessage(WM_COMMAND, IDCANCEL, 0);
        return true;
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_TRUE(bSawMain) << "m_pMainWnd is the shown main dialog while it runs";
}

// A main dialog that cannot be created (its template is missing) ends the program just the
// same: InitInstance returns FALSE, and nothing is shown or reported.
TEST(MainAppTest, InitInstanceWithoutItsDialogReturnsFalseSilently) {
    TempDrive drive;
    std::vector<ui::DialogTemplate> dialogs;
    const ui::ResourceSet* pFull = ui::GetResources();
    ASSERT_NE(pFull, nullptr);
    for (int i = 0; i < pFull->dialogCount; ++i)
        if (pFull->dialogs[i].id != IDD_ORLEMO_DIALOG)
            dialogs.push_back(pFull->dialogs[i]);
    ui::ResourceSet noMainDialog = *pFull;
    noMainDialog.dialogs = dialogs.data();
    noMainDialog.dialogCount = (int)dialogs.size();
    ui::SetResources(&noMainDialog);
    test::RecordingResponder recorder;
    CMainApp app;
    BOOL bResult = app.InitInstance();
    ui::SetResources(pFull);
    EXPECT_FALSE(bResult);
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The application's map has one row: the help command goes to the framework's OnHelp.
TEST(MainAppTest, HelpCommandIsTheApplicationsOneRoute) {
    const AFX_MSGMAP* pMap = CMainApp::GetThisMessageMap();
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(pMap->pfnGetBaseMap, &CWinApp::GetThisMessageMap);
    const AFX_MSGMAP_ENTRY& e = pMap->lpEntries[0];
    EXPECT_EQ(e.nMessage, (UINT)WM_COMMAND);
    EXPECT_EQ(e.nCode, 0u);
    EXPECT_EQ(e.nID, 0xE146u);
    EXPECT_EQ(e.pfnThunk, (&ui::msgmap::Thunk_v<CMainApp, &CWinApp::OnHelp>));
    EXPECT_EQ(pMap->lpEntries[1].nMessage, 0u) << "no other row";
    CMainApp app;
    LRESULT lResult = -1;
    EXPECT_TRUE(app.DispatchMessageEntry(WM_COMMAND, 0, ID_HELP, ID_HELP, 0, &lResult));
}

TEST(AboutDlgTest, BothEntriesShowTheSameBoxAndReturnToTheMainWindow) {
    TempDrive drive;
    CMainDlg dlg;
    std::vector<std::vector<std::string>> boxes;
    RunModal(dlg, [&] {
        auto readAndClose = [&] {
            QWidget* pAbout = FindTopLevel("关于 Orlemo");
            if (pAbout == nullptr)
                return;
            boxes.push_back(ChildTexts(pAbout));
            // The OK button is the default button, and it ends the box.
            auto* pOk = pAbout->findChild<QPushButton*>();
            ASSERT_NE(pOk, nullptr);
            EXPECT_TRUE(pOk->isDefault());
            pOk->click();
        };
        std::vector<std::string> before = ChildTexts(WidgetOf(dlg.m_hWnd));
        {
            NestedLoopProbe probe(readAndClose);
            auto* pAboutButton =
                qobject_cast<QPushButton*>(WidgetOf(::GetDlgItem(dlg.m_hWnd, 1008)));
            ASSERT_NE(pAboutButton, nullptr);
            pAboutButton->click();
        }
        {
            NestedLoopProbe probe(readAndClose);
            dlg.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
        }
        EXPECT_EQ(FindTopLevel("关于 Orlemo"), nullptr);
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_EQ(ChildTexts(WidgetOf(dlg.m_hWnd)), before);
    });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], boxes[1]);
    ASSERT_EQ(boxes[0].size(), 3u) << "the icon, the text and the OK button";
    EXPECT_EQ(boxes[0][1], "Orlemo 1.0 版");
    EXPECT_EQ(boxes[0][2], "确定");
}

const ExpectedControl kAboutControls[] = {
    {-1, "static", nullptr, 11, 17, 21, 21, SS_ICON, "QLabel"},
    {-1, "static", "Orlemo 1.0 版", 40, 10, 119, 8, SS_LEFT | SS_NOPREFIX, "QLabel"},
    {IDOK, "button", "确定", 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP,
     "QPushButton"},
};

TEST(AboutDlgTest, ShowsTheIconAndTheVersionTextAsTheTemplatePlacesThem) {
    const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(IDD_ABOUTBOX);
    ASSERT_NE(pTemplate, nullptr);
    EXPECT_STREQ(pTemplate->fontName, "宋体");
    CAboutDlg dlg;
    INT_PTR nResult = RunModal(
        dlg,
        [&] {
            QWidget* pBox = WidgetOf(dlg.m_hWnd);
            ASSERT_NE(pBox, nullptr);
            EXPECT_EQ(pBox->windowTitle(), QString("关于 Orlemo"));
            EXPECT_EQ(dlg.m_hWnd->Style(),
                      (DWORD)(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
            EXPECT_FALSE(pBox->windowFlags() & Qt::WindowMinimizeButtonHint);
            EXPECT_FALSE(pBox->windowFlags() & Qt::WindowMaximizeButtonHint);
            EXPECT_EQ(pBox->font().pixelSize(), 12) << "9 points at 96 dpi";
            ExpectControls(dlg, 235, 71, kAboutControls, std::size(kAboutControls));

            const auto& children = dlg.m_hWnd->Children();
            ASSERT_EQ(children.size(), 3u);
            auto* pIcon = qobject_cast<QLabel*>(children[0]->Widget());
            ASSERT_NE(pIcon, nullptr);
            EXPECT_FALSE(pIcon->pixmap().isNull()) << "icon 128 is shown";
            EXPECT_EQ(::SendMessage(children[0]->Handle(), STM_GETICON, 0, 0),
                      (LRESULT)::LoadIcon(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME)));
            // The text is shown as it is: an "&" marks no mnemonic.
            auto* pText = qobject_cast<QLabel*>(children[1]->Widget());
            ASSERT_NE(pText, nullptr);
            ::SetWindowText(children[1]->Handle(), "R&D");
            EXPECT_EQ(pText->text(), QString("R&D"));
            PressOk(pBox);
        },
        true);
    EXPECT_EQ(nResult, IDOK);
}

// The program end to end, offscreen: start-up through InitInstance, the first listing, which
// selects the folder row and so disables "压缩", the context menu's "压缩" on that row, the
// real message box that refuses it, answered
// through QApplication::activeModalWidget, and the title bar's close.
TEST(EndToEndTest, RealWindowAndARealMessageBox) {
    TempDrive drive;
    CMainApp app;
    enum { kWaitForList, kClickCompress, kAnswerBox, kClose, kDone } stage = kWaitForList;
    QString boxText, boxTitle;
    Driver driver([&]() -> bool {
        CMainDlg* pDlg = ShownMainDialog();
        switch (stage) {
        case kWaitForList:
            // The listing of C: shows the folder row "docs" first, selected.
            if (pDlg == nullptr || pDlg->m_listFiles.GetItemCount() < 3 ||
                pDlg->m_listFiles.GetNextItem(-1, LVNI_SELECTED) != 0)
                return false;
            EXPECT_EQ(std::string(pDlg->m_listFiles.GetItemText(0, 0)), "docs");
            stage = kClickCompress;
            return false;
        case kClickCompress: {
            stage = kAnswerBox;
            auto* pButton = qobject_cast<QPushButton*>(WidgetOf(::GetDlgItem(pDlg->m_hWnd, 1002)));
            EXPECT_FALSE(pButton->isEnabled()) << "a folder row is selected";
            // Chosen from its own timer: the box's modal loop runs inside the command, and Qt
            // does not fire the driver's timer again while its own handler is still running.
            QTimer::singleShot(0, pButton, [pDlg, &stage] {
                pDlg->SendMessage(WM_COMMAND, ID_MENU_COMPRESS, 0);
                stage = kClose;
            });
            return false;
        }
        case kAnswerBox: {
            auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (pBox == nullptr)
                return false;
            boxText = pBox->text();
            boxTitle = pBox->windowTitle();
            QAbstractButton* pOk = pBox->button(QMessageBox::Ok);
            EXPECT_NE(pOk, nullptr);
            if (pOk != nullptr)
                pOk->click();
            return false;
        }
        case kClose:
            WidgetOf(pDlg->m_hWnd)->close();
            stage = kDone;
            return true;
        case kDone:
            return true;
        }
        return true;
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_FALSE(driver.TimedOut()) << "stage " << stage;
    EXPECT_EQ(stage, kDone);
    EXPECT_EQ(boxText, QString("请选择一个文件!"));
    // Message boxes are captioned with the application's name, not the executable's.
    EXPECT_EQ(boxTitle, QString("Orlemo"));
}

} // namespace
