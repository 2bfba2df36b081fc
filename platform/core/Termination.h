// The program's end: by a signal (SIGTERM, what a desktop sends at logout; SIGHUP; SIGINT), or
// at once, past objects that another thread may still use.
#pragma once

namespace orlemo {

// Catches SIGTERM, SIGHUP and SIGINT from now on, for the whole process. Each one that arrives
// writes one byte, its number, to the descriptor returned (the read end of a non-blocking
// pipe), for the UI thread to end the program as closing the window does. The first one also
// arms a deadline: when the process still runs kTerminationDeadlineMs later (its UI thread
// stuck, or a modal dialog in the way), every temporary output is taken (RemoveAllTempFiles)
// and the process ends at once with status 128 + the signal's number. Returns -1, with the
// signals left as they were, when the pipe cannot be made. Call once, on the main thread.
int CatchTerminationSignals();

// The number of the first termination signal that reached the pipe fd and is not read yet,
// taking every byte waiting there; 0 when none waits. Never blocks.
int ReadTerminationSignal(int fd);

// Flushes the C streams and ends the process with nStatus at once (_exit(2)): no destructor or
// atexit handler runs, so an object that a thread left running still points at is never torn
// down under it. Never returns. Any thread.
[[noreturn]] void EndProcessNow(int nStatus);

// Set so that the deadline, plus RemoveAllTempFiles's own bound, ends the program within 2 s.
constexpr unsigned kTerminationDeadlineMs = 1600;

} // namespace orlemo
