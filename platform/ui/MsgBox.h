// Message boxes. Any thread: a box asked for on another thread is shown by the UI thread while
// the caller blocks for the answer. A test responder (Seam.h) answers instead when installed.
#pragma once

#include "platform/ui/Wnd.h"

#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// A modal box with lpszText, the buttons, icon and default button (MB_DEFBUTTON1..3, the first
// by default: Enter and Space choose it) of nType, captioned with the application's
// name and owned by the main window. Returns the button chosen: IDOK, IDCANCEL, IDYES, IDNO.
// nIDHelp is ignored.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The same with string resource nIDPrompt as the text.
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);
