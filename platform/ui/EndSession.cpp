/*
 * Termination signals enter the Qt event loop here: a socket notifier watches the descriptor that
 * reports them, and its handler sends WM_ENDSESSION to the main window.
 */
#include "platform/ui/EndSession.h"

#include "platform/core/Termination.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

namespace orlemo::ui {

bool EndSessionOnSignals() {
    int fd = CatchTerminationSignals();
    if (fd < 0)
        return false;
    // The application object is the parent and deletes the notifier.
    auto* pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [fd] {
        if (ReadTerminationSignal(fd) == 0)
            return;
        if (CWnd* pMainWnd = AfxGetMainWnd())
            pMainWnd->SendMessage(WM_ENDSESSION, TRUE, 0);
    });
    return true;
}

} // namespace orlemo::ui
