// orlemo-held: the program as a user runs it (the program's own main and start-up, the real
// dialogs), for the Xvfb steps that drive it with real key events and must see states that a
// fast machine would pass before a script looks. It is a test tool, never installed; only it
// reads the variable below.
//
// ORLEMO_HELD_EVENTS names a file the program appends one line to at each of these moments:
//   listed N   the Nth listing has ended: its thread is gone, its rows are in and row 0 is
//              selected, so keys sent from now on find the whole list
//   held       the first job has written its first piece, and its worker waits
//   released   "取消" has been clicked while the job was held (its handler has run), and the
//              worker goes on, to stop at its next piece
// The first job is held from its first piece until "取消" has been clicked; later jobs run
// freely.
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/Seam.h"

#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Appends line to the events file, in one write.
void Tell(const std::string& line) {
    static const char* pszPath = std::getenv("ORLEMO_HELD_EVENTS");
    if (pszPath == nullptr || *pszPath == '\0')
        return;
    const int fd = open(pszPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

// Holds the first job's worker after its first piece until Release.
class Hold : public orlemo::commands::CCommandTrace {
public:
    void OnPieceWritten(UINT /*nBytes*/) override {
        if (m_bUsed.exchange(true))
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bHeld = true;
        Tell("held");
        m_changed.wait(lock, [this] { return m_bReleased; });
    }
    // TRUE when this released a held worker.
    bool Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bHeld || m_bReleased)
            return false;
        m_bReleased = true;
        m_changed.notify_all();
        return true;
    }

private:
    std::atomic<bool> m_bUsed{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

// Counts the listings' ends as the listing thread sends them to the main dialog, which was
// set up before that thread started.
class ListingEnds : public orlemo::ui::MessageWatcher {
public:
    void OnMessage(HWND hWnd, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) override {
        CMainDlg* pDlg = g_pMainDlg;
        if (message == WM_LIST_END && pDlg != nullptr && hWnd == pDlg->m_hWnd)
            ++m_nEnds;
    }
    std::atomic<int> m_nEnds{0};
};

class CHeldApp : public CMainApp {
public:
    BOOL InitInstance() override {
        orlemo::commands::SetCommandTrace(&m_hold);
        orlemo::ui::SetMessageWatcher(&m_ends);
        // On the UI thread, in whichever loop runs (the dialog's, a menu's, a save dialog's).
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [this] { Watch(); });
        watch.start();
        const BOOL bResult = CMainApp::InitInstance();
        watch.stop();
        orlemo::ui::SetMessageWatcher(nullptr);
        orlemo::commands::SetCommandTrace(nullptr);
        return bResult;
    }

private:
    void Watch() {
        CMainDlg* pDlg = g_pMainDlg;
        if (pDlg == nullptr || pDlg->GetSafeHwnd() == nullptr)
            return;
        if (!m_bConnected) {
            // After the dialog's own handler, which was connected when the button was made.
            HWND hButton = pDlg->m_btnCancelJob.GetSafeHwnd();
            auto* pButton =
                hButton != nullptr ? qobject_cast<QPushButton*>(hButton->Widget()) : nullptr;
            if (pButton == nullptr)
                return;
            QObject::connect(pButton, &QPushButton::clicked, [this] {
                if (m_hold.Release())
                    Tell("released");
            });
            m_bConnected = true;
        }
        // A listing has ended once its thread has: its last send (the selection) is done.
        const int nEnds = m_ends.m_nEnds.load();
        if (nEnds > m_nToldEnds && pDlg->m_pListThread != nullptr &&
            orlemo::IsSignalled(pDlg->m_pListThread->m_hThread)) {
            m_nToldEnds = nEnds;
            Tell("listed " + std::to_string(nEnds));
        }
    }

    Hold m_hold;
    ListingEnds m_ends;
    bool m_bConnected = false;
    int m_nToldEnds = 0;
};

CHeldApp theApp;

} // namespace
