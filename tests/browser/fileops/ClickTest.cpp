// Clicks on the file list: the buttons that a click enables, entering folders and opening
// files by double-click, and the "打开" button.
#include "tests/browser/fileops/FileOpsFixture.h"

#include "browser/PathGlobals.h"
#include "platform/shell/Shell.h"

#include <QTest>
#include <QTreeView>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fileopstest {
namespace {

using orlemo::ui::Prompt;

// Adds to FileOpsTest the sample folder and the two button readers that the click tests share.
// Clicks reach the dialog in two ways: most tests hand NotifyItem a notification code and a row
// number, while the two "Real" tests send Qt mouse events to the list's viewport. m_pDlg is used
// inside the RunInDialog callbacks, and files are made before them so that the listing finds them.
class ClickTest : public FileOpsTest {
protected:
    // With ".." in front, C:\data lists as "..", "inner", "archive.zg", "report.txt": folders come
    // before files, and files are in name order. Row numbers in the tests depend on this, such as
    // report.txt being row 3, so another entry here can shift them.
    void MakeData() {
        MakeFolder("C:\\data\\inner");
        WriteFile("C:\\data\\report.txt", "report");
        WriteFile("C:\\data\\archive.zg", "zg");
    }

    bool CompressEnabled() const { return m_pDlg->m_btnCompress.IsWindowEnabled(); }
    bool DecompressEnabled() const { return m_pDlg->m_btnDecompress.IsWindowEnabled(); }
};

TEST_F(ClickTest, ClickOnARowEnablesTheButtonsForFilesOnly) {
    MakeData();
    // Each click in turn, with the state of both buttons after it: a file row enables them
    // (whatever its extension), a folder row and ".." disable them, a click beside the rows
    // leaves them as they were.
    struct Step {
        const char* row; // nullptr: beside the rows
        bool enabled;
    };
    // The order matters. A click beside the rows comes once after a folder row, when the buttons
    // are off, and once after a file row, when they are on. Leaving the state alone is thus told
    // apart from switching it either way.
    const Step steps[] = {
        {"inner", false}, {nullptr, false},     {"report.txt", true}, {nullptr, true},
        {"..", false},    {"archive.zg", true}, {"inner", false},     {"report.txt", true},
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // The listing selects its first row, "..".
        EXPECT_FALSE(CompressEnabled());
        EXPECT_FALSE(DecompressEnabled());
        for (const Step& step : steps) {
            // The checks below are shared by all steps, so the trace names the step that failed.
            SCOPED_TRACE(step.row != nullptr ? step.row : "beside the rows");
            // -1 is the row number for a click that hits no row.
            int nItem = step.row != nullptr ? RowOf(step.row) : -1;
            // RowOf also gives -1 for a name that is not listed. Without this check a missing row
            // would be sent as a click beside the rows and test something else.
            ASSERT_TRUE(step.row == nullptr || nItem >= 0);
            EXPECT_EQ(NotifyItem(NM_CLICK, nItem), 0);
            EXPECT_EQ(CompressEnabled(), step.enabled);
            EXPECT_EQ(DecompressEnabled(), step.enabled);
        }
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

// The same rules with real mouse events, so the row has to be found from the pointer's position
// instead of being passed in.
TEST_F(ClickTest, RealClicksOnRowsAndBesideThemSetTheButtons) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        QTreeView* pView = View();
        // A failed ASSERT returns from the lambda, not from the test function, which is enough
        // here to keep the null view from being used.
        ASSERT_NE(pView, nullptr);
        // The viewport gets the event, not the view itself, because a Qt item view takes its mouse
        // input through the viewport.
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          RowCentre(RowOf("inner")));
        EXPECT_FALSE(CompressEnabled());
        EXPECT_FALSE(DecompressEnabled());
        // Below the last row.
        QPoint below(RowCentre(0).x(), pView->viewport()->height() - 2);
        // The point is two pixels above the viewport's bottom edge. It misses the rows as long as
        // the four of them do not fill the viewport, so a much longer listing would make this hit
        // a row.
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        EXPECT_FALSE(CompressEnabled());
        QTest::mouseClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                          RowCentre(RowOf("report.txt")));
        EXPECT_TRUE(CompressEnabled());
        EXPECT_TRUE(DecompressEnabled());
    });
}

TEST_F(ClickTest, DoubleClickOnAFolderListsItAndAddsASelectorItem) {
    MakeFolder("C:\\Windows\\System32");
    WriteFile("C:\\Windows\\notepad.exe");
    WriteFile("C:\\boot.ini");
    RunInDialog([&] {
        std::vector<std::string> drives = SelectorItems();
        ASSERT_EQ(drives, (std::vector<std::string>{"C:\\"}));
        ASSERT_EQ(CurrentDirectory(), "C:\\");
        int nItem = RowOf("Windows");
        ASSERT_GE(nItem, 0);

        EXPECT_EQ(NotifyItem(NM_DBLCLK, nItem), 0);
        // The rows are compared after the new listing has finished; reading them earlier could
        // catch the old or a partial list.
        WaitForListing();

        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "System32", "notepad.exe"}));
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\", "C:\\Windows"}));
        EXPECT_EQ(SelectorSelection(), 1);
        EXPECT_EQ(SelectorText(), "C:\\Windows");
        // The global path buffer and CurrentDirectory() must name the same folder after a change,
        // so both are checked.
        EXPECT_EQ(LoadPathBuffer(g_szCurrentDir), CString("C:\\Windows"));
        EXPECT_EQ(CurrentDirectory(), "C:\\Windows");
        // The new item shows the folder's icons.
        COMBOBOXEXITEM item{};
        // The mask selects the fields GetItem fills in, and iItem is the item asked for: 1, right
        // behind the drive at 0.
        item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = 1;
        ASSERT_TRUE(m_pDlg->m_comboDrive.GetItem(&item));
        EXPECT_EQ(item.iImage, SYSIMAGE_FOLDER);
        EXPECT_EQ(item.iSelectedImage, SYSIMAGE_OPENFOLDER);

        // One item per folder entered.
        EXPECT_EQ(NotifyItem(NM_DBLCLK, RowOf("System32")), 0);
        WaitForListing();
        EXPECT_EQ(SelectorItems(),
                  (std::vector<std::string>{"C:\\", "C:\\Windows", "C:\\Windows\\System32"}));
        EXPECT_EQ(SelectorSelection(), 2);
        EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(ClickTest, DoubleClickOnTheParentRowListsTheParent) {
    MakeData();
    WriteFile("C:\\boot.ini");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        ASSERT_EQ(RowOf(".."), 0);

        EXPECT_EQ(NotifyItem(NM_DBLCLK, 0), 0);
        WaitForListing();

        // A drive root has no ".." row, and "data" stands before "boot.ini" because folders
        // precede files whatever their names.
        EXPECT_EQ(Names(), (std::vector<std::string>{"data", "boot.ini"}));
        // The item keeps the path as built; the listing shows the resolved folder.
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\", "C:\\data\\.."}));
        EXPECT_EQ(SelectorText(), "C:\\");
        EXPECT_EQ(LoadPathBuffer(g_szCurrentDir), CString("C:\\"));
        EXPECT_EQ(CurrentDirectory(), "C:\\");
    });
}

// Opens one file by both routes and compares the recorded requests: opened[0] comes from the
// button, opened[1] from the double-click. The values themselves are checked in
// OpenAFileRowHandsItToTheShell.
TEST_F(ClickTest, DoubleClickOnAFileOpensItAsTheOpenButtonDoes) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        int nItem = RowOf("report.txt");
        Select({"report.txt"});
        Command(IDC_OPEN);
        EXPECT_EQ(NotifyItem(NM_DBLCLK, nItem), 0);

        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        ASSERT_EQ(opened.size(), 2u);
        for (const Prompt& p : opened) {
            EXPECT_EQ(p.file, "C:\\data\\report.txt");
            EXPECT_EQ(p.operation, opened[0].operation);
            EXPECT_EQ(p.parameters, opened[0].parameters);
            EXPECT_EQ(p.directory, opened[0].directory);
            EXPECT_EQ(p.showCmd, opened[0].showCmd);
            EXPECT_EQ(p.owner, opened[0].owner);
        }
        // Nothing else happened: no selector item, the same rows.
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\"}));
        EXPECT_EQ(CurrentDirectory(), "C:\\data");
        EXPECT_EQ(RowOf("report.txt"), nItem);
    });
}

TEST_F(ClickTest, RealDoubleClickEntersAFolder) {
    MakeData();
    // This file makes the listing of inner recognisable: an empty folder would show just "..".
    WriteFile("C:\\data\\inner\\deep.txt");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        QTreeView* pView = View();
        ASSERT_NE(pView, nullptr);
        QTest::mouseDClick(pView->viewport(), Qt::LeftButton, Qt::NoModifier,
                           RowCentre(RowOf("inner")));
        WaitForListing();
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "deep.txt"}));
        EXPECT_EQ(SelectorText(), "C:\\data\\inner");
        EXPECT_EQ(SelectorItems().back(), "C:\\data\\inner");
    });
}

TEST_F(ClickTest, DoubleClickOnAFolderRemovedMeanwhileListsTheSameFolderAgain) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // The row number is taken while the folder still exists; the list keeps its row after the
        // removal, which goes straight to the host's file system. remove() succeeds because
        // MakeData leaves inner empty.
        int nItem = RowOf("inner");
        std::filesystem::remove(Host("C:\\data\\inner"));
        EXPECT_EQ(NotifyItem(NM_DBLCLK, nItem), 0);
        WaitForListing();
        // Its icon cannot be found, which is reported; the item is added all the same, with the
        // folder's icons, and the folder that stayed current is listed again.
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"111"}));
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\", "C:\\data\\inner"}));
        COMBOBOXEXITEM item{};
        item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = 1;
        ASSERT_TRUE(m_pDlg->m_comboDrive.GetItem(&item));
        EXPECT_EQ(item.iImage, SYSIMAGE_FOLDER);
        EXPECT_EQ(item.iSelectedImage, SYSIMAGE_OPENFOLDER);
        EXPECT_EQ(CurrentDirectory(), "C:\\data");
        EXPECT_EQ(LoadPathBuffer(g_szCurrentDir), CString("C:\\data"));
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "archive.zg", "report.txt"}));
    });
}

TEST_F(ClickTest, DoubleClickBesideTheRowsDoesNothing) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // The rows are kept for comparison, and the wait below gives a wrongly started listing
        // time to show up.
        std::vector<std::string> names = Names();
        EXPECT_EQ(NotifyItem(NM_DBLCLK, -1), 0);
        WaitForListing();
        EXPECT_EQ(Names(), names);
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\"}));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(ClickTest, OpenAFileRowHandsItToTheShell) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"report.txt"});
        Command(IDC_OPEN);

        std::vector<Prompt> opened = m_responder.Prompts(Prompt::ShellExecute);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].owner, m_pDlg->m_hWnd);
        EXPECT_EQ(opened[0].operation, "");
        EXPECT_EQ(opened[0].file, "C:\\data\\report.txt");
        EXPECT_EQ(opened[0].parameters, "explore");
        EXPECT_EQ(opened[0].directory, "C:\\data");
        EXPECT_EQ(opened[0].showCmd, SW_SHOWDEFAULT);
        // The program that would run: xdg-open with the file's host path as its one argument.
        std::vector<std::string> argv;
        // OpenCommand fills argv without starting anything, so the command line can be checked on
        // its own.
        ASSERT_TRUE(orlemo::shell::OpenCommand(opened[0].file.c_str(), argv));
        EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", Host("C:\\data\\report.txt")}));
        EXPECT_EQ(m_responder.Prompts(Prompt::MessageBox).size(), 0u);
    });
}

TEST_F(ClickTest, OpenStartsXdgOpenWithTheHostPath) {
    // A stand-in for xdg-open, found first on PATH, writes down its folder and arguments.
    MakeData();
    std::string bin = Outside() + "/bin";
    std::filesystem::create_directories(bin);
    std::string record = Outside() + "/opened.txt";
    {
        std::ofstream script(bin + "/xdg-open");
        // The script writes to a .tmp file and then renames it. The record therefore appears
        // complete, and the wait for its existence below cannot end on a half-written file.
        script << "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"" << record
               << ".tmp\" && mv \"" << record << ".tmp\" \"" << record << "\"\n";
    }
    // A file made by ofstream is not executable, and the search along PATH needs it to be.
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* pszPath = getenv("PATH");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string oldPath = pszPath != nullptr ? pszPath : "";
    // The old folders stay behind the new one, since the script still has to find mv.
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"report.txt"});
        // While the responder is set, opening a file is recorded as a prompt. Taking it away for
        // this one command lets the program really start; it is put back right after, so later
        // prompts are recorded again.
        orlemo::ui::SetTestResponder(nullptr);
        Command(IDC_OPEN);
        orlemo::ui::SetTestResponder(&m_responder);
        // The script runs as a process of its own, so its result has to be waited for.
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(record); }));
    });
    // The environment belongs to the whole process, so PATH is put back for the tests that follow,
    // after the script has been found and run.
    setenv("PATH", oldPath.c_str(), 1);

    std::ifstream in(record);
    std::stringstream ss;
    ss << in.rdbuf();
    // The first line is the script's working folder, the host path of C:\data; the second is its
    // single argument. A further argument would add a line and fail the comparison.
    EXPECT_EQ(ss.str(), Host("C:\\data") + "\n" + Host("C:\\data\\report.txt") + "\n");
}

// Unlike a double-click, the open command changes the folder and the selector's text but adds no
// selector item, on the way down as well as back up.
TEST_F(ClickTest, OpenAFolderRowListsItWithoutASelectorItem) {
    MakeData();
    WriteFile("C:\\data\\inner\\deep.txt");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"inner"});
        Command(IDC_OPEN);
        WaitForListing();
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "deep.txt"}));
        EXPECT_EQ(SelectorText(), "C:\\data\\inner");
        EXPECT_EQ(CurrentDirectory(), "C:\\data\\inner");
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\"}));

        // The parent row lists the parent folder.
        Select({".."});
        Command(IDC_OPEN);
        WaitForListing();
        EXPECT_EQ(CurrentDirectory(), "C:\\data");
        EXPECT_EQ(RowOf("report.txt"), 3);
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\"}));
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

TEST_F(ClickTest, OpenWithNoRowSelectedDoesNothing) {
    MakeData();
    RunInDialog([&] {
        ShowFolder("C:\\data");
        std::vector<std::string> names = Names();
        // An empty list clears the selection, so neither of the two open commands below has a row
        // to act on.
        Select({});
        Command(IDC_OPEN);
        Command(ID_MENU_OPEN, false);
        WaitForListing();
        EXPECT_EQ(m_responder.Count(), 0u);
        EXPECT_EQ(Names(), names);
    });
}

TEST_F(ClickTest, PathsThatDoNotFitAreRefused) {
    // "C:\" and a 200-byte folder name fit in 259 bytes; a 60-byte name behind them does not.
    std::string longFolder(200, 'f');
    std::string longName(60, 'n');
    // Both paths come to 268 bytes: 3 for the drive, 200 for the folder, 1 for the backslash, 60
    // for the name and 4 for "-dir" or ".txt".
    MakeFolder("C:\\" + longFolder + "\\" + longName + "-dir");
    WriteFile("C:\\" + longFolder + "\\" + longName + ".txt");
    RunInDialog([&] {
        std::string dir = "C:\\" + longFolder;
        ShowFolder(dir);
        for (const std::string& row : {longName + ".txt", longName + "-dir"}) {
            SCOPED_TRACE(row);
            // The recorded boxes add up over both rows, so each round counts from where it began:
            // 0 for the file, 2 for the folder.
            size_t nBefore = BoxTexts().size();
            Select({row});
            Command(IDC_OPEN);
            EXPECT_EQ(NotifyItem(NM_DBLCLK, RowOf(row)), 0);
            WaitForListing();
            std::vector<std::string> texts = BoxTexts();
            // One box for the open command and one for the double-click.
            ASSERT_EQ(texts.size(), nBefore + 2);
            EXPECT_EQ(texts[nBefore], "路径太长!");
            EXPECT_EQ(texts[nBefore + 1], "路径太长!");
            EXPECT_EQ(CurrentDirectory(), dir);
            EXPECT_GE(RowOf(row), 0);
        }
        EXPECT_EQ(m_responder.Prompts(Prompt::ShellExecute).size(), 0u);
        // The refusal comes before a selector item is added, unlike the double-click on a removed
        // folder, which adds one all the same.
        EXPECT_EQ(SelectorItems(), (std::vector<std::string>{"C:\\"}));
    });
}

} // namespace
} // namespace fileopstest
