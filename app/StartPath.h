// Start-up with a path: "orlemo FILE" opens the window on the file's folder with its row
// selected (an archive is also offered for decompression at once), "orlemo FOLDER" opens the
// folder. The path is a host path, as a file manager passes it; the drive namespace maps it.
#pragma once

#include "platform/ui/AfxWin.h"

// Posted to the main dialog by the start-up (app/StartPath.cpp): wParam START_PATH_LISTED
// once the listing of the start folder has ended (lParam its listing thread), or
// START_PATH_REFUSED with lParam the reason (StartKind) once the window shows.
#define WM_START_PATH (WM_USER + 0x100)
#define START_PATH_LISTED 1
#define START_PATH_REFUSED 2

namespace orlemo::app {

enum class StartKind {
    folder,  // a folder: list it
    file,    // a file: list its folder, select its row
    outside, // no drive holds it
    missing, // nothing is there (or its folder cannot be resolved)
    tooLong  // its folder's DOS path does not fit a path buffer
};

struct StartLocation {
    StartKind kind = StartKind::missing;
    CString strFolder; // folder, file: the DOS folder to list
    CString strName;   // file: the row's name, the host name's bytes
};

// Where the host path pszHostPath (absolute, or relative to the process's working folder)
// leads: the folder's symbolic links and "." and ".." components are resolved, the last
// component is kept as it is (a link to a file selects the link's own row). Any thread.
StartLocation LocateStartPath(const char* pszHostPath);

// The message shown for a start path that cannot be opened (kind outside, missing or tooLong);
// pszHostPath as given.
CString StartPathMessage(StartKind kind, const char* pszHostPath);

} // namespace orlemo::app
