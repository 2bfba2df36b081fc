// The browser tests' fixture: drives mapped to a fresh temporary folder that the tests fill by
// host paths below it (sparse files of any size, dates of their choosing), the recording
// responder of tests/support, and the real main dialog run modally (offscreen) around a test body
// through tests/support's DialogFixture.h.
#pragma once

#include "browser/Listing.h"
#include "browser/PathGlobals.h"
#include "platform/ui/Seam.h"
#include "tests/support/DialogFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace browsertest {

namespace fs = std::filesystem;

// One row of the file list as the list gives it back.
struct Row {
    std::string name;
    std::string date;
    std::string size;
    LPARAM data = 0;
    int image = -1;
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A folder (and its parents) under the test's temporary folder; returns its host path.
    fs::path MakeDir(const std::string& relative);
    // A file of nSize bytes (sparse beyond its first byte) under the temporary folder.
    fs::path MakeFile(const std::string& relative, unsigned long long nSize = 0);
    // Points the drives at folders under the temporary folder (created unless bCreate is
    // false), in the order given.
    void MapDrives(const std::vector<std::pair<char, std::string>>& drives, bool bCreate = true);

    // Constructs the main dialog and runs it modally. Once its first listing has ended, body
    // runs inside the dialog's loop; when body returns the dialog ends with IDCANCEL, unless
    // body ended it itself.
    void RunDialog(const std::function<void(CMainDlg&)>& body);

    // The message box texts so far.
    std::vector<std::string> BoxTexts() const { return m_pResponder->BoxTexts(); }

    orlemo::test::TempDrives m_drives{"browser"};
    fs::path m_root;
    std::unique_ptr<orlemo::test::RecordingResponder> m_pResponder;
};

using orlemo::test::Names;
using orlemo::test::RunPostedMessages;
using orlemo::test::RunSoon;
using orlemo::test::SelectorItems;
using orlemo::test::SelectorText;
using orlemo::test::WaitForListing;

// Runs dlg (the main dialog or a class derived from it) modally. Once its first listing has
// ended, body runs inside the dialog's loop; when body returns the dialog ends with
// EndDialog(IDCANCEL), without OnClose, unless body ended it itself. Returns whether body ran.
template <typename Dlg> bool RunListedDialog(Dlg& dlg, const std::function<void(Dlg&)>& body) {
    return orlemo::test::RunMainDialog(dlg, body, orlemo::test::DialogEnd::Cancel);
}
// Sets g_szCurrentDir, restarts the listing and waits for it.
inline void ListFolder(CMainDlg& dlg, const char* pszDosPath) {
    orlemo::test::ShowFolder(dlg, pszDosPath);
}
// The file list's rows, top to bottom.
std::vector<Row> Rows(CMainDlg& dlg);
// The last-write date as the list shows it ("03/05/24"): strftime "%m/%d/%y" of local time,
// which is "%x" in the C locale.
std::string ListDate(const fs::path& host);
// Sets a file's last-write time to a local date at noon.
void SetDate(const fs::path& host, int year, int month, int day);
// The selector's CBN_SELCHANGE after the user chose item nItem.
void ChooseDrive(CMainDlg& dlg, int nItem);
// The selector's CBN_DROPDOWN.
void DropDown(CMainDlg& dlg);

} // namespace browsertest
