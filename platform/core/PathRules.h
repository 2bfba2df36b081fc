// Internal to platform/core: the pure rules of the drive namespace, shared by its classes.
#pragma once

#include "platform/core/Drives.h"
#include "platform/core/PosixSys.h"

#include <string>
#include <vector>

namespace orlemo::path {

// Full DOS form of dosPath, resolved against cwd (itself full DOS form) within map. False when
// the drive is not mapped, the name is empty, or it is a UNC name ("\\server\share").
bool Resolve(const char* dosPath, const std::string& cwd, const std::vector<drives::Drive>& map,
             std::string& fullDos);
// Host path of a full DOS path; false when its drive is not in map.
bool DosToHost(const std::string& fullDos, const std::vector<drives::Drive>& map,
               std::string& host);
// DOS form of an absolute host path; "" when no drive holds it or a component holds '\'.
std::string HostToDos(const std::string& host, const std::vector<drives::Drive>& map);

// The last component of a full DOS path; "" for a drive root.
std::string LastComponent(const std::string& fullDos);
// True when an entry called name (its last component) is hidden: the name starts with "." and
// is neither "." nor "..".
bool IsHiddenName(const std::string& name);
// The attribute bits of an entry called name (its last component) with the given status;
// FILE_ATTRIBUTE_HIDDEN by IsHiddenName.
DWORD Attributes(const std::string& name, const sys::FileInfo& info, bool writable);

// Windows-style wildcard match, "*" and "?", ASCII letters compared case-insensitively; "*.*"
// matches every name.
bool MatchesPattern(const std::string& pattern, const std::string& name);
// Name order of a listing: ordinal after upper-casing ASCII letters, then plain bytes.
bool NameLess(const std::string& a, const std::string& b);

} // namespace orlemo::path

namespace orlemo::drives {
// Resolves dosPath against the current directory to both its full DOS form and its host path.
bool ToHostAndDos(const char* dosPath, std::string& host, std::string& fullDos);
} // namespace orlemo::drives
