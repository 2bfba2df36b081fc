// POSIX part of the window system: the futex calls behind the cross-thread hand-off.
#pragma once

#include <atomic>

namespace orlemo::posix {

// Blocks while *word == expected, at most timeoutUs microseconds (negative: no limit). May
// return early or spuriously; the caller re-checks.
void FutexWait(std::atomic<int>* word, int expected, long long timeoutUs);
// Wakes up to count threads blocked on word. word may belong to memory that its owner has
// released meanwhile, as long as it is still mapped (a live thread's stack, the heap).
void FutexWake(std::atomic<int>* word, int count);

} // namespace orlemo::posix
