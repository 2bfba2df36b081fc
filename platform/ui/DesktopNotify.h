// What the desktop shows of a window beyond the window itself, over the session bus (D-Bus):
// a desktop notification (org.freedesktop.Notifications), as the platform's balloon tips do,
// and a job's progress on the task bar or dock (the com.canonical.Unity.LauncherEntry signal,
// read by KDE Plasma, Dash to Dock and Plank), as the platform's task-bar progress does.
// Without a session bus or without a notification server nothing is shown and nothing fails.
// UTF-8 texts. UI thread.
#pragma once

#include "platform/ui/WinTypes.h"

// The active top-level window of this program (the one that has the keyboard), or nullptr when
// another program's window is active.
HWND GetActiveWindow();

namespace orlemo::ui {

// Sends a notification with pszSummary and pszBody (plain text: markup characters are escaped
// where the server reads markup), with the program's icon and desktop entry; activating it
// brings hWnd to the front. Does not wait for the bus. FALSE when there is no session bus.
BOOL ShowDesktopNotification(HWND hWnd, LPCTSTR pszSummary, LPCTSTR pszBody);

// The progress nPercent (0 to 100) of the program's launcher on the task bar or dock; a
// negative nPercent hides it. Does not wait for the bus. FALSE when there is no session bus.
BOOL SetLauncherProgress(int nPercent);

// The desktop entry the notifications and the launcher name ("orlemo.desktop"), and the object
// path of the launcher's signal.
extern const char* const kDesktopEntryId;
extern const char* const kLauncherObjectPath;

} // namespace orlemo::ui
