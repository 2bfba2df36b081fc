// The drive namespace: DOS paths ("C:\data\x.txt") over host folders, and the current directory.
#pragma once

#include "platform/core/Types.h"

#include <string>
#include <vector>

namespace orlemo::drives {

struct Drive {
    char letter;      // 'A'..'Z'
    std::string host; // absolute host folder, without a trailing '/' except for "/" itself
};

// Replaces the whole map (tests point every drive at a temporary folder) and resets the current
// directory to the root of the first drive in letter order. Letters are upper-cased; host
// folders are taken as absolute and lose trailing slashes. Thread-safe.
void SetMap(const std::vector<Drive>& map);
// The map in letter order. Thread-safe.
std::vector<Drive> Map();
// The default map: ORLEMO_DRIVES ("C=/srv/data;D=/mnt/usb") when set and valid; otherwise
// C: = $HOME, Z: = "/", and each medium under /media/$USER and /run/media/$USER from D: on.
// Resets the current directory to "C:\" (or the first drive's root).
void ResetToDefault();

// Resolves a DOS path (separators "\" or "/"; relative names against the current directory;
// "." and ".." never climb above the drive root) to its full DOS form, e.g. "C:\a\b" or "C:\".
// False when the drive is not mapped or the name cannot be a path.
bool ToFullDos(const char* dosPath, std::string& fullDos);
// As ToFullDos, then the host path under the drive's folder.
bool ToHost(const char* dosPath, std::string& host);
// The DOS form of an absolute host path, under the drive whose folder (as mapped, or with its
// links resolved) is its longest prefix; "" when no drive holds it or a component contains '\'.
std::string ToDos(const std::string& host);

} // namespace orlemo::drives

// Copies the current directory (full DOS form, e.g. "C:\data") into lpBuffer. Returns its length
// without the NUL; when nBufferLength is too small, returns the size needed including the NUL
// and leaves the buffer alone.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
// Makes lpPathName (resolved as above) the current directory. FALSE when the drive is not
// mapped, or the folder is missing, not a folder, or cannot be read.
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_ARCHIVE for other files, plus
// FILE_ATTRIBUTE_HIDDEN for names starting with "." and FILE_ATTRIBUTE_READONLY when the user
// may not write; INVALID_FILE_ATTRIBUTES when the path does not exist. Symbolic links report
// their target; a dangling link is a file.
DWORD GetFileAttributesA(LPCSTR lpFileName);
// Writes "C:\<NUL>D:\<NUL>...<NUL>" in map order. Returns the length without the final NUL;
// when nBufferLength is too small, returns the size needed including it and writes nothing.
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
// Full DOS form of lpFileName into lpBuffer; *lpFilePart (when given) points at its last
// component. Return conventions as GetCurrentDirectoryA; 0 when the name cannot be resolved.
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);

#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetFileAttributes GetFileAttributesA
#define GetLogicalDriveStrings GetLogicalDriveStringsA
#define GetFullPathName GetFullPathNameA
