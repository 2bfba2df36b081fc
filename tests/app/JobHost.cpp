// orlemo-jobhost: the program as it runs for a user (its own main, its start-up with a path,
// the termination signals caught as the program catches them), with a decompress job started
// and held in a chosen state, for tests that end the program from outside.
//
//   orlemo-jobhost ROOT ARCHIVE TARGET MODE [hidden]
//
// C: is the host folder ROOT; ARCHIVE (a DOS path) is extracted to TARGET (a DOS path), which
// the save dialog's answer names. When the job has written its first piece, "copying" is
// printed on its own line. MODE says what happens then:
//   run        the job goes on, one piece each millisecond, to its end
//   stuck      the job's worker never comes back from its first piece (a file system that does
//              not answer)
//   ui-stuck   the job runs on, but the UI thread stops running messages (a UI that hangs)
// "hidden" makes the temporary output a hidden name, as on a file system without unnamed
// files. The tool prints "ended" when the window has ended and returns 0.
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "commands/CommandJobs.h"
#include "platform/core/Drives.h"
#include "platform/ui/EndSession.h"
#include "platform/ui/Seam.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string g_strTarget;
std::atomic<bool> g_bCopying{false};
std::atomic<bool> g_bHangUi{false}; // ui-stuck: the worker asks the UI thread to hang
std::atomic<bool> g_bUiHung{false};

class Responder : public orlemo::ui::TestResponder {
public:
    orlemo::ui::Answer Respond(const orlemo::ui::Prompt& prompt) override {
        orlemo::ui::Answer answer;
        answer.result = prompt.kind == orlemo::ui::Prompt::FileDialog ? IDOK : IDYES;
        answer.path = g_strTarget;
        return answer;
    }
};

class Trace : public orlemo::commands::CCommandTrace {
public:
    explicit Trace(std::string mode) : m_mode(std::move(mode)) {}
    void OnPieceWritten(UINT) override {
        if (!g_bCopying.exchange(true)) {
            if (m_mode == "ui-stuck") {
                g_bHangUi = true;
                while (!g_bUiHung)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::printf("copying\n");
            std::fflush(stdout);
            if (m_mode == "stuck") {
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::string m_mode;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: %s ROOT ARCHIVE TARGET run|stuck|ui-stuck [hidden]\n",
                     argv[0]);
        return 2;
    }
    orlemo::drives::SetMap({{'C', argv[1]}});
    g_strTarget = argv[3];
    const std::string mode = argv[4];
    if (argc == 6 && std::strcmp(argv[5], "hidden") == 0)
        orlemo::tempfile::UseUnnamedFiles(false);
    std::string archiveHost;
    if (!orlemo::drives::ToHost(argv[2], archiveHost)) {
        std::fprintf(stderr, "%s: %s is on no drive\n", argv[0], argv[2]);
        return 2;
    }

    orlemo::ui::UiRuntime runtime(argc, argv);
    orlemo::ui::SetCommandLine({archiveHost});
    Responder responder;
    orlemo::ui::SetTestResponder(&responder);
    Trace trace(mode);
    orlemo::commands::SetCommandTrace(&trace);
    orlemo::ui::EndSessionOnSignals();
    QTimer hang;
    if (mode == "ui-stuck") {
        hang.setInterval(5);
        QObject::connect(&hang, &QTimer::timeout, [] {
            if (!g_bHangUi)
                return;
            g_bUiHung = true;
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        });
        hang.start();
    }
    CMainApp app;
    app.InitInstance();
    std::printf("ended\n");
    std::fflush(stdout);
    return 0;
}
