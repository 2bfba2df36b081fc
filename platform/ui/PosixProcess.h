// POSIX part of the window system: facts about the running process.
#pragma once

#include <string>

namespace orlemo::posix {

// The running executable's path (the target of /proc/self/exe); "" when it cannot be read.
std::string ExecutablePath();

} // namespace orlemo::posix
