// orlemo-command-bench: one compress or decompress command through the real main dialog,
// offscreen, with the test responder answering the save dialog, timed from the click until its
// worker has finished. Meanwhile a 10 ms timer on the UI thread records the longest gap
// between two of its ticks.
//
//   orlemo-command-bench compress SOURCE ARCHIVE.zg
//   orlemo-command-bench extract ARCHIVE.zg OUTPUT
//   orlemo-command-bench stop SOURCE ARCHIVE.zg
//
// Prints one line: "seconds=S max_gap_ms=G ticks=N peak_rss_kib=K". C: is the input's folder
// and D: the output's folder. Exits 1 when the command showed a message box (a failure).
// "stop" compresses as "compress" does, and 300 ms after the click ends the job as the dialog's
// end does (StopAllJobs); it adds "stop_ms=M", the time that took, and exits 3 when the job
// had already ended by then.
#include "app/MainDlg.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "platform/core/Drives.h"
#include "platform/ui/Seam.h"
#include "res/Resource.h"

#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string FolderOf(const std::string& host) {
    return host.substr(0, host.rfind('/'));
}
std::string NameOf(const std::string& host) {
    return host.substr(host.rfind('/') + 1);
}

// Answers the save dialog with the output and records whether any box came up.
class BenchResponder : public orlemo::ui::TestResponder {
public:
    explicit BenchResponder(std::string outputDos) : m_outputDos(std::move(outputDos)) {}
    orlemo::ui::Answer Respond(const orlemo::ui::Prompt& prompt) override {
        orlemo::ui::Answer answer;
        if (prompt.kind == orlemo::ui::Prompt::FileDialog) {
            answer.result = IDOK;
            answer.path = m_outputDos;
            return answer;
        }
        std::fprintf(stderr, "message box: %s\n", prompt.text.c_str());
        m_bFailed = true;
        answer.result = IDOK;
        return answer;
    }
    bool m_bFailed = false;

private:
    std::string m_outputDos;
};

bool ListingEnded(CMainDlg& dlg) {
    CWinThread* pThread = dlg.m_pListThread;
    return pThread == nullptr || WaitForSingleObject(pThread->m_hThread, 0) == WAIT_OBJECT_0;
}

// The steps of one run, each on a tick of the 10 ms timer, so that the UI thread otherwise
// sits in its event loop as it does for a user.
class BenchDriver {
public:
    BenchDriver(CMainDlg& dlg, UINT nCommand, std::string inputName, bool bStop)
        : m_dlg(dlg), m_nCommand(nCommand), m_inputName(std::move(inputName)), m_bStop(bStop) {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start();
    }

    double m_dSeconds = 0;
    long long m_nMaxGapNs = 0;
    long long m_nTicks = 0;
    double m_dStopMs = -1; // "stop": how long StopAllJobs took; -1 when the job ended before

private:
    void Tick() {
        switch (m_nStep) {
        case 0: // the first listing (of C:\) has ended: list the input's folder
            if (!ListingEnded(m_dlg))
                return;
            StorePathBuffer(g_szCurrentDir, "C:\\");
            m_dlg.RestartListing();
            m_nStep = 1;
            return;
        case 1:
            if (!ListingEnded(m_dlg))
                return;
            Click();
            m_nStep = 2;
            return;
        case 2: {
            long long nNow = m_clock.nsecsElapsed();
            m_nMaxGapNs = std::max(m_nMaxGapNs, nNow - m_nLastTickNs);
            m_nLastTickNs = nNow;
            ++m_nTicks;
            if (m_bStop && nNow >= kStopAfterNs && orlemo::commands::GetJobCount() != 0) {
                QElapsedTimer stopClock;
                stopClock.start();
                StopAllJobs();
                m_dStopMs = (double)stopClock.nsecsElapsed() / 1e6;
            }
            if (orlemo::commands::GetJobCount() != 0)
                return;
            m_dSeconds = (double)nNow / 1e9;
            m_timer.stop();
            m_dlg.SendMessage(WM_CLOSE);
            return;
        }
        }
    }

    void Click() {
        CListCtrl& list = m_dlg.m_listFiles;
        list.SetItemState(-1, 0, LVIS_SELECTED);
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, 0) == CString(m_inputName.c_str()))
                list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
        CWnd* pButton = m_dlg.GetDlgItem((int)m_nCommand);
        m_clock.start();
        m_nLastTickNs = 0;
        m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(m_nCommand, BN_CLICKED), (LPARAM)pButton->m_hWnd);
    }

    CMainDlg& m_dlg;
    UINT m_nCommand;
    std::string m_inputName;
    bool m_bStop;
    static constexpr long long kStopAfterNs = 300'000'000;
    QTimer m_timer;
    QElapsedTimer m_clock;
    long long m_nLastTickNs = 0;
    int m_nStep = 0;
};

} // namespace

int main(int argc, char** argv) {
    const bool bStop = argc == 4 && std::strcmp(argv[1], "stop") == 0;
    const bool bCompress = bStop || (argc == 4 && std::strcmp(argv[1], "compress") == 0);
    if (argc != 4 || (!bCompress && std::strcmp(argv[1], "extract") != 0)) {
        std::fprintf(stderr, "usage: %s compress|extract|stop INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    std::string input = argv[2], output = argv[3];
    if (input[0] != '/' || output[0] != '/') {
        std::fprintf(stderr, "INPUT and OUTPUT must be absolute paths\n");
        return 2;
    }
    int nArgs = 1;
    orlemo::ui::UiRuntime runtime(nArgs, argv);
    orlemo::drives::SetMap({{'C', FolderOf(input)}, {'D', FolderOf(output)}});
    BenchResponder responder("D:\\" + NameOf(output));
    orlemo::ui::SetTestResponder(&responder);

    CMainDlg dlg;
    BenchDriver driver(dlg, bCompress ? IDC_COMPRESS : IDC_DECOMPRESS, NameOf(input), bStop);
    dlg.DoModal();
    orlemo::ui::SetTestResponder(nullptr);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds=%.3f max_gap_ms=%.1f ticks=%lld peak_rss_kib=%ld", driver.m_dSeconds,
                (double)driver.m_nMaxGapNs / 1e6, driver.m_nTicks, usage.ru_maxrss);
    if (bStop)
        std::printf(" stop_ms=%.1f", driver.m_dStopMs);
    std::printf("\n");
    if (responder.m_bFailed)
        return 1;
    return bStop && driver.m_dStopMs < 0 ? 3 : 0;
}
