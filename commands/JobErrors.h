// How a command's worker turns what went wrong into the reason it shows.
#pragma once

#include "platform/core/Afx.h"

namespace orlemo::commands {

// Thrown inside a worker when the dialog's end asked its job to stop; caught by the worker,
// which then ends without a message.
struct CJobStopped {};

// The reason text of e (GetErrorMessage of CZipException or
// CFileException), then e->Delete(). Never empty.
CString ReasonOf(CException* e);

// The reason shown when memory ran out.
CString OutOfMemoryReason();

} // namespace orlemo::commands
