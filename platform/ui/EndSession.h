// The program's end by SIGTERM, SIGHUP or SIGINT, as the window system's end of a session.
#pragma once

namespace orlemo::ui {

// Catches the termination signals (CatchTerminationSignals) and turns each one, on the UI
// thread, into WM_ENDSESSION with wParam TRUE sent to the application's main window, as a
// desktop's logout does on the platform: the window ends as when it is closed, without
// asking. Without a main window the signal's deadline ends the program. Call once, on the UI
// thread, after the Qt application exists and before the main window runs. FALSE when the
// signals cannot be caught.
bool EndSessionOnSignals();

} // namespace orlemo::ui
