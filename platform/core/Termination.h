// The program's end by a signal: SIGTERM (what a desktop sends at logout), SIGHUP, SIGINT.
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

// Set so that the deadline, plus RemoveAllTempFiles's own bound, ends the program within 2 s.
constexpr unsigned kTerminationDeadlineMs = 1600;

} // namespace orlemo
