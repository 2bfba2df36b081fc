// The file list: its columns and styles, the rows a listing makes and their order, the parent
// row, the size texts, what is left out, the selection after a listing, and the icon lookup.

#include "tests/browser/BrowserFixture.h"
#include "tests/support/ThreadLimit.h"

#include "platform/shell/Shell.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/controls/ListView.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <thread>

using namespace browsertest;

namespace {

// Adds a folder whose names alternate between folder and file in alphabetical order, so that a
// listing which merely sorted by name would show up.
class FileListTest : public BrowserTest {
protected:
    // Folder Apple, file b.txt, folder Cherry, file d.txt in host folder `folder`, dated
    // 2024-03-05.
    void MakeFruit(const std::string& folder) {
        SetDate(MakeDir(folder + "/Apple"), 2024, 3, 5);
        SetDate(MakeFile(folder + "/b.txt", 10), 2024, 3, 5);
        SetDate(MakeDir(folder + "/Cherry"), 2024, 3, 5);
        SetDate(MakeFile(folder + "/d.txt", 3000), 2024, 3, 5);
    }
};

// Asks the Qt widget behind the list control whether drawing is on; a widget of another class
// counts as not redrawing.
bool Redrawing(CMainDlg& dlg) {
    auto* pView = dynamic_cast<orlemo::ui::ListView*>(dlg.m_listFiles.GetSafeHwnd()->Widget());
    return pView != nullptr && pView->Redraw();
}

TEST_F(FileListTest, FolderListsParentRowThenFoldersReversedThenFiles) {
    MapDrives({{'C', "c"}});
    MakeFruit("c/sub");
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\sub");
        std::vector<Row> rows = Rows(dlg);
        ASSERT_EQ(rows.size(), 5u);
        // The data value is 1 for a folder or the parent row and 0 for a file. 3000 bytes are 2.9
        // KB, cut to 2KB.
        const struct {
            const char* name;
            const char* size;
            LPARAM data;
        } expected[] = {{"..", "", 1},
                        {"Cherry", "", 1},
                        {"Apple", "", 1},
                        {"b.txt", "10Bytes", 0},
                        {"d.txt", "2KB", 0}};
        for (size_t i = 0; i < rows.size(); i++) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(rows[i].name, expected[i].name);
            EXPECT_EQ(rows[i].size, expected[i].size);
            EXPECT_EQ(rows[i].data, expected[i].data);
            EXPECT_EQ(rows[i].date, i == 0 ? "" : "03/05/24");
        }
        EXPECT_EQ(rows[1].image, SYSIMAGE_FOLDER);
        EXPECT_EQ(rows[2].image, SYSIMAGE_FOLDER);
        EXPECT_EQ(SelectorText(dlg), "C:\\sub");
        EXPECT_TRUE(Redrawing(dlg));
    });
}

TEST_F(FileListTest, RootHasNoParentRow) {
    MapDrives({{'C', "c"}, {'D', "d"}});
    MakeFruit("d");
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "D:\\");
        EXPECT_EQ(Names(dlg), (std::vector<std::string>{"Cherry", "Apple", "b.txt", "d.txt"}));
        EXPECT_EQ(SelectorText(dlg), "D:\\");
    });
}

// A listing of another folder whose thread cannot start (a limit on threads) leaves no row of
// the folder shown before under the new folder's name, says so once, and F5 later lists the
// folder; the listed folder's own relisting keeps its rows.
TEST_F(FileListTest, AListingWhoseThreadCannotStartLeavesNoRowAndSaysSo) {
    MapDrives({{'C', "c"}});
    MakeFruit("c/sub");
    MakeFile("c/other/e.txt", 1);
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\sub");
        ASSERT_FALSE(Rows(dlg).empty());
        ASSERT_TRUE(StorePathBuffer(g_szCurrentDir, "C:\\other"));
        {
            orlemo::test::ThreadLimit limit(0);
            EXPECT_FALSE(dlg.RestartListing());
        }
        EXPECT_TRUE(Rows(dlg).empty()) << "a row of C:\\sub stayed under C:\\other";
        EXPECT_TRUE(Redrawing(dlg));
        EXPECT_TRUE(BoxTexts().empty()) << "the box waits until the restart has returned";
        RunPostedMessages();
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"无法列出文件夹,请稍后按F5重试: C:\\other"}));
        ListFolder(dlg, "C:\\other");
        EXPECT_EQ(Names(dlg), (std::vector<std::string>{"..", "e.txt"}));
        // The folder listed again (F5, a job's end) keeps its rows as they were, unannounced.
        {
            orlemo::test::ThreadLimit limit(0);
            EXPECT_FALSE(dlg.RestartListing());
        }
        RunPostedMessages();
        EXPECT_EQ(Names(dlg), (std::vector<std::string>{"..", "e.txt"}));
        EXPECT_EQ(BoxTexts().size(), 1u);
    });
}

TEST_F(FileListTest, ParentRowIsAFolderWithImageOneAndNoDateOrSize) {
    MapDrives({{'C', "c"}});
    MakeDir("c/empty");
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\empty");
        std::vector<Row> rows = Rows(dlg);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, "..");
        EXPECT_EQ(rows[0].data, 1);
        EXPECT_EQ(rows[0].image, 1);
        EXPECT_EQ(rows[0].date, "");
        EXPECT_EQ(rows[0].size, "");
        // The flag does not tell whether the list has a parent row: it is FALSE once the listing
        // has ended, though ".." is shown.
        EXPECT_EQ(dlg.m_bParentRow, FALSE);
    });
}

TEST_F(FileListTest, SizeTexts) {
    // Up to and including 1024 the text counts bytes; above that it is the size divided by 1024
    // and rounded down, so 2047 gives 1KB and 3000000000 gives 2929687KB. The low 32 bits of
    // 5120000000 are 825032704, which would read 805696KB.
    const struct {
        const char* name;
        unsigned long long size;
        const char* text;
    } cases[] = {
        {"a0", 0, "0Bytes"},
        {"a1024", 1024, "1024Bytes"},
        {"a1025", 1025, "1KB"},
        {"a2047", 2047, "1KB"},
        {"a2048", 2048, "2KB"},
        {"a3000000000", 3000000000ULL, "2929687KB"},
        // From 4 GiB on, the full 64-bit length counts, not its low 32 bits.
        {"a5120000000", 5120000000ULL, "5000000KB"},
    };
    MapDrives({{'C', "c"}});
    for (const auto& c : cases)
        MakeFile(std::string("c/sizes/") + c.name, c.size);
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\sizes");
        std::vector<Row> rows = Rows(dlg);
        // One row more than the cases, for "..". The rows are then found by name, so the order in
        // which the files were listed does not matter here.
        ASSERT_EQ(rows.size(), 1 + sizeof(cases) / sizeof(cases[0]));
        for (const auto& c : cases) {
            auto it = std::find_if(rows.begin(), rows.end(),
                                   [&](const Row& r) { return r.name == c.name; });
            ASSERT_NE(it, rows.end()) << c.name;
            EXPECT_EQ(it->size, c.text) << c.name;
            EXPECT_EQ(it->data, 0) << c.name;
        }
    });
}

TEST_F(FileListTest, DatesAreTheLastWriteDayInTheCLocaleForm) {
    MapDrives({{'C', "c"}});
    // In the list's order (folders first, then by name), each row's day beside the row before:
    // the same, the next, back, and days that share the month and day or the year and day only.
    struct Case {
        const char* name;
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {
        {"new", 2031, 1, 2, "01/02/31"},   {"a.txt", 2024, 3, 5, "03/05/24"},
        {"b.txt", 2024, 3, 5, "03/05/24"}, {"c.txt", 2024, 3, 6, "03/06/24"},
        {"d.txt", 2024, 3, 5, "03/05/24"}, {"e.txt", 2025, 3, 5, "03/05/25"},
        {"f.txt", 2024, 4, 5, "04/05/24"}, {"old.txt", 1999, 12, 31, "12/31/99"},
    };
    for (const Case& c : cases) {
        const std::string host = std::string("c/dated/") + c.name;
        SetDate(std::string(c.name) == "new" ? MakeDir(host) : MakeFile(host), c.year, c.month,
                c.day);
    }
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\dated");
        std::vector<Row> rows = Rows(dlg);
        ASSERT_EQ(rows.size(), std::size(cases) + 1);
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(rows[i + 1].name, cases[i].name);
            EXPECT_EQ(rows[i + 1].date, cases[i].text) << cases[i].name;
            EXPECT_EQ(rows[i + 1].date, ListDate(m_root / "c/dated" / cases[i].name))
                << cases[i].name;
        }
    });
}

TEST_F(FileListTest, HiddenEntriesAreLeftOutOthersShown) {
    MapDrives({{'C', "c"}});
    MakeFile("c/.hidden.txt", 5);
    MakeDir("c/.hiddendir");
    MakeFile("c/.hiddendir/inside.txt", 5);
    fs::path readOnly = MakeFile("c/readonly.txt", 5);
    // Without the owner's write permission the file is read-only, an attribute that must not hide
    // it; a leading dot does.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    MakeFile("c/plain.txt", 5);
    MakeDir("c/visible");
    RunDialog([&](CMainDlg& dlg) {
        ListFolder(dlg, "C:\\");
        EXPECT_EQ(Names(dlg), (std::vector<std::string>{"visible", "plain.txt", "readonly.txt"}));
    });
}

// With no rows to insert, the listing still has to clear the previous drive's row and turn drawing
// back on.
TEST_F(FileListTest, EmptyRootLeavesTheListEmptyAndRedrawing) {
    MapDrives({{'C', "c"}, {'E', "e"}});
    MakeFile("c/one.txt");
    RunDialog([&](CMainDlg& dlg) {
        EXPECT_EQ(dlg.m_listFiles.GetItemCount(), 1);
        ListFolder(dlg, "E:\\");
        EXPECT_EQ(dlg.m_listFiles.GetItemCount(), 0);
        EXPECT_TRUE(Redrawing(dlg));
        EXPECT_EQ(SelectorText(dlg), "E:\\");
    });
}

TEST_F(FileListTest, FirstRowIsSelectedAfterEachListing) {
    MapDrives({{'C', "c"}});
    MakeFruit("c/sub");
    MakeFile("c/z.txt");
    RunDialog([&](CMainDlg& dlg) {
        // Each a folder other than the one listed before (the same folder listed again keeps
        // its selected rows: ListingTest).
        for (const char* dir : {"C:\\sub", "C:\\", "C:\\sub"}) {
            SCOPED_TRACE(dir);
            ListFolder(dlg, dir);
            ASSERT_GT(dlg.m_listFiles.GetItemCount(), 0);
            EXPECT_EQ(dlg.m_listFiles.GetItemState(0, LVIS_SELECTED), (UINT)LVIS_SELECTED);
            EXPECT_EQ(dlg.m_listFiles.GetSelectedCount(), 1u);
            // The selection does not take the focus to the row.
            EXPECT_EQ(dlg.m_listFiles.GetItemState(0, LVIS_FOCUSED), 0u);
            // Select the last row, so the next listing has to select again.
            dlg.m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
            dlg.m_listFiles.SetItemState(dlg.m_listFiles.GetItemCount() - 1, LVIS_SELECTED,
                                         LVIS_SELECTED);
        }
    });
}

TEST_F(FileListTest, ColumnsAndExtendedStyles) {
    MapDrives({{'C', "c"}});
    RunDialog([&](CMainDlg& dlg) {
        const struct {
            const char* heading;
            int format;
            int width;
        } expected[] = {{"文件名", LVCFMT_LEFT, 160},
                        {"日期", LVCFMT_CENTER, 150},
                        {"文件大小", LVCFMT_CENTER, 140}};
        for (int i = 0; i < 3; i++) {
            char szText[64] = {};
            LVCOLUMN column = {};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            // The buffer and its length go in with the request; GetColumn copies the heading into
            // it.
            column.pszText = szText;
            column.cchTextMax = sizeof(szText);
            ASSERT_TRUE(dlg.m_listFiles.GetColumn(i, &column));
            EXPECT_STREQ(szText, expected[i].heading);
            // Only the justification bits count here; fmt can carry other flags.
            EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, expected[i].format);
            EXPECT_EQ(column.cx, expected[i].width);
            EXPECT_EQ(dlg.m_listFiles.GetColumnWidth(i), expected[i].width);
        }
        LVCOLUMN column = {};
        column.mask = LVCF_FMT;
        // Fails because there is no fourth column, which proves that the list has just three.
        EXPECT_FALSE(dlg.m_listFiles.GetColumn(3, &column));
        EXPECT_EQ(dlg.m_listFiles.GetExtendedStyle(),
                  (DWORD)(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT));
    });
}

// Both controls borrow the shell's image list. If either destroyed it on closing, later icon
// lookups in the process would be left without images.
TEST_F(FileListTest, ListAndSelectorShareTheSystemImageList) {
    MapDrives({{'C', "c"}});
    RunDialog([&](CMainDlg& dlg) {
        SHFILEINFO sfi = {};
        HIMAGELIST hSystem = (HIMAGELIST)SHGetFileInfo("C:\\", 0, &sfi, sizeof(sfi),
                                                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
        ASSERT_NE(hSystem, nullptr);
        EXPECT_EQ(dlg.m_listFiles.GetImageList(LVSIL_SMALL), hSystem);
        EXPECT_EQ(dlg.m_comboDrive.GetImageList(), hSystem);
    });
    // The dialog is gone, and the system image list with it was not destroyed.
    SHFILEINFO sfi = {};
    HIMAGELIST hSystem = (HIMAGELIST)SHGetFileInfo("C:\\", 0, &sfi, sizeof(sfi),
                                                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    EXPECT_GT(ImageList_GetImageCount(hSystem), 3);
}

TEST_F(FileListTest, GetIconIndexOnRootsFoldersAndFiles) {
    MapDrives({{'C', "c"}});
    MakeDir("c/Apple");
    MakeFile("c/b.txt");
    RunDialog([&](CMainDlg& dlg) {
        // The bare names among the cases are looked up in the current directory, so it has to be
        // the folder that holds Apple and b.txt.
        ASSERT_TRUE(SetCurrentDirectory("C:\\"));
        const struct {
            const char* path;
            int icon;
            // -1 stands for an open icon whose number is not fixed: the test then asks only that
            // some index was written.
            int openIcon;
        } cases[] = {
            {"C:\\", SYSIMAGE_DRIVE, -1},                    // the root keeps its one backslash
            {"Apple", SYSIMAGE_FOLDER, SYSIMAGE_OPENFOLDER}, // a bare name gets one
            {"Apple\\", SYSIMAGE_FOLDER, SYSIMAGE_OPENFOLDER},
            {"C:\\Apple", SYSIMAGE_FOLDER, SYSIMAGE_OPENFOLDER},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path);
            // -7 is no image index, so an output that still holds it was not written.
            int nIcon = -7, nOpen = -7;
            dlg.GetIconIndex(c.path, &nIcon, &nOpen);
            EXPECT_EQ(nIcon, c.icon);
            if (c.openIcon >= 0)
                EXPECT_EQ(nOpen, c.openIcon);
            else
                EXPECT_GE(nOpen, 0);
        }
        int nIcon = -7;
        dlg.GetIconIndex("b.txt", &nIcon);
        EXPECT_GE(nIcon, 0);
        EXPECT_NE(nIcon, SYSIMAGE_FOLDER);
        EXPECT_TRUE(BoxTexts().empty());
    });
}

// GetIconIndex asks the disk and says "111" for a name that is gone; a row's icon comes from
// the kind the listing found, so a row whose entry is gone by then still gets its icon and
// nothing is shown.
TEST_F(FileListTest, VanishedNameShows111ButItsRowShowsNothing) {
    MapDrives({{'C', "c"}});
    RunDialog([&](CMainDlg& dlg) {
        ASSERT_TRUE(SetCurrentDirectory("C:\\"));
        int nIcon = -7, nOpen = -7;
        dlg.GetIconIndex("gone.txt", &nIcon, &nOpen);
        EXPECT_EQ(nIcon, -7);
        EXPECT_EQ(nOpen, -7);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"111"});
        std::vector<orlemo::ui::Prompt> boxes =
            m_pResponder->Prompts(orlemo::ui::Prompt::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, std::vector<int>{IDOK});

        // The row is inserted with the file icon, silently.
        FileListEntry entry = {};
        strcpy(entry.szName, "gone.txt");
        strcpy(entry.szDate, "01/01/20");
        strcpy(entry.szSize, "1Bytes");
        int nBefore = dlg.m_listFiles.GetItemCount();
        // SendMessage returns after the row is in, so the entry can live on this stack frame.
        dlg.SendMessage(WM_LIST_ITEM, (WPARAM)&entry, 2);
        std::vector<Row> rows = Rows(dlg);
        ASSERT_EQ((int)rows.size(), nBefore + 1);
        EXPECT_EQ(rows.back().name, "gone.txt");
        EXPECT_EQ(rows.back().image, SYSIMAGE_FILE);
        EXPECT_EQ(rows.back().size, "1Bytes");
        // Still the one box from the direct lookup: inserting the row asked nothing and showed
        // nothing.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"111"});

        // A vanished folder's row goes to the top with the folder icon.
        FileListEntry folder = {};
        strcpy(folder.szName, "gone-dir");
        // The kind comes from this field alone; date and size stay empty.
        folder.bFolder = 1;
        dlg.SendMessage(WM_LIST_ITEM, (WPARAM)&folder, 2);
        rows = Rows(dlg);
        EXPECT_EQ(rows.front().name, "gone-dir");
        EXPECT_EQ(rows.front().image, SYSIMAGE_FOLDER);
        EXPECT_EQ(rows.front().data, 1);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"111"});
    });
}

// A name that comes and goes between the two lookups of one call: "111" when the first fails
// (neither output written), "222" when only the second fails (the icon written, the open icon
// not), nothing when both succeed.
TEST_F(FileListTest, NameVanishingBetweenTheLookupsShows222) {
    MapDrives({{'C', "c"}});
    fs::path here = MakeDir("c/flicker");
    fs::path away = m_root / "c/away";
    RunDialog([&](CMainDlg& dlg) {
        ASSERT_TRUE(SetCurrentDirectory("C:\\"));
        // The flipper stops and is joined however the loop below ends.
        struct Flipper {
            std::atomic<bool> bDone{false};
            std::thread thread;
            // An ASSERT below returns from the lambda at once, and destroying a std::thread that
            // is still joinable ends the process. The destructor therefore sets the flag first,
            // since without it the loop would not end and join would wait forever.
            ~Flipper() {
                bDone = true;
                thread.join();
            }
        } flipper;
        // Started after flipper is complete, so that the thread finds bDone set to false. It moves
        // the folder between two names for as long as the test runs, which leaves gaps of varying
        // timing for GetIconIndex to fall into.
        flipper.thread = std::thread([&] {
            while (!flipper.bDone.load()) {
                rename(here.c_str(), away.c_str());
                rename(away.c_str(), here.c_str());
            }
        });
        // A lookup that meets the name half gone may see it as a file: any icon counts as written.
        int nSeen111 = 0, nSeen222 = 0;
        size_t nSeen = 0;
        // Stops as soon as both messages have been seen. The bound makes a run that never meets
        // one of them end with a failed expectation rather than hang.
        for (int i = 0; i < 200000 && (nSeen111 == 0 || nSeen222 == 0); i++) {
            int nIcon = -7, nOpen = -7;
            dlg.GetIconIndex("flicker", &nIcon, &nOpen);
            std::vector<std::string> texts = BoxTexts();
            // BoxTexts returns the texts of all calls so far; dropping the nSeen already counted
            // leaves those of this call. With 5 counted and 6 returned, one text remains.
            texts.erase(texts.begin(), texts.begin() + (long)nSeen);
            nSeen += texts.size();
            if (texts.empty()) {
                ASSERT_GE(nIcon, 0);
                ASSERT_GE(nOpen, 0);
            } else if (texts == std::vector<std::string>{"111"}) {
                nSeen111++;
                ASSERT_EQ(nIcon, -7);
                ASSERT_EQ(nOpen, -7);
            } else {
                // What is left must be a single "222": a call that showed both messages would fail
                // here, as the first failure has to end the call.
                ASSERT_EQ(texts, std::vector<std::string>{"222"});
                nSeen222++;
                ASSERT_GE(nIcon, 0);
                ASSERT_EQ(nOpen, -7);
            }
        }
        EXPECT_GT(nSeen111, 0);
        EXPECT_GT(nSeen222, 0);
    });
}

} // namespace
