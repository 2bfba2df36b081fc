/*
 * Builds a folder tree on the host, runs the dialog over it and reads back what it shows. A test
 * makes its files and maps its drives before RunDialog, whose body then works on the live dialog.
 * Files and drives meet under m_root: c/sub/in-sub.txt appears in C:\sub once C is mapped to c.
 */
#include "tests/browser/BrowserFixture.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace browsertest {

void BrowserTest::SetUp() {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a valid
    // root.
    ASSERT_TRUE(m_drives.IsValid());
    m_root = m_drives.Root();
    m_pResponder = std::make_unique<orlemo::test::RecordingResponder>();
}

// The drive map and the temporary folder go with m_drives.
void BrowserTest::TearDown() {
    m_pResponder.reset();
}

fs::path BrowserTest::MakeDir(const std::string& relative) {
    fs::path p = m_root / relative;
    fs::create_directories(p);
    return p;
}

fs::path BrowserTest::MakeFile(const std::string& relative, unsigned long long nSize) {
    fs::path p = m_root / relative;
    fs::create_directories(p.parent_path());
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << p;
    if (fd < 0)
        return p;
    if (nSize > 0) {
        // One byte is written and ftruncate sets the length, so a 3000000000-byte file needs no
        // more writing than a 1-byte one.
        EXPECT_EQ(write(fd, "x", 1), 1);
        EXPECT_EQ(ftruncate(fd, (off_t)nSize), 0) << p;
    }
    close(fd);
    return p;
}

void BrowserTest::MapDrives(const std::vector<std::pair<char, std::string>>& drives, bool bCreate) {
    m_drives.Map(drives, bCreate);
}

void BrowserTest::RunDialog(const std::function<void(CMainDlg&)>& body) {
    CMainDlg dlg;
    EXPECT_TRUE(RunListedDialog(dlg, body));
}

std::vector<Row> Rows(CMainDlg& dlg) {
    std::vector<Row> rows;
    int n = dlg.m_listFiles.GetItemCount();
    for (int i = 0; i < n; i++) {
        Row row;
        row.name = (LPCTSTR)dlg.m_listFiles.GetItemText(i, 0);
        row.date = (LPCTSTR)dlg.m_listFiles.GetItemText(i, 1);
        row.size = (LPCTSTR)dlg.m_listFiles.GetItemText(i, 2);
        LVITEM item = {};
        item.mask = LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        dlg.m_listFiles.GetItem(&item);
        row.data = item.lParam;
        row.image = item.iImage;
        rows.push_back(row);
    }
    return rows;
}

std::string ListDate(const fs::path& host) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0)
        return "?";
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    char buf[32];
    strftime(buf, sizeof(buf), "%m/%d/%y", &tm);
    return buf;
}

void SetDate(const fs::path& host, int year, int month, int day) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    // With -1, mktime itself decides whether daylight saving applies on that day. For 2024, 3, 5
    // the fields above hold 124, 2 and 5.
    tm.tm_isdst = -1;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = mktime(&tm);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << host;
}

void ChooseDrive(CMainDlg& dlg, int nItem) {
    dlg.m_comboDrive.SetCurSel(nItem);
    // SetCurSel sends no CBN_SELCHANGE, so it is sent here, after the selection is in place for
    // the handler to read. Callers still need WaitForListing before checking rows.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DRIVE_COMBO, CBN_SELCHANGE),
                    (LPARAM)dlg.m_comboDrive.GetSafeHwnd());
}

void DropDown(CMainDlg& dlg) {
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DRIVE_COMBO, CBN_DROPDOWN),
                    (LPARAM)dlg.m_comboDrive.GetSafeHwnd());
}

} // namespace browsertest
