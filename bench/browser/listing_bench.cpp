// The listing benchmark: lists a folder of 100,000 files and 1,000 folders in the real main
// dialog (offscreen), from RestartListing until the listing thread has ended (OnListEnd and
// the selection of row 0 have run), and times `ls -l --time-style=+%D` of the same folder to
// /dev/null in the same run, alternating the two. It also times the parts of a listing apart:
// the enumeration alone (CFileFind and the row texts, no messages), and the icon lookups
// alone, to show where the time goes. Prints medians, the ratio, and the memory the rows take.
//
//   listing_bench [runs] [files] [folders]      (defaults 7, 100000, 1000)
//
// The folder is made under $TMPDIR (or /tmp) once per run and removed at the end.

#include "app/MainDlg.h"
#include "browser/FileListEntry.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The process's resident and peak resident memory in KiB, from /proc/self/status.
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

// Wall time of `ls -l --time-style=+%D dir > /dev/null`.
double TimeLs(const fs::path& dir) {
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        execlp("ls", "ls", "-l", "--time-style=+%D", dir.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double t = Seconds(Clock::now() - t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "ls failed\n");
        exit(1);
    }
    return t;
}

// A thread that enumerates like the listing thread but sends nothing.
UINT EnumerateOnlyProc(LPVOID pParam) {
    long* pnCount = static_cast<long*>(pParam);
    FileListEntry entry;
    CFileFind finder;
    BOOL bMore = finder.FindFile("*.*");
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

// Exposes the members the benchmark drives.
class CBenchDlg : public CMainDlg {
public:
    using CMainDlg::m_listFiles;
    using CMainDlg::m_pListThread;
    using CMainDlg::RestartListing;
    using CSysImageList::GetIconIndex;
};

} // namespace

int main(int argc, char** argv) {
    int nRuns = argc > 1 ? std::atoi(argv[1]) : 7;
    int nFiles = argc > 2 ? std::atoi(argv[2]) : 100000;
    int nFolders = argc > 3 ? std::atoi(argv[3]) : 1000;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const char* tmp = getenv("TMPDIR");
    fs::path root =
        fs::path(tmp ? tmp : "/tmp") / ("orlemo-listing-bench-" + std::to_string(getpid()));
    fs::path big = root / "big";
    auto tMake = Clock::now();
    MakeCorpus(big, nFiles, nFolders);
    printf("corpus: %d files + %d folders in %s (made in %.1f s)\n", nFiles, nFolders, big.c_str(),
           Seconds(Clock::now() - tMake));

    orlemo::drives::SetMap({{'C', root.string()}});
    orlemo::ui::UiRuntime runtime(argc, argv);

    std::vector<double> ours, ls, enumOnly, inLoop;
    long nRows = 0;
    long nRssBefore = 0, nRssAfter = 0, nHwmAfter = 0;
    double tIcons = 0;
    CBenchDlg dlg;
    QTimer::singleShot(0, [&] {
        // The first listing (C:\, two entries) warms the icon provider up.
        WaitForSingleObject(dlg.m_pListThread->m_hThread, INFINITE);
        nRssBefore = StatusKiB("VmRSS:");
        for (int run = 0; run < nRuns; run++) {
            StorePathBuffer(g_szCurrentDir, "C:\\big");
            auto t0 = Clock::now();
            dlg.RestartListing();
            WaitForSingleObject(dlg.m_pListThread->m_hThread, INFINITE);
            ours.push_back(Seconds(Clock::now() - t0));
            nRows = dlg.m_listFiles.GetItemCount();
            if (run == 0) {
                nRssAfter = StatusKiB("VmRSS:");
                nHwmAfter = StatusKiB("VmHWM:");
            }
            ls.push_back(TimeLs(big));

            // The same listing while the dialog's own event loop runs, as it does for a user
            // (the UI thread serves the sends from its loop, not from a wait).
            StorePathBuffer(g_szCurrentDir, "C:\\big");
            auto t3 = Clock::now();
            dlg.RestartListing();
            {
                QEventLoop loop;
                QTimer poll;
                HANDLE hThread = dlg.m_pListThread->m_hThread;
                QObject::connect(&poll, &QTimer::timeout, [&] {
                    if (orlemo::IsSignalled(hThread))
                        loop.quit();
                });
                poll.start(1);
                loop.exec();
            }
            inLoop.push_back(Seconds(Clock::now() - t3));

            // The enumeration alone, on its own thread as the listing runs.
            long nCount = 0;
            SetCurrentDirectory("C:\\big");
            auto t1 = Clock::now();
            CWinThread* pThread =
                AfxBeginThread(EnumerateOnlyProc, &nCount, 0, 0, CREATE_SUSPENDED);
            pThread->m_bAutoDelete = FALSE;
            pThread->ResumeThread();
            WaitForSingleObject(pThread->m_hThread, INFINITE);
            delete pThread;
            enumOnly.push_back(Seconds(Clock::now() - t1));
        }
        // The icon lookups alone: one per row, on the UI thread, as InsertFileRow does them.
        SetCurrentDirectory("C:\\big");
        auto t2 = Clock::now();
        for (int i = 0; i < nFiles; i++) {
            int nIcon = -1;
            dlg.GetIconIndex(FileName(i).c_str(), &nIcon);
        }
        tIcons = Seconds(Clock::now() - t2);
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();

    double mOurs = Median(ours), mLs = Median(ls), mEnum = Median(enumOnly), mLoop = Median(inLoop);
    printf("rows listed: %ld (expected %d)\n", nRows, nFiles + nFolders + 1);
    printf("listing (RestartListing .. thread ended): median %.3f s over %d runs\n", mOurs, nRuns);
    printf("the same from the dialog's event loop:     median %.3f s (%.2f x ls -l)\n", mLoop,
           mLoop / mLs);
    printf("ls -l --time-style=+%%D > /dev/null:      median %.3f s\n", mLs);
    printf("ratio: %.2f x ls -l (goal <= 3)  %s\n", mOurs / mLs,
           mOurs / mLs <= 3 ? "MET" : "MISSED");
    printf("parts: enumeration alone %.3f s; %d icon lookups alone %.3f s; the rest (sends, "
           "model inserts) %.3f s\n",
           mEnum, nFiles, tIcons, mOurs - mEnum - tIcons);
    printf("memory: rows took %.1f MB (VmRSS %ld -> %ld KiB); process peak %.1f MB (goal < 100 MB "
           "for the rows)  %s\n",
           (nRssAfter - nRssBefore) / 1024.0, nRssBefore, nRssAfter, nHwmAfter / 1024.0,
           (nRssAfter - nRssBefore) / 1024.0 < 100 ? "MET" : "MISSED");

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
