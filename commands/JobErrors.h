// How a command's worker turns what went wrong into the reason it shows.
#pragma once

#include "platform/core/Afx.h"

namespace orlemo::commands {

// Thrown inside a worker when the dialog's end asked its job to stop; caught by the worker,
// which then ends without a message.
struct CJobStopped {};

// Thrown inside a worker to end its job with one box that shows m_strText as it stands, without
// the failure's "压缩失败:" line: a refusal of a file that cannot be used as it is.
struct CJobRefused {
    CString m_strText;
};

// Opens lpszPath for reading as a command's source without ever waiting (a FIFO or a device
// never blocks the open) and checks that it is a regular file: CJobRefused with
// lpszNotRegular when it is anything else (a FIFO, a socket, a device, a folder). A file that
// cannot be opened raises its CFileException*.
void OpenRegularFile(LPCTSTR lpszPath, CFile& file, LPCTSTR lpszNotRegular);

// The reason text of e (GetErrorMessage of CZipException or
// CFileException), then e->Delete(). Never empty.
CString ReasonOf(CException* e);

// The reason shown when memory ran out.
CString OutOfMemoryReason();

} // namespace orlemo::commands
