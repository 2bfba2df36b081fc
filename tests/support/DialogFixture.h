// The main dialog in tests: the real CMainDlg run modally offscreen around a test body, the
// wait for its listing, its rows and its selector read back, and a fixture that owns drives in a
// fresh temporary folder and makes and reads files there by their DOS paths. The browser's,
// the file operations', the commands' and the application's tests all run the dialog through
// these; what differs between them is a DialogOptions field. Everything here runs on the UI
// thread (the tests' main thread, GuiTestMain.cpp).
#pragma once

#include "app/MainDlg.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTreeView;

namespace orlemo::test {

// Runs fn on the UI thread once its event loop (a dialog's modal loop) runs again.
void RunSoon(std::function<void()> fn);
// Runs the messages posted to the UI thread so far, without user input.
void RunPostedMessages();

// Who may restart the dialog's listing while a test waits for it to end.
enum class ListingRestarts {
    // The UI thread only (the test and the dialog's handlers): the wait is on the listing
    // thread's handle, which keeps running what other threads send meanwhile.
    FromTheUiThread,
    // Workers too (a command's job restarts the listing as it ends): such a restart deletes the
    // thread object, and with it the handle a wait would hold, so the wait runs the event loop
    // instead and looks at the dialog's listing thread after each turn.
    FromWorkers,
};

// Waits until dlg's listing thread (if any) has ended, then runs the posted messages, so that
// OnListBegin has run too. No time limit of its own with FromTheUiThread: a listing that never
// ends is a hang that CTest's time-out ends; with FromWorkers the wait gives up after a minute
// with a failure.
void WaitForListing(CMainDlg& dlg, ListingRestarts restarts = ListingRestarts::FromTheUiThread);
// Sets g_szCurrentDir to dosFolder, restarts the listing and waits for it to end; the restart
// must have started a listing.
void ShowFolder(CMainDlg& dlg, const std::string& dosFolder,
                ListingRestarts restarts = ListingRestarts::FromTheUiThread);

// How the dialog ends once a test body has returned, unless the body ended it itself.
enum class DialogEnd {
    Close,  // WM_CLOSE, as the title bar's close button: OnClose stops the listing and the jobs
    Cancel, // EndDialog(IDCANCEL) at once, without OnClose
};

// Runs dlg (the main dialog or a class derived from it) modally. Inside the dialog's loop
// onShown (when given) runs first; once the first listing has ended, body runs; when body
// returns, the dialog ends as end says, unless body ended it. Returns whether body ran.
template <typename Dlg>
bool RunMainDialog(Dlg& dlg, const std::function<void(Dlg&)>& body,
                   DialogEnd end = DialogEnd::Close,
                   ListingRestarts restarts = ListingRestarts::FromTheUiThread,
                   const std::function<void(Dlg&)>& onShown = nullptr) {
    bool bRan = false;
    RunSoon([&] {
        if (onShown)
            onShown(dlg);
        WaitForListing(dlg, restarts);
        body(dlg);
        bRan = true;
        if (dlg.GetSafeHwnd() == nullptr)
            return;
        if (end == DialogEnd::Close)
            dlg.SendMessage(WM_CLOSE);
        else
            dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    return bRan;
}

// What a test's action gives back when RunModal ended the dialog itself: DoModal returns it.
constexpr int kEndedByGuard = 0x7E57;

// Runs dlg.DoModal() (any dialog) and calls action once, inside the dialog's modal loop, after
// the dialog is shown; then ends the dialog with kEndedByGuard. An action that ends the dialog
// itself passes bActionEnds: the dialog is then ended with kEndedByGuard only when its loop
// turns once more (a failed assertion returned before the end), so that a test never hangs.
INT_PTR RunModal(CDialog& dlg, const std::function<void()>& action, bool bActionEnds = false);

// Column 0 of every row of the file list, top to bottom.
std::vector<std::string> Names(CMainDlg& dlg);
// The index of the first row named name, or -1.
int RowOf(CMainDlg& dlg, const std::string& name);
// Selects exactly the rows with these names; each must be listed.
void SelectRows(CMainDlg& dlg, const std::vector<std::string>& names);
// The selector's items' texts.
std::vector<std::string> SelectorItems(CMainDlg& dlg);
// The selector's edit box text.
std::string SelectorText(CMainDlg& dlg);
// WM_COMMAND from a button (BN_CLICKED, with the button's handle) or a menu command, as the
// message map receives it.
void SendCommand(CMainDlg& dlg, UINT nID, bool bButton = true);

// What tells the tests of one folder apart.
struct DialogOptions {
    // Names the temporary folder ("orlemo-<tag>-XXXXXX").
    std::string tag = "dialog";
    // Drive letters and their folders below the temporary folder, mapped at SetUp; none leaves
    // the map to the test.
    std::vector<std::pair<char, std::string>> drives = {{'C', "c"}};
    // An application object whose main window is the dialog while it runs, for AfxGetMainWnd
    // (the context menu's owner).
    bool bMainWindow = true;
    DialogEnd end = DialogEnd::Close;
    ListingRestarts restarts = ListingRestarts::FromTheUiThread;
};

// A fixture with drives mapped into a fresh temporary folder (and a folder "outside" beside
// them that no drive reaches) and the main dialog run around a test body. m_pDlg is the running
// dialog inside RunInDialog (the fixture's own dialog is nullptr again after it; a dialog the
// test gave stays); the helpers that read the dialog need it.
class DialogTest : public ::testing::Test {
protected:
    explicit DialogTest(DialogOptions options = {});
    void SetUp() override;
    void TearDown() override;

    // Runs body inside the main dialog's modal loop once its first listing (of "C:\") has ended,
    // then ends the dialog as the options say.
    void RunInDialog(const std::function<void()>& body);
    // The same with the caller's dialog, which may outlive its window.
    void RunInDialog(CMainDlg& dlg, const std::function<void()>& body);

    // The host path of a DOS path under a mapped drive, as the drive namespace resolves it
    // ("C:\data\a.txt" -> <root>/c/data/a.txt); a path no drive holds fails the test.
    std::string Host(const std::string& dos) const;
    // The folder beside the drives' folders, outside every drive.
    std::string Outside() const;
    // Makes the folder (and its parents).
    void MakeFolder(const std::string& dos);
    // Makes bytes the whole content of the file (its folders made first).
    void WriteFile(const std::string& dos, const std::string& bytes = "x");
    // The whole content of the file; "" when it cannot be read.
    std::string ReadFile(const std::string& dos) const;
    // Whether anything is there, a dangling link included.
    bool Exists(const std::string& dos) const;

    // Lists dosFolder as a change of folder does and waits until the listing has ended.
    void ShowFolder(const std::string& dosFolder);
    // Waits until the listing thread has ended and OnListBegin has run.
    void WaitForListing();
    // Runs the event loop until pred holds or the time is up; returns pred(). The limit only
    // bounds a failure.
    bool WaitUntil(const std::function<bool()>& pred, int nMilliseconds = 60000);

    // Column 0 of every row, top to bottom.
    std::vector<std::string> Names() const;
    // The index of the row named name, or -1.
    int RowOf(const std::string& name) const;
    bool HasRow(const std::string& name) const { return RowOf(name) >= 0; }
    // Selects exactly the rows with these names.
    void Select(const std::vector<std::string>& names);
    // Selects the one row named name (no row when name is empty).
    void SelectRow(const std::string& name);
    std::vector<std::string> SelectorItems() const;
    std::string SelectorText() const;
    int SelectorSelection() const;
    // The layer's current directory.
    std::string CurrentDirectory() const;

    // A notification of the file list as the message map receives it: NM_CLICK, NM_DBLCLK or
    // NM_RCLICK for row nItem (-1: beside the rows). Returns the handler's result.
    LRESULT NotifyItem(UINT nCode, int nItem);
    // LVN_ENDLABELEDIT for row nItem with the edited text (nullptr: the edit was cancelled).
    LRESULT NotifyEndEdit(int nItem, const char* pszText);
    // WM_COMMAND from a button (BN_CLICKED) or a menu command.
    void Command(UINT nID, bool bButton = true);

    // The list's view and the centre of row nItem's name cell in its viewport.
    QTreeView* View() const;
    QPoint RowCentre(int nItem) const;

    // Called inside the dialog's loop before the wait for its first listing.
    std::function<void(CMainDlg&)> m_onShown;

    const DialogOptions m_options;
    TempDrives m_drives;
    std::string m_root;
    std::unique_ptr<CWinApp> m_pApp;
    CMainDlg* m_pDlg = nullptr;
};

// DialogTest with a responder of type R (a RecordingResponder) as m_responder, installed for
// the whole test.
template <typename R = RecordingResponder> class DialogTestWith : public DialogTest {
protected:
    using DialogTest::DialogTest;
    // The texts of the message boxes so far, in order, as the responder gives them.
    std::vector<std::string> BoxTexts() const { return m_responder.BoxTexts(); }
    R m_responder;
};

} // namespace orlemo::test
