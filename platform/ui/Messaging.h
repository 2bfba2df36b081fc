// Layer-internal: the hand-off of calls between threads and the UI thread, and posted messages.
#pragma once

#include "platform/ui/WinTypes.h"

#include <functional>

namespace orlemo::ui {

// Sets up the UI side (the calling thread becomes the UI thread; a QCoreApplication exists) and
// installs the wait hook and the signal listener. Shutdown completes every pending call with 0
// and makes later cross-thread calls return 0 at once.
void StartMessaging();
void StopMessaging();

// Runs fn on the UI thread and returns its result: directly on the UI thread, otherwise handed
// over while the caller blocks (spinning briefly first). 0 when the UI thread is gone.
LRESULT CallOnUiThread(const std::function<LRESULT()>& fn);
// The cross-thread SendMessage.
LRESULT SendFromOtherThread(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Queues a message for the UI thread (any thread). FALSE when the UI side is not running.
bool QueuePostedMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Runs the calls that other threads handed over, until none is left after a brief spin. UI
// thread; called from the event loop and from waits. From the event loop (bounded) it returns
// after a slice of a few milliseconds even while calls keep coming, and serves on once the loop
// has handled its other events (paint, timers, input), so that a steady stream of sends does
// not freeze the window.
void ServeSentCalls(bool bounded);

} // namespace orlemo::ui
