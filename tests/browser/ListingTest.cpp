// Restarting the listing: many restarts in a row, from the UI thread and from other threads,
// during the listing of a large folder; and the dialog's end in the middle of a listing.

#include "tests/browser/BrowserFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

using namespace browsertest;

namespace {

const int kBigEntries = 50000;

// The folders every test here lists: C:\big (50,000 files), C:\alpha and C:\beta (a few files
// and a folder each), made once for the whole suite.
class ListingTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    std::string pattern = (fs::temp_directory_path() / "orlemo-listing-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    s_root = pattern;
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
  static void TearDownTestSuite()
  {
    std::error_code ec;
    fs::remove_all(s_root, ec);
  }

  void SetUp() override
  {
    orlemo::drives::SetMap({{'C', s_root.string()}});
    orlemo::ui::SetTestResponder(&m_responder);
  }
  void TearDown() override
  {
    orlemo::ui::SetTestResponder(nullptr);
    orlemo::drives::ResetToDefault();
  }

  // Runs the dialog with body inside its loop once its first listing has ended.
  void RunDialog(const std::function<void(CMainDlg&)>& body)
  {
    CMainDlg dlg;
    RunSoon([&] {
      WaitListing(dlg);
      body(dlg);
      if (dlg.GetSafeHwnd() != nullptr)
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
  }

  // The rows a complete listing of DOS folder pszDir gives, by name.
  static std::vector<std::string> ExpectedNames(const std::string& dir)
  {
    std::vector<std::string> names;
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

  // Checks that the list holds exactly one complete listing of DOS folder "C:\<dir>".
  static void ExpectExactly(CMainDlg& dlg, const std::string& dir)
  {
    std::vector<std::string> names = Names(dlg);
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), names.size()) << "duplicate rows";
    std::vector<std::string> expected = ExpectedNames(dir);
    ASSERT_EQ(names.size(), expected.size());
    EXPECT_TRUE(names == expected) << "rows differ from a listing of " << dir;
    EXPECT_EQ(SelectorText(dlg), "C:\\" + dir);
    EXPECT_EQ(dlg.m_listFiles.GetItemState(0, LVIS_SELECTED), (UINT)LVIS_SELECTED);
  }

  // Lets the running listing deliver rows for about nMs milliseconds.
  static void LetItRun(CMainDlg& dlg, DWORD nMs)
  {
    if (dlg.m_pListThread != nullptr)
      WaitForSingleObject(dlg.m_pListThread->m_hThread, nMs);
  }

  static fs::path s_root;
  RecordingResponder m_responder;
};

fs::path ListingTest::s_root;

TEST_F(ListingTest, ManyRestartsOnTheUiThreadEndWithTheLastFolderOnly)
{
  RunDialog([&](CMainDlg& dlg) {
    const char* const folders[] = {"big", "alpha", "big", "beta", "big"};
    for (int round = 0; round < 20; round++) {
      const char* folder = folders[round % 5];
      ASSERT_TRUE(StorePathBuffer(g_szCurrentDir, (std::string("C:\\") + folder).c_str()));
      ASSERT_TRUE(dlg.RestartListing());
      // Restart at once, after a few rows, or well into the big folder.
      LetItRun(dlg, (DWORD)(round % 3) * 15);
    }
    WaitListing(dlg);
    ExpectExactly(dlg, "big");

    ListFolder(dlg, "C:\\alpha");
    ExpectExactly(dlg, "alpha");
    EXPECT_TRUE(m_responder.Texts().empty());
  });
}

// Restarts asked for on other threads are handed to the UI thread, which meanwhile waits for
// the restarting threads (running what they send). The last value written to g_szCurrentDir
// is what the last listing lists.
TEST_F(ListingTest, RestartsFromOtherThreadsAndTheUiThreadInterleave)
{
  RunDialog([&](CMainDlg& dlg) {
    struct Worker {
      const char* folder;
      int nRounds;
    };
    static Worker workers[] = {{"C:\\big", 12}, {"C:\\alpha", 25}, {"C:\\beta", 25}};
    std::vector<CWinThread*> threads;
    for (Worker& w : workers) {
      CWinThread* pThread = AfxBeginThread(
          [](LPVOID p) -> UINT {
            Worker* pw = static_cast<Worker*>(p);
            for (int i = 0; i < pw->nRounds; i++) {
              StorePathBuffer(g_szCurrentDir, pw->folder);
              g_pMainDlg->RestartListing();
              usleep(2000 * (i % 4));
            }
            return 0;
          },
          &w, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
      ASSERT_NE(pThread, nullptr);
      pThread->m_bAutoDelete = FALSE;
      threads.push_back(pThread);
    }
    for (CWinThread* pThread : threads)
      pThread->ResumeThread();
    // The UI thread restarts too, in between.
    for (int i = 0; i < 10; i++) {
      StorePathBuffer(g_szCurrentDir, "C:\\big");
      dlg.RestartListing();
      LetItRun(dlg, 10);
    }
    for (CWinThread* pThread : threads) {
      ASSERT_EQ(WaitForSingleObject(pThread->m_hThread, INFINITE), WAIT_OBJECT_0);
      delete pThread;
    }
    WaitListing(dlg);
    std::string last = (LPCTSTR)LoadPathBuffer(g_szCurrentDir);
    ASSERT_EQ(last.compare(0, 3, "C:\\"), 0);
    ExpectExactly(dlg, last.substr(3));
  });
}

// Closing in the middle of the big folder's listing, by each of the dialog's ends: the dialog
// ends, and the listing thread is stopped and awaited before DoModal returns.
TEST_F(ListingTest, ClosingMidListingStopsAndAwaitsTheThread)
{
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
    CMainDlg dlg;
    HANDLE hThread = nullptr;
    int nRowsAtClose = 0;
    auto t0 = std::chrono::steady_clock::now();
    RunSoon([&] {
      WaitListing(dlg);
      StorePathBuffer(g_szCurrentDir, "C:\\big");
      dlg.RestartListing();
      // Close once the rows are streaming in.
      while (dlg.m_listFiles.GetItemCount() < 100 && !orlemo::IsSignalled(dlg.m_pListThread->m_hThread))
        LetItRun(dlg, 1);
      hThread = dlg.m_pListThread->m_hThread;
      EXPECT_FALSE(orlemo::IsSignalled(hThread)) << "the listing ended before the close";
      nRowsAtClose = dlg.m_listFiles.GetItemCount();
      t0 = std::chrono::steady_clock::now();
      dlg.PostMessage(way.message, way.wParam, 0);
    });
    INT_PTR nResult = dlg.DoModal();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(nResult, way.message == WM_COMMAND ? (INT_PTR)way.wParam : (INT_PTR)IDCANCEL);
    EXPECT_EQ(dlg.m_pListThread, nullptr);
    EXPECT_LT(nRowsAtClose, kBigEntries);
    printf("[          ] %s: closed after %d rows; DoModal returned %.3f s later\n", way.way, nRowsAtClose,
           seconds);
    // A restart after the end (a command that finishes late) starts nothing.
    StorePathBuffer(g_szCurrentDir, "C:\\alpha");
    EXPECT_FALSE(dlg.RestartListing());
    EXPECT_EQ(dlg.m_pListThread, nullptr);
  }
}

} // namespace
