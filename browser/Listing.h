// The background listing of the current folder: the listing thread and its messages.
#pragma once

#include "platform/core/Afx.h"

#include <chrono>

// Private messages from the listing thread to the main dialog, below WM_USER.
// WM_LIST_BEGIN is posted; WM_LIST_ITEM and WM_LIST_END are sent, so the thread waits for the
// handler. WM_LIST_ITEM carries the address of the thread's FileListEntry as wParam and 2 as
// lParam (look the row's icon up in the shell). WM_LIST_END carries as lParam the number of
// entries that were gone (or could not be examined) when the listing came to them, hidden ones
// left out; they have no row, and when there are any OnListEnd says so once, with
// "部分文件在列出时已不存在". Its result is non-zero when the list listed its folder again and
// selected again the rows that were selected before; the thread then selects no row itself.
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

namespace orlemo::browser {

// WM_LIST_BEGIN's wParam when it carries a restart rather than a listing's start: a restart
// asked for on another thread is sent to the UI thread this way, and one asked for inside a
// handler that the listing thread waits for is posted this way, to run once the handler
// returned. A listing's own WM_LIST_BEGIN has wParam 0.
constexpr WPARAM LIST_BEGIN_RESTART = 1;
// WM_LIST_BEGIN's wParam, posted, when a restart for another folder than the one listed could
// start no listing thread (a limit on threads): the list was emptied, and OnListBegin says
// "无法列出文件夹,请稍后按F5重试: PATH".
constexpr WPARAM LIST_BEGIN_FAILED = 2;

// Forgets a previous dialog's end, so that restarts start listings again. InitBrowser calls
// it; UI thread.
void ResetListingState();

// The clock a listing's first screen is timed by (how long after its restart a listing that is
// still running shows the rows it has so far). Tests install their own, so that a listing is
// quick or slow by their say and not by the machine's speed; nullptr restores
// std::chrono::steady_clock. Nothing in the program installs one. UI thread, while no listing
// runs.
using ListingClock = std::chrono::steady_clock::time_point (*)();
void SetListingClock(ListingClock pfnClock);

} // namespace orlemo::browser
