// The file operations' fixture: drive C: mapped to a fresh temporary folder (with a folder
// beside it that no drive reaches), an application object whose main window is the dialog, a
// responder that records every prompt, and the real main dialog run modally offscreen around a
// test body.
#pragma once

#include "app/MainDlg.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>

class QTreeView;

namespace fileopstest {

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body inside the main dialog's modal loop once the first listing (of "C:\") has ended,
    // then closes the dialog (WM_CLOSE), which stops what still runs.
    void RunInDialog(const std::function<void()>& body);

    // The host path of a DOS path under C: ("C:\data\a.txt" -> <root>/c/data/a.txt).
    std::string Host(const std::string& dos) const;
    // The folder beside drive C:'s folder, outside every drive.
    std::string Outside() const;
    void MakeFolder(const std::string& dos);
    void WriteFile(const std::string& dos, const std::string& bytes = "x");
    std::string ReadFile(const std::string& dos) const;
    bool Exists(const std::string& dos) const;

    // Lists dosFolder as a change of folder does and waits until the listing has ended.
    void ShowFolder(const std::string& dosFolder);
    // Waits until the listing thread has ended and OnListBegin has run.
    void WaitForListing();
    // Runs the event loop until pred holds or the time is up; returns pred().
    bool WaitUntil(const std::function<bool()>& pred, int nMilliseconds = 10000);

    // Column 0 of every row, top to bottom.
    std::vector<std::string> Names() const;
    // The index of the row named name, or -1.
    int RowOf(const std::string& name) const;
    // Selects exactly the rows with these names.
    void Select(const std::vector<std::string>& names);
    std::vector<std::string> SelectorItems() const;
    std::string SelectorText() const;
    int SelectorSelection() const;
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

    // The texts of the message boxes so far, in order.
    std::vector<std::string> BoxTexts() const;

    orlemo::test::TempDrives m_drives{"fileops"};
    std::string m_root;
    orlemo::test::RecordingResponder m_responder;
    std::unique_ptr<CWinApp> m_pApp;
    CMainDlg* m_pDlg = nullptr;
};

} // namespace fileopstest
