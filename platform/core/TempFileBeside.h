// CTempFileBeside: an output that replaces its target only once it is complete.
#pragma once

#include "platform/core/String.h"
#include "platform/core/Types.h"

#include <string>

// A hidden temporary file beside a target, renamed over the target by Commit and removed by
// the destructor otherwise, so that the target is either left as it was or replaced whole.
// The replacement keeps what the user had: only a regular file is replaced; the new file takes
// the replaced file's permission bits (without set-user-ID and set-group-ID) and, where the
// process may, its owner and group; a new target gets 0666 less the umask. A target that is a
// symbolic link replaces the file the link leads to, and the link stays. A target with other
// hard links is refused: a rename would split them, and writing in place could leave a
// half-written file under every name.
//
// The temporary file is created exclusively (O_EXCL) and never opened by name again: a CFile
// opened for writing on GetPath() writes through the descriptor created here. Commit syncs the
// file before the rename and the folder after it.
//
// Not copyable. One thread uses an object; RemoveAllTempFiles may run on any other.
class CTempFileBeside {
public:
    // Checks that lpszTarget (a DOS path; relative names against the current directory) may be
    // replaced, then creates the temporary file (".orlemo-" and six letters or digits) in the
    // folder of the file it will replace. Throws CFileException* with m_strFileName
    // lpszTarget: accessDenied when the target exists and is not a regular file (a folder, a
    // device, a FIFO, a socket, a link that leads nowhere), may not be written by the user, or
    // has other hard links; badPath when the target cannot be resolved or its link leads out of
    // every drive; otherwise the cause of the host's error (folder missing, not writable, full).
    explicit CTempFileBeside(LPCTSTR lpszTarget);
    // Removes the temporary file unless Commit succeeded or RemoveAllTempFiles took it. Never
    // throws.
    ~CTempFileBeside();
    CTempFileBeside(const CTempFileBeside&) = delete;
    CTempFileBeside& operator=(const CTempFileBeside&) = delete;

    // The temporary file's full DOS path.
    const CString& GetPath() const { return m_strTempPath; }

    // Counts nBytes more written to the file; each 8 MiB, what has been written starts on its
    // way to the disk without a wait for it, so that Commit's sync of a large file has little
    // left to wait for. Best effort: never throws; a write error still shows at Commit.
    void NoteWritten(UINT nBytes);

    // Syncs the temporary file, renames it over the target (the link's file for a link) in one
    // step, and syncs the folder. Every CFile on GetPath() must be closed first. Throws
    // CFileException* with m_strFileName the target as given: accessDenied when the target has
    // meanwhile become something that may not be replaced, fileNotFound when RemoveAllTempFiles
    // took the file, otherwise the cause of the host's error; the target is then as it was.
    void Commit();

private:
    CString m_strTarget;    // as given, for the exceptions
    CString m_strTempPath;  // DOS
    std::string m_tempHost; // host path of the temporary file
    std::string m_destHost; // host path the rename replaces
    int m_fd = -1;          // the temporary file, open for writing
    bool m_bCommitted = false;
    ULONGLONG m_ullUnsynced = 0; // written since the last start of the write-back
};

// Removes every temporary file that is neither committed nor removed yet, for a program that
// ends while a worker cannot: their owners then remove nothing and cannot commit. Any thread.
void RemoveAllTempFiles();

namespace orlemo::tempfile {
// Layer-internal, for CFile::Open: when host is a live temporary file's path, a new descriptor
// of it (open for writing) in fd, and true.
bool DupLive(const std::string& host, int& fd);
} // namespace orlemo::tempfile
