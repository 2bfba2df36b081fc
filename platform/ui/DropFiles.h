// Files dropped on a window from a file manager: DragAcceptFiles, WM_DROPFILES, DragQueryFile
// and DragFinish, over Qt's drag and drop (the text/uri-list that file managers send).
#pragma once

#include "platform/ui/WinTypes.h"

// Posted to a window that accepts files once something was dropped on it: wParam the HDROP,
// lParam 0. The handler owns the HDROP and frees it with DragFinish.
#define WM_DROPFILES 0x0233

typedef struct HDROP__* HDROP;

// fAccept TRUE: drops on the top-level window hWnd, or on any of its controls, of a list of
// URLs (text/uri-list) are taken and posted to hWnd as WM_DROPFILES; a control keeps the drops
// of other kinds (text into an edit). The drop is always taken as a copy (or a link where the
// source offers no copy), never as a move, so that no file manager removes what was dropped.
// FALSE: such drops are refused again. UI thread; call it when the controls exist.
void DragAcceptFiles(HWND hWnd, BOOL fAccept);

// iFile 0xFFFFFFFF: the number of items dropped. Otherwise item iFile's host path (absolute,
// its bytes as the URL spelled them, percent escapes decoded), copied into lpszFile with its
// NUL and cut to cch - 1 bytes; returns the path's length without the NUL (with lpszFile null,
// the length alone). An item that is not a local file (another scheme, another host, a path
// holding a NUL) has no path: 0, and lpszFile holds "". Any thread that owns hDrop.
UINT DragQueryFile(HDROP hDrop, UINT iFile, LPSTR lpszFile, UINT cch);

// Frees hDrop. Null is harmless.
void DragFinish(HDROP hDrop);

namespace orlemo::ui {
// The drop of uriList (the bytes of a text/uri-list) as WM_DROPFILES gives it; the caller
// frees it with DragFinish. For tests, and the layer's own drop handling.
HDROP MakeDrop(const char* uriList, size_t nLength);
} // namespace orlemo::ui
