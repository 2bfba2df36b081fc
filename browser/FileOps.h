// The file operations on the rows of the file list: what the main dialog's handlers for the
// list's clicks, label edits, the "打开" and "删除" buttons and the context menu share.
// The handlers themselves are members of CMainDlg (app/MainDlg.h).
#pragma once

#include "platform/core/Types.h"

// Shows pop-up nPos (always 0: the untitled one) of menu 133, the file list's context menu, with
// its top left corner at the cursor, owned by the application's main window (the main dialog),
// and runs it until the user chooses an item or dismisses it. The chosen item reaches the owner
// as WM_COMMAND before this returns. The menu lives only during the call. Throws
// CResourceException* when the menu cannot be loaded. UI thread.
void ShowContextMenu(int nPos);
