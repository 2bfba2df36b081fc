// The record in which the listing thread hands one folder entry to the main dialog.
#pragma once

#include "platform/core/Types.h"

// One folder entry as the file list shows it. The listing thread owns one record per listing
// and fills it again for every entry; the dialog's handlers only read it, and only while the
// thread waits in SendMessage for them.
struct FileListEntry {
    char szName[256]; // the entry's bare name, NUL-terminated
    char szDate[20];  // the last-write date as text ("12/22/26")
    char szSize[20];  // "0Bytes" .. "1024Bytes", "1KB" ...; empty for a folder
    int32_t bFolder;  // 1 for a folder, 0 for a file
};
static_assert(sizeof(FileListEntry) == 300, "FileListEntry is the 300-byte record");

// Writes the size text of a file of nLength bytes into pszSize (20 bytes): up to 1024 bytes the
// byte count with "Bytes", above it the whole KiB with "KB", from the full 64-bit length.
void FormatSizeText(ULONGLONG nLength, char* pszSize);
