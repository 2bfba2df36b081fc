// orlemo-snapshot: runs the program's start-up (the application object's InitInstance with
// the main dialog) offscreen or on any display, waits until the first listing has filled the
// file list, saves a picture of the main window and ends the dialog.
//
//   orlemo-snapshot OUT.png [FOLDER]   C: is FOLDER (default: the drive map of the program)
//   orlemo-snapshot --shown-time       prints CLOCK_MONOTONIC in ns when the dialog is shown,
//                                      then ends the dialog at once (bench/app/startup.sh)
//
// This tool is for the README's picture and for measuring the start-up; its arguments are its
// own, so the program starts as it does without a path.
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "platform/core/Drives.h"
#include "platform/ui/QtWindow.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

CMainDlg* ShownMainDialog() {
    auto* pDlg = dynamic_cast<CMainDlg*>(AfxGetMainWnd());
    if (pDlg == nullptr || pDlg->m_hWnd == nullptr || !pDlg->IsWindowVisible())
        return nullptr;
    return pDlg;
}

// Polls (never spins) until the dialog is shown and its listing has ended, then acts.
class SnapshotDriver : public QObject {
public:
    SnapshotDriver(std::string outPath, bool bShownTime)
        : m_outPath(std::move(outPath)), m_bShownTime(bShownTime) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, &SnapshotDriver::Poll);
        m_timer.start();
    }

    int m_nResult = 1;

private:
    void Poll() {
        CMainDlg* pDlg = ShownMainDialog();
        if (pDlg == nullptr)
            return;
        if (m_bShownTime) {
            std::printf("%lld\n", MonotonicNs());
            std::fflush(stdout);
            Finish(pDlg, 0);
            return;
        }
        // The listing has ended once no listing thread is left running and the list has rows,
        // or after two seconds in a folder that stays empty.
        ++m_nPolls;
        bool bListed = pDlg->m_listFiles.GetItemCount() > 0 &&
                       (pDlg->m_pListThread == nullptr ||
                        WaitForSingleObject(pDlg->m_pListThread->m_hThread, 0) == WAIT_OBJECT_0);
        if (!bListed && m_nPolls < 200)
            return;
        // One more round, so that the last rows are painted.
        if (!m_bSettled) {
            m_bSettled = true;
            return;
        }
        QWidget* pWidget =
            orlemo::ui::Window::IsLive(pDlg->m_hWnd) ? pDlg->m_hWnd->Widget() : nullptr;
        if (pWidget == nullptr) {
            std::fprintf(stderr, "orlemo-snapshot: the main window has no widget\n");
            Finish(pDlg, 1);
            return;
        }
        QImage image = pWidget->grab().toImage();
        if (!image.save(QString::fromStdString(m_outPath), "PNG")) {
            std::fprintf(stderr, "orlemo-snapshot: cannot write %s\n", m_outPath.c_str());
            Finish(pDlg, 1);
            return;
        }
        std::printf("%s: %d x %d\n", m_outPath.c_str(), image.width(), image.height());
        Finish(pDlg, 0);
    }

    void Finish(CMainDlg* pDlg, int nResult) {
        m_timer.stop();
        m_nResult = nResult;
        pDlg->PostMessage(WM_COMMAND, IDCANCEL, 0);
    }

    QTimer m_timer;
    std::string m_outPath;
    bool m_bShownTime;
    bool m_bSettled = false;
    int m_nPolls = 0;
};

} // namespace

int main(int argc, char** argv) {
    bool bShownTime = argc == 2 && std::strcmp(argv[1], "--shown-time") == 0;
    if (!bShownTime && (argc < 2 || argc > 3 || argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: %s OUT.png [FOLDER] | --shown-time\n", argv[0]);
        return 2;
    }
    if (!bShownTime && argc == 3)
        orlemo::drives::SetMap({{'C', argv[2]}});

    orlemo::ui::UiRuntime runtime(argc, argv);
    orlemo::ui::SetCommandLine({});
    CMainApp app;
    SnapshotDriver driver(bShownTime ? std::string() : std::string(argv[1]), bShownTime);
    app.InitInstance();
    return driver.m_nResult;
}
