// The listing benchmark: the real main dialog (offscreen) lists a folder of 100,000 files and
// 1,000 folders from its own event loop, as a user's click makes it, side by side in the same
// run with `ls -l --time-style=+%D` and `find -maxdepth 1 -printf '%f %s %TD %y\n'` of the same
// folder (both to /dev/null). The three run in turn, ours ls find ours ls find ..., so that the
// machine's drift lands in every command alike; each round gives the ratios ours / ls and
// ours / find, and the summary reports the median of those ratios with their min and max.
//
// Ours is timed from RestartListing until OnListEnd has returned (every row is in the list and
// the list draws again). Beside it: when the list had first painted rows after the restart (the
// first screen a user sees), when the first row was handed over, and the enumeration alone
// (CFileFind and the row texts, no messages), to show where the time goes.
//
//   listing_bench [rounds] [files] [folders]      (defaults 7, 100000, 1000)
//   listing_bench --once [files] [folders]        one listing and nothing else, between two
//                                                 access calls on /orlemo-listing-bench-start
//                                                 and -end that mark it for strace
//
// The folder is made under $TMPDIR (or /tmp) and removed at the end.

#include "app/MainDlg.h"
#include "browser/FileListEntry.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Summary {
    double median, min, max;
};

Summary Summarize(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

// The process's resident memory in KiB, from /proc/self/status.
long StatusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::atol(line.c_str() + n + 1);
    return -1;
}

// The name of file i: a mix of extensions, as a user's folder holds.
std::string FileName(int i) {
    static const char* const kExt[] = {".txt", ".jpg", ".png", ".cpp", ".h",   ".pdf", ".zg",
                                       ".zip", ".mp3", ".doc", ".xls", ".log", ".csv", ""};
    const int nExt = sizeof(kExt) / sizeof(kExt[0]);
    char name[64];
    snprintf(name, sizeof(name), "file_%06d%s", i, kExt[i % nExt]);
    return name;
}

// A folder of nFiles files of assorted sizes (sparse, so nothing is written) and nFolders
// folders.
void MakeCorpus(const fs::path& dir, int nFiles, int nFolders) {
    fs::create_directories(dir);
    char name[64];
    for (int i = 0; i < nFolders; i++) {
        snprintf(name, sizeof(name), "folder_%05d", i);
        fs::create_directory(dir / name);
    }
    for (int i = 0; i < nFiles; i++) {
        int fd = open((dir / FileName(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0) {
            perror("open");
            exit(1);
        }
        if (ftruncate(fd, (off_t)(i % 7) * 1000 * (i % 1000)) != 0)
            perror("ftruncate");
        close(fd);
    }
}

// Wall time of a peer command with its output to /dev/null; exits when it fails.
double TimePeer(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = Seconds(Clock::now() - t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0].c_str());
        exit(1);
    }
    return t;
}

// A thread that enumerates like the listing thread but sends nothing.
UINT EnumerateOnlyProc(LPVOID pParam) {
    long* pnCount = static_cast<long*>(pParam);
    FileListEntry entry;
    CFileFind finder;
    BOOL bMore = finder.FindFile("C:\\big\\*.*");
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.MatchesMask(FILE_ATTRIBUTE_HIDDEN))
            continue;
        strncpy(entry.szName, finder.GetFileName(), sizeof(entry.szName) - 1);
        CTime time;
        finder.GetLastWriteTime(time);
        strncpy(entry.szDate, time.Format("%x"), sizeof(entry.szDate) - 1);
        entry.bFolder = finder.IsDirectory() ? 1 : 0;
        FormatSizeText(finder.GetLength(), entry.szSize);
        ++*pnCount;
    }
    return 0;
}

double TimeEnumerationAlone() {
    long nCount = 0;
    auto t0 = Clock::now();
    CWinThread* pThread = AfxBeginThread(EnumerateOnlyProc, &nCount, 0, 0, CREATE_SUSPENDED);
    pThread->m_bAutoDelete = FALSE;
    pThread->ResumeThread();
    WaitForSingleObject(pThread->m_hThread, INFINITE);
    delete pThread;
    return Seconds(Clock::now() - t0);
}

// The main dialog with a hook after each message it handled.
class CBenchDlg : public CMainDlg {
public:
    using CMainDlg::m_listFiles;
    using CMainDlg::m_pListThread;
    using CMainDlg::RestartListing;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        LRESULT result = CMainDlg::WindowProc(message, wParam, lParam);
        if (m_afterMessage)
            m_afterMessage(message);
        return result;
    }
    std::function<void(UINT)> m_afterMessage;
};

// Notes the first time the list's viewport paints while it has rows.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QAbstractItemView* pView) : m_pView(pView) {
        pView->viewport()->installEventFilter(this);
    }
    void Arm(Clock::time_point start) {
        m_start = start;
        m_bArmed = true;
        m_dFirst = -1;
        m_nRows = 0;
    }
    double First() const { return m_dFirst; }
    int Rows() const { return m_nRows; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (m_bArmed && event->type() == QEvent::Paint && m_pView->model()->rowCount() > 0) {
            m_dFirst = Seconds(Clock::now() - m_start);
            m_nRows = m_pView->model()->rowCount();
            m_bArmed = false;
        }
        return false;
    }

private:
    QAbstractItemView* m_pView;
    Clock::time_point m_start;
    bool m_bArmed = false;
    double m_dFirst = -1;
    int m_nRows = 0;
};

QAbstractItemView* FindFileList() {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* pView = qobject_cast<QAbstractItemView*>(w);
        if (pView != nullptr && pView->accessibleName() == QString::fromUtf8("文件列表"))
            return pView;
    }
    return nullptr;
}

struct OurRun {
    double total = 0;     // RestartListing .. OnListEnd returned
    double firstItem = 0; // RestartListing .. the first row's WM_LIST_ITEM handled
    double first = 0;     // RestartListing .. the first paint with rows done
    int firstRows = 0;
    long rows = 0;
};

// One listing of C:\big from the dialog's event loop. Returns once the listing thread ended.
OurRun ListOnce(CBenchDlg& dlg, FirstPaintWatch* pWatch) {
    OurRun run;
    QEventLoop loop;
    Clock::time_point t0, tEnd, tFirstItem, tPainted;
    bool bFirstItem = false, bPainted = false;
    // A paint inside a row's handler is done when the handler has returned.
    dlg.m_afterMessage = [&](UINT message) {
        if (message == WM_LIST_ITEM && !bFirstItem) {
            tFirstItem = Clock::now();
            bFirstItem = true;
        }
        if (pWatch != nullptr && pWatch->First() >= 0 && !bPainted) {
            tPainted = Clock::now();
            bPainted = true;
        }
        if (message == WM_LIST_END) {
            tEnd = Clock::now();
            QTimer::singleShot(0, &loop, [&] { loop.quit(); });
        }
    };
    StorePathBuffer(g_szCurrentDir, "C:\\big");
    t0 = Clock::now();
    if (pWatch != nullptr)
        pWatch->Arm(t0);
    QTimer::singleShot(0, &loop, [&] { dlg.RestartListing(); });
    loop.exec();
    run.total = Seconds(tEnd - t0);
    run.firstItem = Seconds(tFirstItem - t0);
    WaitForSingleObject(dlg.m_pListThread->m_hThread, INFINITE);
    dlg.m_afterMessage = nullptr;
    // A listing that showed nothing before its end paints now; processEvents returns after it.
    QApplication::processEvents();
    if (pWatch != nullptr) {
        run.first = Seconds((bPainted ? tPainted : Clock::now()) - t0);
        run.firstRows = pWatch->Rows();
    }
    run.rows = dlg.m_listFiles.GetItemCount();
    return run;
}

void PrintGoal(const char* what, Summary s, double goal, const char* unit, double scale) {
    printf("%-44s median %7.3f%s (min %.3f, max %.3f)  goal <= %g%s  %s\n", what, s.median * scale,
           unit, s.min * scale, s.max * scale, goal, unit,
           s.median * scale <= goal ? "MET" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    // The numbers follow "--once" when it is given.
    const bool bOnce = argc > 1 && strcmp(argv[1], "--once") == 0;
    std::vector<int> numbers;
    for (int i = bOnce ? 2 : 1; i < argc; i++)
        numbers.push_back(std::atoi(argv[i]));
    if (bOnce)
        numbers.insert(numbers.begin(), 1);
    const int nRounds = std::max(1, numbers.size() > 0 ? numbers[0] : 7);
    const int nFiles = numbers.size() > 1 ? numbers[1] : 100000;
    const int nFolders = numbers.size() > 2 ? numbers[2] : 1000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const char* tmp = getenv("TMPDIR");
    fs::path root =
        fs::path(tmp ? tmp : "/tmp") / ("orlemo-listing-bench-" + std::to_string(getpid()));
    fs::path big = root / "big";
    auto tMake = Clock::now();
    MakeCorpus(big, nFiles, nFolders);
    printf("corpus: %d files + %d folders in %s (made in %.1f s); %ld cores\n", nFiles, nFolders,
           big.c_str(), Seconds(Clock::now() - tMake), sysconf(_SC_NPROCESSORS_ONLN));
    fflush(stdout);

    orlemo::drives::SetMap({{'C', root.string()}});
    orlemo::ui::UiRuntime runtime(argc, argv);

    const std::vector<std::string> ls = {"ls", "-l", "--time-style=+%D", big.string()};
    const std::vector<std::string> find = {"find", big.string(), "-maxdepth",
                                           "1",    "-printf",    "%f %s %TD %y\n"};
    std::vector<double> ours, first, firstItem, lsTimes, findTimes, vsLs, vsFind, enumOnly;
    std::vector<int> firstRows;
    long nRows = 0;
    long nRssBefore = 0, nRssAfter = 0;
    CBenchDlg dlg;
    QTimer::singleShot(0, [&] {
        // The first listing (C:\, the corpus folder) warms the icon provider up.
        WaitForSingleObject(dlg.m_pListThread->m_hThread, INFINITE);
        QAbstractItemView* pView = FindFileList();
        FirstPaintWatch watch(pView);
        nRssBefore = StatusKiB("VmRSS:");
        if (bOnce) {
            // Marks for strace: the calls between them are the listing's.
            access("/orlemo-listing-bench-start", F_OK);
            nRows = ListOnce(dlg, nullptr).rows;
            access("/orlemo-listing-bench-end", F_OK);
            dlg.EndDialog(IDCANCEL);
            return;
        }
        // One untimed turn of each warms the caches.
        ListOnce(dlg, &watch);
        TimePeer(ls);
        TimePeer(find);
        nRssAfter = StatusKiB("VmRSS:");
        for (int round = 0; round < nRounds; round++) {
            OurRun run = ListOnce(dlg, &watch);
            ours.push_back(run.total);
            first.push_back(run.first);
            firstItem.push_back(run.firstItem);
            firstRows.push_back(run.firstRows);
            nRows = run.rows;
            lsTimes.push_back(TimePeer(ls));
            findTimes.push_back(TimePeer(find));
            vsLs.push_back(run.total / lsTimes.back());
            vsFind.push_back(run.total / findTimes.back());
            printf("round %d: ours %.3f s (first rows %.1f ms, %d rows), ls -l %.3f s, find "
                   "%.3f s\n",
                   round + 1, run.total, run.first * 1000, run.firstRows, lsTimes.back(),
                   findTimes.back());
            fflush(stdout);
        }
        for (int round = 0; round < nRounds; round++)
            enumOnly.push_back(TimeEnumerationAlone());
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();

    printf("rows listed: %ld (expected %d)\n", nRows, nFiles + nFolders + 1);
    if (!bOnce) {
        Summary sOurs = Summarize(ours), sLs = Summarize(lsTimes), sFind = Summarize(findTimes);
        printf("times over %d rounds, ours ls find in turn (medians, s): ours %.3f, ls -l %.3f, "
               "find %.3f; %ld cores\n",
               nRounds, sOurs.median, sLs.median, sFind.median, sysconf(_SC_NPROCESSORS_ONLN));
        PrintGoal("listing / ls -l --time-style=+%D:", Summarize(vsLs), 0.8, "x", 1);
        Summary sFindRatio = Summarize(vsFind);
        printf("%-44s median %7.3fx (min %.3f, max %.3f)\n",
               "listing / find -maxdepth 1 -printf:", sFindRatio.median, sFindRatio.min,
               sFindRatio.max);
        PrintGoal("first rows shown after the restart:", Summarize(first), 100, " ms", 1000);
        printf("rows in the first screen shown: %d .. %d\n",
               *std::min_element(firstRows.begin(), firstRows.end()),
               *std::max_element(firstRows.begin(), firstRows.end()));
        printf("part: the first row handed over after median %.1f ms\n",
               Summarize(firstItem).median * 1000);
        printf("part: the enumeration alone (no messages) median %.3f s\n",
               Summarize(enumOnly).median);
        printf("memory: the rows took %.1f MB (VmRSS %ld -> %ld KiB)\n",
               (nRssAfter - nRssBefore) / 1024.0, nRssBefore, nRssAfter);
    }

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
