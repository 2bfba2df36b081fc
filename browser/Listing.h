// The background listing of the current folder: the listing thread and its messages.
#pragma once

#include "platform/core/Afx.h"

// Private messages from the listing thread to the main dialog, below WM_USER.
// WM_LIST_BEGIN is posted; WM_LIST_ITEM and WM_LIST_END are sent, so the thread waits for the
// handler. WM_LIST_ITEM carries the address of the thread's FileListEntry as wParam and 2 as
// lParam (look the row's icon up in the shell).
#define WM_LIST_BEGIN 104
#define WM_LIST_ITEM 105
#define WM_LIST_END 106

// The listing thread: lists g_szCurrentDir (copied once at its start) into the file list of
// g_pMainDlg and selects row 0. pParam is unused. Returns 0. Once told to stop (by the next
// restart or by StopListing) it sends nothing more and ends.
UINT ListFolderProc(LPVOID pParam);

// Ends the browser at the dialog's end: tells the listing thread of g_pMainDlg to stop, waits
// for it (the UI thread keeps running sent messages meanwhile, so the wait ends promptly),
// deletes its thread object and clears m_pListThread. Later restarts start nothing until
// InitBrowser runs again. Call on the UI thread before the dialog's window goes away (OnClose,
// OnOK, OnCancel); calling it twice is harmless.
void StopListing();
