// The program's entry point (target platform_ui_main): the one application object's start.
#include "platform/ui/EndSession.h"
#include "platform/ui/WinApp.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it under a virtual display:  xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    orlemo::ui::UiRuntime runtime(argc, argv);
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        std::fprintf(stderr, "%s: no application object\n", argv[0]);
        return 1;
    }
    // A desktop's logout (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C end the window as its
    // close does.
    orlemo::ui::EndSessionOnSignals();
    int code = 0;
    if (app->InitInstance())
        code = QApplication::exec();
    app->ExitInstance();
    return code;
}
