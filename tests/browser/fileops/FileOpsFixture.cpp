/*
 * Runs the browser dialog on a temporary drive C: and lets a test control it by window messages
 * and read back what it shows. SetUp has to come before the file helpers, since Host builds its
 * paths on m_root. RunInDialog shows the dialog modally and calls the test's body from the event
 * loop; m_pDlg is valid only during that time, so helpers that touch the dialog belong in the
 * body. Rows are filled by a list thread, so a test waits with WaitForListing before it reads
 * them.
 */
#include "tests/browser/fileops/FileOpsFixture.h"

#include "browser/PathGlobals.h"
#include "platform/core/Drives.h"
#include "platform/ui/QtWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace fileopstest {

void FileOpsTest::SetUp() {
    ASSERT_TRUE(m_drives.IsValid());
    m_root = m_drives.Root();
    fs::create_directories(m_root + "/outside");
    // C: becomes the folder "c" under the root, a sibling of "outside", so files put there are not
    // on the drive.
    m_drives.Map({{'C', "c"}});
    // AfxGetMainWnd, the context menu's owner, is the application's main window.
    m_pApp = std::make_unique<CWinApp>();
}

// The drive map and the temporary folder go with m_drives.
void FileOpsTest::TearDown() {
    m_pApp.reset();
}

void FileOpsTest::RunInDialog(const std::function<void()>& body) {
    CMainDlg dlg;
    m_pDlg = &dlg;
    m_pApp->m_pMainWnd = &dlg;
    bool bRan = false;
    // DoModal returns only when the dialog closes, so the body is queued beforehand and runs once
    // the event loop turns. It first waits for any listing already running.
    QTimer::singleShot(0, [&] {
        bRan = true;
        WaitForListing();
        body();
        // Ends DoModal unless the body has closed the dialog itself. A failed ASSERT in the body
        // also returns to this point, so the test doesn't hang.
        if (dlg.GetSafeHwnd() != nullptr)
            dlg.SendMessage(WM_CLOSE);
    });
    dlg.DoModal();
    m_pApp->m_pMainWnd = nullptr;
    m_pDlg = nullptr;
    // Catches a dialog that ended before the timer fired, when no check of the body would have
    // run.
    EXPECT_TRUE(bRan);
}

std::string FileOpsTest::Host(const std::string& dos) const {
    std::string host = dos;
    // Searching backwards from position 0 tests for a prefix. C:\data\a.txt becomes m_root +
    // "/c/data/a.txt"; a path without "C:" only gets its backslashes turned.
    if (host.rfind("C:", 0) == 0)
        host = m_root + "/c" + host.substr(2);
    for (char& c : host) {
        if (c == '\\')
            c = '/';
    }
    return host;
}

std::string FileOpsTest::Outside() const {
    return m_root + "/outside";
}

void FileOpsTest::MakeFolder(const std::string& dos) {
    fs::create_directories(Host(dos));
}

void FileOpsTest::WriteFile(const std::string& dos, const std::string& bytes) {
    fs::path host = Host(dos);
    fs::create_directories(host.parent_path());
    ASSERT_TRUE(orlemo::test::WriteHostFile(host, bytes)) << host;
}

std::string FileOpsTest::ReadFile(const std::string& dos) const {
    return orlemo::test::ReadHostFile(Host(dos));
}

bool FileOpsTest::Exists(const std::string& dos) const {
    std::error_code ec;
    // symlink_status doesn't follow links, so a dangling link exists. An error counts as missing.
    return fs::symlink_status(Host(dos), ec).type() != fs::file_type::not_found && !ec;
}

void FileOpsTest::ShowFolder(const std::string& dosFolder) {
    // The buffer is set before the restart so that the new listing starts with this folder.
    ASSERT_TRUE(StorePathBuffer(g_szCurrentDir, dosFolder.c_str()));
    ASSERT_TRUE(m_pDlg->RestartListing());
    WaitForListing();
    ASSERT_EQ(CurrentDirectory(), dosFolder);
}

void FileOpsTest::WaitForListing() {
    if (m_pDlg->m_pListThread != nullptr) {
        ASSERT_EQ(WaitForSingleObject(m_pDlg->m_pListThread->m_hThread, 30000), WAIT_OBJECT_0);
    }
    // The thread has ended, but what it posted to this one may still be queued. Both calls deliver
    // it, with user input held back.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool FileOpsTest::WaitUntil(const std::function<bool()>& pred, int nMilliseconds) {
    return orlemo::test::WaitFor(pred, nMilliseconds);
}

std::vector<std::string> FileOpsTest::Names() const {
    std::vector<std::string> names;
    int n = m_pDlg->m_listFiles.GetItemCount();
    for (int i = 0; i < n; i++)
        names.push_back((LPCTSTR)m_pDlg->m_listFiles.GetItemText(i, 0));
    return names;
}

int FileOpsTest::RowOf(const std::string& name) const {
    std::vector<std::string> names = Names();
    for (size_t i = 0; i < names.size(); i++) {
        if (names[i] == name)
            return (int)i;
    }
    return -1;
}

void FileOpsTest::Select(const std::vector<std::string>& names) {
    // Item -1 addresses all rows, so the old selection is cleared first and an empty list of names
    // leaves nothing selected.
    m_pDlg->m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
    for (const std::string& name : names) {
        int nItem = RowOf(name);
        ASSERT_GE(nItem, 0) << name;
        m_pDlg->m_listFiles.SetItemState(nItem, LVIS_SELECTED, LVIS_SELECTED);
    }
}

std::vector<std::string> FileOpsTest::SelectorItems() const {
    std::vector<std::string> items;
    int n = m_pDlg->m_comboDrive.GetCount();
    for (int i = 0; i < n; i++) {
        CString text;
        m_pDlg->m_comboDrive.GetLBText(i, text);
        items.push_back((LPCTSTR)text);
    }
    return items;
}

std::string FileOpsTest::SelectorText() const {
    CString text;
    m_pDlg->m_comboDrive.GetWindowText(text);
    return (LPCTSTR)text;
}

int FileOpsTest::SelectorSelection() const {
    return m_pDlg->m_comboDrive.GetCurSel();
}

std::string FileOpsTest::CurrentDirectory() const {
    char szDir[MAX_PATH];
    DWORD n = GetCurrentDirectory(MAX_PATH, szDir);
    // GetCurrentDirectory returns 0 on failure and the needed size when the buffer is too small;
    // both give an empty string.
    return n > 0 && n < MAX_PATH ? std::string(szDir) : std::string();
}

LRESULT FileOpsTest::NotifyItem(UINT nCode, int nItem) {
    NMITEMACTIVATE nm{};
    nm.hdr.hwndFrom = m_pDlg->m_listFiles.GetSafeHwnd();
    nm.hdr.idFrom = IDC_FILE_LIST;
    nm.hdr.code = nCode;
    nm.iItem = nItem;
    // SendMessage returns after the handler is done, so the structure can live on the stack.
    return m_pDlg->SendMessage(WM_NOTIFY, IDC_FILE_LIST, (LPARAM)&nm);
}

LRESULT FileOpsTest::NotifyEndEdit(int nItem, const char* pszText) {
    // The copy gives the notification a writable buffer. A null pszText is passed on as null,
    // which is how a list control reports a cancelled edit.
    std::string text = pszText != nullptr ? pszText : "";
    NMLVDISPINFO di{};
    di.hdr.hwndFrom = m_pDlg->m_listFiles.GetSafeHwnd();
    di.hdr.idFrom = IDC_FILE_LIST;
    di.hdr.code = LVN_ENDLABELEDITA;
    di.item.mask = LVIF_TEXT;
    di.item.iItem = nItem;
    di.item.iSubItem = 0;
    if (pszText != nullptr) {
        di.item.pszText = text.data();
        di.item.cchTextMax = (int)text.size() + 1;
    }
    return m_pDlg->SendMessage(WM_NOTIFY, IDC_FILE_LIST, (LPARAM)&di);
}

void FileOpsTest::Command(UINT nID, bool bButton) {
    HWND hButton = bButton ? ::GetDlgItem(m_pDlg->m_hWnd, (int)nID) : nullptr;
    // A button sends its window handle along; a menu command has 0 there.
    m_pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(nID, bButton ? BN_CLICKED : 0), (LPARAM)hButton);
}

QTreeView* FileOpsTest::View() const {
    return qobject_cast<QTreeView*>(m_pDlg->m_listFiles.GetSafeHwnd()->Widget());
}

QPoint FileOpsTest::RowCentre(int nItem) const {
    QTreeView* pView = View();
    // visualRect is in viewport coordinates, as the simulated clicks on the viewport need.
    return pView->visualRect(pView->model()->index(nItem, 0)).center();
}

std::vector<std::string> FileOpsTest::BoxTexts() const {
    return m_responder.BoxTexts();
}

} // namespace fileopstest
