/*
 * Runs the real main dialog modally inside a test, acts on it from within its own event loop, and
 * reads its list and selector back. The free functions work on whichever dialog they are given;
 * DialogTest keeps the running one in m_pDlg and hands it to them along with its options. A test
 * body is started by a zero-length timer that fires once the modal loop turns, and it runs after
 * the wait for the first listing. DOS paths are resolved to a temporary folder through the drive
 * map that SetUp makes.
 */
#include "tests/support/DialogFixture.h"

#include "browser/PathGlobals.h"
#include "platform/core/Drives.h"
#include "platform/ui/QtWindow.h"

#include <QCoreApplication>
#include <QTreeView>

#include <filesystem>

namespace fs = std::filesystem;

namespace orlemo::test {

void RunSoon(std::function<void()> fn) {
    QTimer::singleShot(0, std::move(fn));
}

void RunPostedMessages() {
    QCoreApplication::sendPostedEvents();
    // Excluded input is not thrown away; Qt keeps it queued for a later turn of the loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitForListing(CMainDlg& dlg, ListingRestarts restarts) {
    if (restarts == ListingRestarts::FromTheUiThread) {
        if (dlg.m_pListThread != nullptr) {
            ASSERT_EQ(WaitForSingleObject(dlg.m_pListThread->m_hThread, INFINITE), WAIT_OBJECT_0);
        }
        RunPostedMessages();
        return;
    }
    const bool bEnded = WaitFor([&dlg] {
        // Read afresh on every turn, because a restart replaces the thread object. A null pointer
        // counts as ended.
        CWinThread* pThread = dlg.m_pListThread;
        return pThread == nullptr || IsSignalled(pThread->m_hThread);
    });
    // A plain expectation, so the posted messages still run after a time-out.
    EXPECT_TRUE(bEnded) << "the listing did not end";
    RunPostedMessages();
}

void ShowFolder(CMainDlg& dlg, const std::string& dosFolder, ListingRestarts restarts) {
    // The folder is stored before the restart because the new listing takes its path from
    // g_szCurrentDir.
    ASSERT_TRUE(StorePathBuffer(g_szCurrentDir, dosFolder.c_str())) << dosFolder;
    ASSERT_TRUE(dlg.RestartListing()) << dosFolder;
    WaitForListing(dlg, restarts);
}

INT_PTR RunModal(CDialog& dlg, const std::function<void()>& action, bool bActionEnds) {
    QTimer::singleShot(0, [&dlg, action, bActionEnds] {
        // Taken before the action, which may destroy the window. QPointer turns null when the
        // widget is deleted, so the test after the action can tell that the dialog is already gone
        // without touching a dead handle.
        QPointer<QWidget> pWidget = dlg.m_hWnd != nullptr && ui::Window::IsLive(dlg.m_hWnd)
                                        ? dlg.m_hWnd->Widget()
                                        : nullptr;
        action();
        if (pWidget.isNull())
            return;
        if (!bActionEnds) {
            dlg.EndDialog(kEndedByGuard);
            return;
        }
        // An end the action made leaves the loop before it turns again, and the widget goes
        // with the window before DoModal returns, which cancels the timer.
        QTimer::singleShot(0, pWidget.data(), [&dlg, pWidget] {
            // A hidden widget counts as ended too, so the guard's result does not replace the one
            // the action gave.
            if (!pWidget.isNull() && pWidget->isVisible())
                dlg.EndDialog(kEndedByGuard);
        });
    });
    return dlg.DoModal();
}

std::vector<std::string> Names(CMainDlg& dlg) {
    std::vector<std::string> names;
    const int n = dlg.m_listFiles.GetItemCount();
    for (int i = 0; i < n; i++)
        names.push_back((LPCTSTR)dlg.m_listFiles.GetItemText(i, 0));
    return names;
}

int RowOf(CMainDlg& dlg, const std::string& name) {
    const std::vector<std::string> names = Names(dlg);
    for (size_t i = 0; i < names.size(); i++) {
        // The comparison is exact, case included: "A.TXT" does not find a row named "a.txt".
        if (names[i] == name)
            return (int)i;
    }
    return -1;
}

void SelectRows(CMainDlg& dlg, const std::vector<std::string>& names) {
    // Index -1 addresses all rows at once, which clears the earlier selection. If a name is then
    // missing, the assertion stops the loop and the rows before it stay selected.
    dlg.m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
    for (const std::string& name : names) {
        const int nItem = RowOf(dlg, name);
        ASSERT_GE(nItem, 0) << "no row " << name;
        dlg.m_listFiles.SetItemState(nItem, LVIS_SELECTED, LVIS_SELECTED);
    }
}

std::vector<std::string> SelectorItems(CMainDlg& dlg) {
    std::vector<std::string> items;
    const int n = dlg.m_comboDrive.GetCount();
    for (int i = 0; i < n; i++) {
        CString text;
        dlg.m_comboDrive.GetLBText(i, text);
        items.push_back((LPCTSTR)text);
    }
    return items;
}

std::string SelectorText(CMainDlg& dlg) {
    CString text;
    dlg.m_comboDrive.GetWindowText(text);
    return (LPCTSTR)text;
}

void SendCommand(CMainDlg& dlg, UINT nID, bool bButton) {
    HWND hButton = bButton ? ::GetDlgItem(dlg.m_hWnd, (int)nID) : nullptr;
    if (bButton) {
        ASSERT_NE(hButton, nullptr) << "no button " << nID;
    }
    // WPARAM holds the ID in its low word and the notification code in its high word. BN_CLICKED
    // is 0, the same as a menu's code, so only the handle in LPARAM tells a button from a menu
    // command. SendMessage returns after the handler has run.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(nID, bButton ? BN_CLICKED : 0), (LPARAM)hButton);
}

DialogTest::DialogTest(DialogOptions options)
    : m_options(std::move(options)), m_drives(m_options.tag) {}

void DialogTest::SetUp() {
    ASSERT_TRUE(m_drives.IsValid());
    // Outside() builds its path from m_root, so the root is set first.
    m_root = m_drives.Root();
    fs::create_directories(Outside());
    if (!m_options.drives.empty())
        m_drives.Map(m_options.drives);
    if (m_options.bMainWindow)
        m_pApp = std::make_unique<CWinApp>();
}

// The drive map and the temporary folder go with m_drives.
void DialogTest::TearDown() {
    m_pApp.reset();
}

void DialogTest::RunInDialog(const std::function<void()>& body) {
    CMainDlg dlg;
    RunInDialog(dlg, body);
    // The local dialog is destroyed on return, so the pointer is dropped here. The other overload
    // leaves it set, as the caller owns that dialog.
    m_pDlg = nullptr;
}

void DialogTest::RunInDialog(CMainDlg& dlg, const std::function<void()>& body) {
    m_pDlg = &dlg;
    if (m_pApp != nullptr)
        m_pApp->m_pMainWnd = &dlg;
    // A fatal assertion in body returns from body alone: the dialog still ends and bRan is still
    // true. It is false when DoModal returned before body had finished, for example because the
    // window was never created.
    const bool bRan = RunMainDialog<CMainDlg>(
        dlg, [&](CMainDlg&) { body(); }, m_options.end, m_options.restarts, m_onShown);
    if (m_pApp != nullptr)
        m_pApp->m_pMainWnd = nullptr;
    EXPECT_TRUE(bRan);
}

std::string DialogTest::Host(const std::string& dos) const {
    std::string host;
    // ASSERT_TRUE cannot be used in a function that returns a value, so after a failure the caller
    // goes on with whatever host holds.
    EXPECT_TRUE(drives::ToHost(dos.c_str(), host)) << dos;
    return host;
}

std::string DialogTest::Outside() const {
    return m_root + "/outside";
}

void DialogTest::MakeFolder(const std::string& dos) {
    std::error_code ec;
    fs::create_directories(Host(dos), ec);
    ASSERT_FALSE(ec) << dos << ": " << ec.message();
}

void DialogTest::WriteFile(const std::string& dos, const std::string& bytes) {
    const fs::path host = Host(dos);
    std::error_code ec;
    // The error code only keeps this call from throwing; a folder that could not be made shows up
    // as a failed write below.
    fs::create_directories(host.parent_path(), ec);
    ASSERT_TRUE(WriteHostFile(host, bytes)) << dos;
}

std::string DialogTest::ReadFile(const std::string& dos) const {
    return ReadHostFile(Host(dos));
}

bool DialogTest::Exists(const std::string& dos) const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link with no target still exists. An error
    // such as a denied folder gives false, the same as absence.
    return fs::symlink_status(Host(dos), ec).type() != fs::file_type::not_found && !ec;
}

void DialogTest::ShowFolder(const std::string& dosFolder) {
    // The test:: prefix is needed because the member of the same name hides the free function.
    test::ShowFolder(*m_pDlg, dosFolder, m_options.restarts);
    ASSERT_EQ(std::string(LoadPathBuffer(g_szCurrentDir)), dosFolder);
    // The stored folder and the current directory are separate state, and a change of folder must
    // move both.
    ASSERT_EQ(CurrentDirectory(), dosFolder);
}

void DialogTest::WaitForListing() {
    test::WaitForListing(*m_pDlg, m_options.restarts);
}

bool DialogTest::WaitUntil(const std::function<bool()>& pred, int nMilliseconds) {
    return WaitFor(pred, nMilliseconds);
}

std::vector<std::string> DialogTest::Names() const {
    return test::Names(*m_pDlg);
}

int DialogTest::RowOf(const std::string& name) const {
    return test::RowOf(*m_pDlg, name);
}

void DialogTest::Select(const std::vector<std::string>& names) {
    SelectRows(*m_pDlg, names);
}

void DialogTest::SelectRow(const std::string& name) {
    if (name.empty()) {
        m_pDlg->m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        return;
    }
    SelectRows(*m_pDlg, {name});
}

std::vector<std::string> DialogTest::SelectorItems() const {
    return test::SelectorItems(*m_pDlg);
}

std::string DialogTest::SelectorText() const {
    return test::SelectorText(*m_pDlg);
}

int DialogTest::SelectorSelection() const {
    return m_pDlg->m_comboDrive.GetCurSel();
}

std::string DialogTest::CurrentDirectory() const {
    char szDir[MAX_PATH];
    const DWORD n = GetCurrentDirectory(MAX_PATH, szDir);
    // When the buffer is too small, the call returns the size it needs, terminator included. A
    // path of 259 characters returns 259 and is accepted; one of 260 returns 261 and gives "".
    return n > 0 && n < MAX_PATH ? std::string(szDir) : std::string();
}

LRESULT DialogTest::NotifyItem(UINT nCode, int nItem) {
    NMITEMACTIVATE nm{};
    nm.hdr.hwndFrom = m_pDlg->m_listFiles.GetSafeHwnd();
    nm.hdr.idFrom = IDC_FILE_LIST;
    nm.hdr.code = nCode;
    nm.iItem = nItem;
    // The structure can live on the stack because SendMessage does not return until the handler is
    // done.
    return m_pDlg->SendMessage(WM_NOTIFY, IDC_FILE_LIST, (LPARAM)&nm);
}

LRESULT DialogTest::NotifyEndEdit(int nItem, const char* pszText) {
    // A copy, because the item's text pointer is not const. It has to live until SendMessage
    // returns.
    std::string text = pszText != nullptr ? pszText : "";
    NMLVDISPINFO di{};
    di.hdr.hwndFrom = m_pDlg->m_listFiles.GetSafeHwnd();
    di.hdr.idFrom = IDC_FILE_LIST;
    di.hdr.code = LVN_ENDLABELEDITA;
    di.item.mask = LVIF_TEXT;
    di.item.iItem = nItem;
    di.item.iSubItem = 0;
    // A cancelled edit is reported with a null text pointer, which differs from an edit to "". The
    // length includes the terminator, so "abc" gives 4.
    if (pszText != nullptr) {
        di.item.pszText = text.data();
        di.item.cchTextMax = (int)text.size() + 1;
    }
    return m_pDlg->SendMessage(WM_NOTIFY, IDC_FILE_LIST, (LPARAM)&di);
}

void DialogTest::Command(UINT nID, bool bButton) {
    SendCommand(*m_pDlg, nID, bButton);
}

QTreeView* DialogTest::View() const {
    // Gives null when the list's widget is not a QTreeView; RowCentre uses the result without a
    // test.
    return qobject_cast<QTreeView*>(m_pDlg->m_listFiles.GetSafeHwnd()->Widget());
}

QPoint DialogTest::RowCentre(int nItem) const {
    QTreeView* pView = View();
    // The rectangle follows the scroll position, so take the point again after the list has
    // scrolled.
    return pView->visualRect(pView->model()->index(nItem, 0)).center();
}

} // namespace orlemo::test
