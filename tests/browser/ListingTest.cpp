// Restarting the listing: many restarts in a row, from the UI thread and from other threads,
// during the listing of a large folder; and the dialog's end in the middle of a listing.

#include "tests/browser/BrowserFixture.h"

#include "browser/FileListEntry.h"
#include "platform/shell/Shell.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/QtWindow.h"

#include <QEvent>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

using namespace browsertest;

namespace {

// Enough rows for restarts and closes to come while the rows stream in (the changes below wait
// for up to 200 rows), few enough that the tests' listings end within a minute on a busy
// machine of two cores, where each row, a hand-over between two threads, may wait tens of
// milliseconds for a core.
const int kBigEntries = 1000;
const std::string kEntriesVanished = "部分文件在列出时已不存在";

// The folders every test here lists: C:\big (1,000 files), C:\alpha and C:\beta (a few files
// and a folder each), made once for the whole suite.
class ListingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDrives = std::make_unique<orlemo::test::TempDrives>("listing");
        ASSERT_TRUE(s_pDrives->IsValid());
        s_root = s_pDrives->Root();
        fs::create_directories(s_root / "big");
        char name[32];
        for (int i = 0; i < kBigEntries; i++) {
            snprintf(name, sizeof(name), "f%05d.txt", i);
            int fd = open((s_root / "big" / name).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        for (const char* folder : {"alpha", "beta"}) {
            fs::create_directories(s_root / folder / (std::string(folder) + "_dir"));
            for (int i = 0; i < 3; i++) {
                snprintf(name, sizeof(name), "%s_%d.txt", folder, i);
                close(open((s_root / folder / name).c_str(), O_CREAT | O_WRONLY, 0644));
            }
        }
    }
    static void TearDownTestSuite() { s_pDrives.reset(); }

    // C: holds the three folders; D:, E: and F: are big, alpha and beta as drive roots.
    void SetUp() override {
        s_pDrives->Map({{'C', ""}, {'D', "big"}, {'E', "alpha"}, {'F', "beta"}});
    }
    void TearDown() override { orlemo::drives::ResetToDefault(); }

    // Runs the dialog with body inside its loop once its first listing has ended.
    void RunDialog(const std::function<void(CMainDlg&)>& body) {
        CMainDlg dlg;
        RunListedDialog(dlg, body);
    }

    // The rows a complete listing of host folder s_root/dir gives, by name.
    static std::vector<std::string> ExpectedNames(const std::string& dir, bool bRoot) {
        std::vector<std::string> names;
        if (!bRoot)
            names.push_back("..");
        std::vector<std::string> folders, files;
        for (const auto& e : fs::directory_iterator(s_root / dir))
            (e.is_directory() ? folders : files).push_back(e.path().filename().string());
        std::sort(folders.rbegin(), folders.rend());
        std::sort(files.begin(), files.end());
        names.insert(names.end(), folders.begin(), folders.end());
        names.insert(names.end(), files.begin(), files.end());
        return names;
    }

    // Checks that the list holds exactly one complete listing of DOS folder pszDos, which is
    // host folder s_root/dir.
    static void ExpectExactly(CMainDlg& dlg, const std::string& dos, const std::string& dir) {
        std::vector<std::string> names = Names(dlg);
        std::set<std::string> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << "duplicate rows";
        std::vector<std::string> expected = ExpectedNames(dir, dos.size() == 3);
        ASSERT_EQ(names.size(), expected.size());
        EXPECT_TRUE(names == expected) << "rows differ from a listing of " << dos;
        EXPECT_EQ(SelectorText(dlg), dos);
        EXPECT_EQ(dlg.m_listFiles.GetItemState(0, LVIS_SELECTED), (UINT)LVIS_SELECTED);
    }
    static void ExpectExactly(CMainDlg& dlg, const std::string& dir) {
        ExpectExactly(dlg, "C:\\" + dir, dir);
    }

    // Lets the running listing deliver rows for about nMs milliseconds: the UI thread waits
    // for a thread that only sleeps, running what other threads send meanwhile. (Not a wait on
    // the listing thread itself: a restart handed over during the wait deletes its object.)
    static void LetItRun(CMainDlg& /*dlg*/, DWORD nMs) {
        orlemo::test::RunOnWorker([nMs] { usleep(nMs * 1000); }, INFINITE);
    }

    static std::unique_ptr<orlemo::test::TempDrives> s_pDrives;
    static fs::path s_root;
    orlemo::test::RecordingResponder m_responder;
};

std::unique_ptr<orlemo::test::TempDrives> ListingTest::s_pDrives;
fs::path ListingTest::s_root;

// The user changes drives over and over while the big drive is listed: before its rows come,
// after a few, and well into them. Each change runs on the UI thread, between two rows.
struct DriveChanger {
    CMainDlg* pDlg;
    std::vector<int> rowsAtChange; // rows in the list when each change of the big drive came
};

void ChangeDrives(DriveChanger& changer) {
    CMainDlg* pDlg = changer.pDlg;
    // Items: C:\ 0, D:\ (big) 1, E:\ (alpha) 2, F:\ (beta) 3.
    const int drives[] = {1, 2, 1, 3, 1};
    const int thresholds[] = {0, 20, 200};
    int current = 0;
    for (int round = 0; round < 21; round++) {
        if (current == 1) {
            int threshold = thresholds[round % 3];
            while (pDlg->m_listFiles.GetItemCount() < threshold)
                usleep(200);
            changer.rowsAtChange.push_back(pDlg->m_listFiles.GetItemCount());
        }
        current = drives[round % 5];
        pDlg->m_comboDrive.SetCurSel(current);
        pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_DRIVE_COMBO, CBN_SELCHANGE),
                          (LPARAM)pDlg->m_comboDrive.GetSafeHwnd());
    }
}

TEST_F(ListingTest, ManyRestartsOnTheUiThreadEndWithTheLastFolderOnly) {
    RunDialog([&](CMainDlg& dlg) {
        DriveChanger changer{&dlg, {}};
        ASSERT_TRUE(orlemo::test::RunOnWorker([&changer] { ChangeDrives(changer); }, INFINITE));
        WaitForListing(dlg);
        // The last change chose D:\, the big folder.
        ExpectExactly(dlg, "D:\\", "big");
        // Some changes came while the big folder's rows were streaming in.
        int nMidStream = 0;
        for (int rows : changer.rowsAtChange)
            nMidStream += rows > 0 && rows < kBigEntries;
        EXPECT_GT(nMidStream, 0);

        ListFolder(dlg, "C:\\alpha");
        ExpectExactly(dlg, "alpha");
        EXPECT_EQ(m_responder.Count(), 0u);
    });
}

// Restarts asked for on other threads are handed to the UI thread, which meanwhile waits for
// the restarting threads (running what they send). The last value written to g_szCurrentDir
// is what the last listing lists.
TEST_F(ListingTest, RestartsFromOtherThreadsAndTheUiThreadInterleave) {
    RunDialog([&](CMainDlg& dlg) {
        struct Worker {
            const char* folder;
            int nRounds;
        };
        static Worker workers[] = {{"C:\\big", 12}, {"C:\\alpha", 25}, {"C:\\beta", 25}};
        std::vector<std::unique_ptr<orlemo::test::Worker>> threads;
        for (Worker& w : workers) {
            threads.push_back(std::make_unique<orlemo::test::Worker>([pw = &w] {
                for (int i = 0; i < pw->nRounds; i++) {
                    StorePathBuffer(g_szCurrentDir, pw->folder);
                    g_pMainDlg->RestartListing();
                    usleep(2000 * (i % 4));
                }
            }));
        }
        // The UI thread restarts too, in between.
        for (int i = 0; i < 10; i++) {
            StorePathBuffer(g_szCurrentDir, "C:\\big");
            dlg.RestartListing();
            LetItRun(dlg, 10);
        }
        for (const auto& pThread : threads)
            ASSERT_TRUE(pThread->Wait());
        WaitForListing(dlg);
        std::string last = (LPCTSTR)LoadPathBuffer(g_szCurrentDir);
        ASSERT_EQ(last.compare(0, 3, "C:\\"), 0);
        ExpectExactly(dlg, last.substr(3));
    });
}

// Closing in the middle of the big folder's listing, by each of the dialog's ends: the dialog
// ends, and the listing thread is stopped and awaited before DoModal returns.

// The main dialog, noting the state of the list and of the listing thread when the close
// arrives, before any handler has run; then it lets go of the listing (see RowHold).
class CWatchedDlg : public CMainDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        bool bClose =
            message == WM_CLOSE ||
            (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL));
        if (bClose && !m_bClosing) {
            m_bClosing = true;
            m_nRowsAtClose = m_listFiles.GetItemCount();
            m_bListingRanAtClose =
                m_pListThread != nullptr && !orlemo::IsSignalled(m_pListThread->m_hThread);
            m_closed = std::chrono::steady_clock::now();
            if (m_onClose)
                m_onClose();
        }
        return CMainDlg::WindowProc(message, wParam, lParam);
    }
    bool m_bClosing = false;
    int m_nRowsAtClose = -1;
    bool m_bListingRanAtClose = false;
    std::chrono::steady_clock::time_point m_closed;
    std::function<void()> m_onClose;
};

// Holds the listing thread before it sends dialog m_hDlg its nHeldRow-th row after Arm, until
// Release (at most a minute): the close then comes mid-listing however fast the rest of the
// listing would run.
class RowHold : public orlemo::ui::MessageWatcher {
public:
    static const int nHeldRow = 150;
    RowHold() { orlemo::ui::SetMessageWatcher(this); }
    ~RowHold() override { orlemo::ui::SetMessageWatcher(nullptr); }
    void Arm() { m_nRows = 0; }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    void OnMessage(HWND hWnd, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) override {
        if (message != WM_LIST_ITEM || hWnd != m_hDlg.load() || ++m_nRows != nHeldRow)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_bReleased; });
    }
    std::atomic<HWND> m_hDlg{nullptr}; // the dialog whose rows count

private:
    std::atomic<int> m_nRows{-1000000}; // rows counted only once armed
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bReleased = false;
};

// Watches the list from another thread, as a user watches the screen, and sends the close once
// the rows stream in; the dialog's loop meanwhile runs as it does for a user. (Sent rather than
// posted: the window layer may hold posted messages back until a stream of sent rows pauses.)
struct CloseWatch {
    CMainDlg* pDlg;
    UINT message;
    WPARAM wParam;
};

void WatchAndClose(const CloseWatch& w) {
    HWND hWnd = w.pDlg->GetSafeHwnd();
    while (IsWindow(hWnd) && w.pDlg->m_listFiles.GetItemCount() < 100)
        usleep(500);
    SendMessage(hWnd, w.message, w.wParam, 0);
}

TEST_F(ListingTest, ClosingMidListingStopsAndAwaitsTheThread) {
    const struct {
        const char* way;
        UINT message;
        WPARAM wParam;
    } ways[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"IDCANCEL", WM_COMMAND, IDCANCEL},
        {"IDOK", WM_COMMAND, IDOK},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        int nThreadObjects = orlemo::LiveThreadObjects();
        CWatchedDlg dlg;
        CloseWatch watch{&dlg, way.message, way.wParam};
        RowHold hold;
        dlg.m_onClose = [&hold] { hold.Release(); };
        std::unique_ptr<orlemo::test::Worker> pWatcher;
        RunSoon([&] {
            WaitForListing(dlg);
            StorePathBuffer(g_szCurrentDir, "C:\\big");
            hold.m_hDlg = dlg.GetSafeHwnd();
            hold.Arm();
            dlg.RestartListing();
            pWatcher = std::make_unique<orlemo::test::Worker>([&watch] { WatchAndClose(watch); });
        });
        INT_PTR nResult = dlg.DoModal();
        auto returned = std::chrono::steady_clock::now();
        ASSERT_NE(pWatcher, nullptr);
        pWatcher->Wait();
        pWatcher.reset();

        EXPECT_EQ(nResult, way.message == WM_COMMAND ? (INT_PTR)way.wParam : (INT_PTR)IDCANCEL);
        ASSERT_TRUE(dlg.m_bClosing);
        EXPECT_TRUE(dlg.m_bListingRanAtClose) << "the listing ended before the close";
        EXPECT_LT(dlg.m_nRowsAtClose, kBigEntries);
        EXPECT_EQ(dlg.m_pListThread, nullptr);
        EXPECT_EQ(orlemo::LiveThreadObjects(), nThreadObjects);
        printf("[          ] %s: closed after %d rows; DoModal returned %.3f s later\n", way.way,
               dlg.m_nRowsAtClose, std::chrono::duration<double>(returned - dlg.m_closed).count());
        // A restart after the end (a command that finishes late) starts nothing.
        StorePathBuffer(g_szCurrentDir, "C:\\alpha");
        EXPECT_FALSE(dlg.RestartListing());
        EXPECT_EQ(dlg.m_pListThread, nullptr);
    }
}

// The main dialog with a hook that runs on the UI thread just before a listed row named
// m_strAt is inserted, while the listing thread waits for that row's handler: the moment a
// user's action (a save dialog confirmed, a folder removed elsewhere) lands mid-listing.
class CHookedDlg : public CMainDlg {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LIST_ITEM && m_hook &&
            m_strAt == reinterpret_cast<const FileListEntry*>(wParam)->szName) {
            auto hook = std::move(m_hook);
            m_hook = nullptr;
            hook();
        }
        if (message == WM_LIST_END)
            ++m_nListEnds;
        return CMainDlg::WindowProc(message, wParam, lParam);
    }
    std::string m_strAt;
    std::function<void()> m_hook;
    int m_nListEnds = 0; // WM_LIST_END messages so far
};

// A restart asked for while the listing's own message is open (a file vanished after the
// folder was read), that is inside the handler the listing thread is waiting for: it cannot
// wait for that thread there, so it stops it and restarts once the handler returned.
TEST_F(ListingTest, RestartInsideTheListingsMessageRunsAfterIt) {
    fs::path vanishing = s_root / "big" / "zzz_vanishing.txt";
    close(open(vanishing.c_str(), O_CREAT | O_WRONLY, 0644));
    BOOL bRestarted = FALSE;
    CHookedDlg dialog;
    RunListedDialog<CHookedDlg>(dialog, [&](CHookedDlg& dlg) {
        m_responder.SetHandler([&](const orlemo::ui::Prompt& prompt) {
            if (prompt.text == kEntriesVanished) {
                StorePathBuffer(g_szCurrentDir, "C:\\alpha");
                bRestarted = dlg.RestartListing();
            }
            return orlemo::ui::Answer{IDOK, {}};
        });
        // The folder has been read once its first row comes: the last file goes while the
        // listing thread waits for that row, before the listing comes to it.
        dlg.m_strAt = "f00000.txt";
        dlg.m_hook = [&] { fs::remove(vanishing); };
        ListFolder(dlg, "C:\\big");
        EXPECT_TRUE(bRestarted) << "prompts " << m_responder.Count();
        // The restart ran with the posted messages, once the message had returned: the listing
        // of C:\alpha.
        WaitForListing(dlg);
        ExpectExactly(dlg, "alpha");
        std::vector<orlemo::ui::Prompt> boxes = m_responder.Prompts();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, kEntriesVanished);
    });
    fs::remove(vanishing);
}

// Records the row names the file list showed each time its viewport painted rows while the
// dialog's listing had not ended yet.
class EarlyPaints : public QObject {
public:
    explicit EarlyPaints(CHookedDlg& dlg)
        : m_dlg(dlg), m_pView(qobject_cast<QTreeView*>(dlg.m_listFiles.GetSafeHwnd()->Widget())),
          m_nEndsAtStart(dlg.m_nListEnds) {
        m_pView->viewport()->installEventFilter(this);
    }
    ~EarlyPaints() override { m_pView->viewport()->removeEventFilter(this); }
    std::vector<std::vector<std::string>> m_paints;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        QAbstractItemModel* pModel = m_pView->model();
        if (event->type() == QEvent::Paint && m_dlg.m_nListEnds == m_nEndsAtStart &&
            pModel->rowCount() > 0) {
            std::vector<std::string> names;
            for (int i = 0; i < pModel->rowCount(); i++)
                names.push_back(pModel->index(i, 0).data().toString().toStdString());
            m_paints.push_back(names);
        }
        return false;
    }

private:
    CHookedDlg& m_dlg;
    QTreeView* m_pView;
    int m_nEndsAtStart;
};

class ListingHookTest : public BrowserTest {
protected:
    // Runs a hooked dialog; body runs once the first listing (of C:\) has ended.
    void RunHooked(const std::function<void(CHookedDlg&)>& body) {
        CHookedDlg dlg;
        RunListedDialog(dlg, body);
    }
};

// Entries that are gone before the listing comes to them have no row, and the whole listing
// says so once, whatever went: one file, files and a folder, or the listed folder itself.
// By the time row b.txt is handled the listing has already examined c.txt, the next entry.
TEST_F(ListingHookTest, EntriesGoneMidListingAreLeftOutWithOneMessage) {
    const struct {
        const char* name;
        std::vector<std::string> removed; // at row b.txt; "*" is the listed folder itself
        std::vector<std::string> rows;
        std::vector<std::string> boxes;
    } cases[] = {
        {"nothing gone", {}, {"..", "f_dir", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}, {}},
        {"a file ahead",
         {"e.txt"},
         {"..", "f_dir", "a.txt", "b.txt", "c.txt", "d.txt"},
         {kEntriesVanished}},
        {"files and a folder ahead",
         {"d.txt", "e.txt", "f_dir"},
         {"..", "a.txt", "b.txt", "c.txt"},
         {kEntriesVanished}},
        {"the listed folder", {"*"}, {"..", "a.txt", "b.txt", "c.txt"}, {kEntriesVanished}},
        {"a row already shown",
         {"a.txt"},
         {"..", "f_dir", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapDrives({{'C', "c"}});
        std::error_code ec;
        fs::remove_all(m_root / "c" / "data", ec);
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
            MakeFile(std::string("c/data/") + name, 5);
        MakeDir("c/data/f_dir/inner");
        m_pResponder = std::make_unique<orlemo::test::RecordingResponder>();
        RunHooked([&](CHookedDlg& dlg) {
            dlg.m_strAt = "b.txt";
            dlg.m_hook = [&] {
                for (const std::string& name : c.removed)
                    fs::remove_all(name == "*" ? m_root / "c" / "data"
                                               : m_root / "c" / "data" / name);
            };
            ListFolder(dlg, "C:\\data");
            EXPECT_EQ(Names(dlg), c.rows);
            EXPECT_EQ(BoxTexts(), c.boxes);
            EXPECT_EQ(dlg.m_listFiles.GetItemState(0, LVIS_SELECTED), (UINT)LVIS_SELECTED);
        });
    }
}

// A hidden entry that vanishes during a listing (a command's temporary file beside its target)
// would have had no row: the listing says nothing of it.
TEST_F(ListingHookTest, AHiddenEntryThatVanishesIsNoLossToTellOf) {
    const struct {
        const char* name;
        const char* removed; // at row -a.txt, when the listing has examined .h1 and not .h2
        std::vector<std::string> rows;
        std::vector<std::string> boxes;
    } cases[] = {
        {"a hidden file", ".h2", {"..", "-a.txt", "z.txt"}, {}},
        {"a file that had a row to come", "z.txt", {"..", "-a.txt"}, {kEntriesVanished}},
    };
    MapDrives({{'C', "c"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"-a.txt", ".h1", ".h2", "z.txt"})
            MakeFile(std::string("c/data/") + name);
        m_pResponder = std::make_unique<orlemo::test::RecordingResponder>();
        RunHooked([&](CHookedDlg& dlg) {
            dlg.m_strAt = "-a.txt";
            dlg.m_hook = [&] { fs::remove(m_root / "c" / "data" / c.removed); };
            ListFolder(dlg, "C:\\data");
            EXPECT_EQ(Names(dlg), c.rows);
            EXPECT_EQ(BoxTexts(), c.boxes);
        });
    }
}

// A save dialog moves the current directory while a listing runs: the rows that follow still
// get the icons of their own kind, and no lookup fails, whether the dialog is confirmed on the
// UI thread or from a worker, as a command does it. In C:\other "x" is a folder, and "sub" and
// "y.dat" do not exist.
TEST_F(ListingHookTest, IconsDoNotDependOnTheCurrentDirectory) {
    // Confirms a save dialog (the responder answers C:\other\out.zg).
    const auto confirmSaveDialog = [] {
        CFileDialog dialog(FALSE, "zg", "out.zg");
        EXPECT_EQ(dialog.DoModal(), IDOK);
    };
    const struct {
        const char* name;
        std::function<void()> moveCurrentDirectory;
    } cases[] = {
        {"SetCurrentDirectory", [] { ASSERT_TRUE(SetCurrentDirectory("C:\\other")); }},
        {"a save dialog on the UI thread", confirmSaveDialog},
        {"a save dialog from a worker",
         [&] {
             orlemo::test::Worker worker(confirmSaveDialog);
             EXPECT_TRUE(worker.Wait());
         }},
    };
    MapDrives({{'C', "c"}});
    MakeFile("c/data/a.txt");
    MakeDir("c/data/sub");
    MakeFile("c/data/x");
    MakeFile("c/data/y.dat");
    MakeDir("c/other/x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pResponder = std::make_unique<orlemo::test::RecordingResponder>();
        m_pResponder->QueueAnswer(IDOK, "C:\\other\\out.zg");
        RunHooked([&](CHookedDlg& dlg) {
            dlg.m_strAt = "a.txt";
            dlg.m_hook = [&] {
                c.moveCurrentDirectory();
                char szDir[MAX_PATH] = "";
                GetCurrentDirectory(MAX_PATH, szDir);
                EXPECT_STREQ(szDir, "C:\\other");
            };
            ListFolder(dlg, "C:\\data");
            std::vector<std::pair<std::string, int>> images;
            for (const Row& row : Rows(dlg))
                images.push_back({row.name, row.image});
            const std::vector<std::pair<std::string, int>> expected = {{"..", SYSIMAGE_FOLDER},
                                                                       {"sub", SYSIMAGE_FOLDER},
                                                                       {"a.txt", SYSIMAGE_FILE},
                                                                       {"x", SYSIMAGE_FILE},
                                                                       {"y.dat", SYSIMAGE_FILE}};
            EXPECT_EQ(images, expected);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
            // The listing's folder is what the selector shows, not where the dialog went.
            EXPECT_EQ(SelectorText(dlg), "C:\\data");
        });
    }
}

// The clock the listings of the next test are timed by: it stands still unless a case moves it,
// so a listing is quick or slow by the case's say, whatever the machine's speed.
std::chrono::steady_clock::time_point g_listingNow{};
std::chrono::steady_clock::time_point ListingNow() {
    return g_listingNow;
}
struct ListingClockGuard {
    ListingClockGuard() { orlemo::browser::SetListingClock(&ListingNow); }
    ~ListingClockGuard() { orlemo::browser::SetListingClock(nullptr); }
};

// A listing still running a while after its restart shows the rows it has so far, once, before
// it ends; one that ends at once paints only at its end, and so does one that pauses for less
// than the wait for a screen of rows. Then the list holds the whole listing.
TEST_F(ListingHookTest, ALongListingShowsItsFirstRowsBeforeItEnds) {
    const struct {
        const char* name;
        int nPauseMs; // the listing's clock moves on by this much at row c.txt, before it goes in
        std::vector<std::vector<std::string>> earlyPaints;
    } cases[] = {
        {"a quick listing", 0, {}},
        {"a pause shorter than the wait for a screen", 60, {}},
        {"a slow row", 150, {{"a.txt", "b.txt", "c.txt"}}},
    };
    MapDrives({{'C', "c"}});
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        MakeFile(std::string("c/data/") + name, 5);
    MakeDir("c/data/f_dir");
    ListingClockGuard clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pResponder = std::make_unique<orlemo::test::RecordingResponder>();
        RunHooked([&](CHookedDlg& dlg) {
            EarlyPaints paints(dlg);
            dlg.m_strAt = "c.txt";
            dlg.m_hook = [&] { g_listingNow += std::chrono::milliseconds(c.nPauseMs); };
            ListFolder(dlg, "C:\\data");
            EXPECT_EQ(paints.m_paints, c.earlyPaints);
            EXPECT_EQ(Names(dlg), (std::vector<std::string>{"..", "f_dir", "a.txt", "b.txt",
                                                            "c.txt", "d.txt", "e.txt"}));
            QTreeView* pView = qobject_cast<QTreeView*>(dlg.m_listFiles.GetSafeHwnd()->Widget());
            EXPECT_TRUE(pView->updatesEnabled());
            EXPECT_EQ(pView->model()->rowCount(), 7);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
        });
    }
}

} // namespace
