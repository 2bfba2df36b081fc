// The drive selector: the drive items at start, "C:\" chosen first, a change of drive with its
// one retry, the previous folder put back after two failures, the drop-down trimmed to the
// drives, appended items, and selector text that does not fit the path buffer.

#include "tests/browser/BrowserFixture.h"

#include "platform/shell/Shell.h"

using namespace browsertest;

namespace {

class DriveSelectorTest : public BrowserTest {};

const char* const kInsertDisk = "请插入磁盘再试";

TEST_F(DriveSelectorTest, DrivesInMapOrderAndCSelectedAtStart) {
    MapDrives({{'D', "d"}, {'C', "c"}, {'F', "f"}});
    MakeFile("c/in-c.txt");
    RunDialog([&](CMainDlg& dlg) {
        char szDrives[MAX_PATH] = {};
        ASSERT_GT(GetLogicalDriveStrings(MAX_PATH, szDrives), 0u);
        std::vector<std::string> expected;
        for (const char* p = szDrives; *p; p += strlen(p) + 1)
            expected.push_back(p);
        EXPECT_EQ(expected, (std::vector<std::string>{"C:\\", "D:\\", "F:\\"}));
        EXPECT_EQ(SelectorItems(dlg), expected);
        EXPECT_EQ(dlg.m_nDriveCount, 3);
        EXPECT_EQ(dlg.m_comboDrive.GetCurSel(), 0);
        EXPECT_EQ(SelectorText(dlg), "C:\\");
        EXPECT_STREQ(g_szCurrentDir, "C:\\");
        EXPECT_EQ(Names(dlg), std::vector<std::string>{"in-c.txt"});
        EXPECT_EQ(g_pMainDlg, &dlg);
        // Each drive item shows the drive icon.
        for (int i = 0; i < 3; i++) {
            COMBOBOXEXITEM item = {};
            item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
            item.iItem = i;
            ASSERT_TRUE(dlg.m_comboDrive.GetItem(&item));
            EXPECT_EQ(item.iImage, SYSIMAGE_DRIVE);
            EXPECT_GE(item.iSelectedImage, 0);
        }
        EXPECT_TRUE(BoxTexts().empty());
    });
}

// Without a "C:\" item nothing is selected, the selector shows nothing, and the first listing
// runs in the directory that was current at start.
TEST_F(DriveSelectorTest, NoDriveCLeavesTheSelectorEmptyAndListsTheStartDirectory) {
    MapDrives({{'D', "d"}, {'E', "e"}});
    MakeFile("d/in-d.txt");
    ASSERT_TRUE(SetCurrentDirectory("D:\\"));
    RunDialog([&](CMainDlg& dlg) {
        EXPECT_EQ(SelectorItems(dlg), (std::vector<std::string>{"D:\\", "E:\\"}));
        EXPECT_EQ(dlg.m_comboDrive.GetCurSel(), CB_ERR);
        EXPECT_EQ(SelectorText(dlg), "");
        EXPECT_STREQ(g_szCurrentDir, "");
        EXPECT_EQ(Names(dlg), std::vector<std::string>{"in-d.txt"});
        EXPECT_TRUE(BoxTexts().empty());
    });
}

TEST_F(DriveSelectorTest, ChoosingAReadyDriveListsItsRoot) {
    MapDrives({{'C', "c"}, {'D', "d"}});
    MakeFile("d/in-d.txt");
    RunDialog([&](CMainDlg& dlg) {
        ChooseDrive(dlg, 1);
        WaitForListing(dlg);
        EXPECT_TRUE(BoxTexts().empty());
        EXPECT_STREQ(g_szCurrentDir, "D:\\");
        EXPECT_EQ(SelectorText(dlg), "D:\\");
        EXPECT_EQ(Names(dlg), std::vector<std::string>{"in-d.txt"});
        char szDir[MAX_PATH];
        GetCurrentDirectory(MAX_PATH, szDir);
        EXPECT_STREQ(szDir, "D:\\");
    });
}

// The drive's folder appears while the prompt is open: the second attempt succeeds.
TEST_F(DriveSelectorTest, NotReadyDriveIsRetriedOnceAfterThePrompt) {
    MapDrives({{'C', "c"}});
    MapDrives({{'C', "c"}, {'D', "d-missing"}}, false);
    m_pResponder->SetHandler([&](const orlemo::ui::Prompt& prompt) {
        if (prompt.text == kInsertDisk)
            MakeFile("d-missing/disk.txt");
        return orlemo::ui::Answer{IDOK, {}};
    });
    RunDialog([&](CMainDlg& dlg) {
        ChooseDrive(dlg, 1);
        WaitForListing(dlg);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kInsertDisk});
        EXPECT_STREQ(g_szCurrentDir, "D:\\");
        EXPECT_EQ(SelectorText(dlg), "D:\\");
        EXPECT_EQ(Names(dlg), std::vector<std::string>{"disk.txt"});
    });
}

// Both attempts fail while the current folder is a drive root: that drive's item is selected
// again, and the folder, the current directory and the list stay.
TEST_F(DriveSelectorTest, TwoFailuresSelectThePreviousRootAgain) {
    MakeFile("c/in-c.txt");
    MapDrives({{'C', "c"}, {'D', "d-missing"}}, false);
    RunDialog([&](CMainDlg& dlg) {
        ChooseDrive(dlg, 1);
        WaitForListing(dlg);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kInsertDisk});
        EXPECT_EQ(dlg.m_comboDrive.GetCurSel(), 0);
        EXPECT_EQ(SelectorText(dlg), "C:\\");
        EXPECT_STREQ(g_szCurrentDir, "C:\\");
        char szDir[MAX_PATH];
        GetCurrentDirectory(MAX_PATH, szDir);
        EXPECT_STREQ(szDir, "C:\\");
        EXPECT_EQ(Names(dlg), std::vector<std::string>{"in-c.txt"});
    });
}

// Both attempts fail while the current folder is one whose item the drop-down removed: its
// path comes back as the selector's text, with no item selected.
TEST_F(DriveSelectorTest, TwoFailuresPutThePreviousFolderBackAsText) {
    MakeFile("c/sub/in-sub.txt");
    MapDrives({{'C', "c"}, {'D', "d-missing"}}, false);
    RunDialog([&](CMainDlg& dlg) {
        // Enter C:\sub as a double-click does: a selected folder item, then the listing.
        ASSERT_TRUE(SetCurrentDirectory("C:\\sub"));
        int nIcon = 0, nOpen = 0;
        dlg.GetIconIndex("C:\\sub", &nIcon, &nOpen);
        int nItem = dlg.AddSelectorItem("C:\\sub", nIcon, nOpen);
        EXPECT_EQ(nItem, 2);
        dlg.m_comboDrive.SetCurSel(nItem);
        ListFolder(dlg, "C:\\sub");

        DropDown(dlg);
        EXPECT_EQ(SelectorItems(dlg), (std::vector<std::string>{"C:\\", "D:\\"}));
        ChooseDrive(dlg, 1);
        WaitForListing(dlg);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{kInsertDisk});
        EXPECT_EQ(dlg.m_comboDrive.GetCurSel(), CB_ERR);
        EXPECT_EQ(SelectorText(dlg), "C:\\sub");
        EXPECT_STREQ(g_szCurrentDir, "C:\\sub");
        EXPECT_EQ(Names(dlg), (std::vector<std::string>{"..", "in-sub.txt"}));
    });
}

TEST_F(DriveSelectorTest, AddedItemsGoLastAndTheDropDownTrimsThem) {
    MapDrives({{'C', "c"}, {'D', "d"}, {'E', "e"}});
    MakeDir("c/one");
    MakeDir("c/two");
    MakeDir("c/three");
    RunDialog([&](CMainDlg& dlg) {
        EXPECT_EQ(dlg.AddSelectorItem("C:\\one", 1, 2), 3);
        EXPECT_EQ(dlg.AddSelectorItem("C:\\two", 1, 2), 4);
        EXPECT_EQ(dlg.m_comboDrive.GetCount(), 5);
        EXPECT_EQ(dlg.AddSelectorItem("C:\\three", 1, 2), 5);
        COMBOBOXEXITEM item = {};
        item.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = 5;
        ASSERT_TRUE(dlg.m_comboDrive.GetItem(&item));
        EXPECT_EQ(item.iImage, 1);
        EXPECT_EQ(item.iSelectedImage, 2);
        dlg.m_comboDrive.SetCurSel(5);

        DropDown(dlg);
        EXPECT_EQ(SelectorItems(dlg), (std::vector<std::string>{"C:\\", "D:\\", "E:\\"}));
        EXPECT_EQ(dlg.m_nDriveCount, 3);
        // Opening it again with only the drives changes nothing.
        DropDown(dlg);
        EXPECT_EQ(dlg.m_comboDrive.GetCount(), 3);
    });
}

TEST_F(DriveSelectorTest, SelectorTextLongerThanThePathBufferIsRefused) {
    MapDrives({{'C', "c"}});
    RunDialog([&](CMainDlg& dlg) {
        std::string fits = "C:\\" + std::string(256, 'a'); // 259 bytes
        dlg.m_comboDrive.SetWindowText(fits.c_str());
        EXPECT_TRUE(dlg.ReadSelectorText());
        EXPECT_EQ(std::string(g_szCurrentDir), fits);
        EXPECT_TRUE(BoxTexts().empty());

        std::string tooLong = fits + "b"; // 260 bytes
        dlg.m_comboDrive.SetWindowText(tooLong.c_str());
        EXPECT_FALSE(dlg.ReadSelectorText());
        EXPECT_EQ(std::string(g_szCurrentDir), fits);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"路径太长!"});
    });
}

} // namespace
