// Layer-internal: the shell's calls into the operating system, one wrapper each.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orlemo::shell::posix {

enum class EntryKind { Missing, File, Folder };

// The kind of the entry at host path, following a symbolic link (a dangling link is a file).
EntryKind Kind(const std::string& host);
// Removes the entry at host path: a file or link with unlink, a folder with everything it
// holds, never following a link (every step opens relative to its folder, without following).
// Returns 0, or the errno of the first failure after removing all it could.
int RemoveTree(const std::string& host);
// RemoveListed's answer when the entry is not of the kind it was listed as.
constexpr int kKindChanged = -1;
// Removes the entry at host path as RemoveTree does, but only while it is of kind expected
// (File or Folder) as Kind sees it, a link counting as what it points to. The kind is read in
// the folder held open, and the removal does not follow a swap made after that: a file is
// unlinked without AT_REMOVEDIR, which fails for a folder, and a folder is opened without
// following a link and walked only when it is the folder that was looked at. Returns 0,
// kKindChanged (nothing removed), or the errno of the first failure.
int RemoveListed(const std::string& host, EntryKind expected);
// Starts argv[0] (found on PATH) with argv, in folder cwd when not empty, without a shell and
// without waiting; a thread of its own reaps it and then calls onExit, when given, with its exit
// status (-1 when a signal ended it); when no thread can start, nothing reaps it and onExit is
// not called. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd,
                   std::function<void(int)> onExit = nullptr);

} // namespace orlemo::shell::posix
