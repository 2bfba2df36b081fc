// Functions of the platform's C run-time library: path splitting, byte compare, rename.
#pragma once

#include "platform/core/Types.h"

#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// Splits path (separators "\" or "/") into its parts; each output may be null. drive: "C:" or
// ""; dir: the folders up to and including the last separator; fname: the last component up
// to its last "."; ext: from that "." on (or ""). Each part is cut to its _MAX_* size, NUL
// included.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);

// Compares byte by byte (unsigned), case-sensitively: < 0, 0 when equal, > 0.
int _mbscmp(const unsigned char* string1, const unsigned char* string2);

// Renames oldName to newName, both DOS paths of the drive namespace (relative names against the
// current directory). Never replaces an existing newName. Returns 0 on success; -1 with errno
// set otherwise (EEXIST when newName exists, ENOENT when oldName or the drive is missing,
// EBUSY when the file is open in this process with a share mode).
int DosRename(LPCSTR oldName, LPCSTR newName);
