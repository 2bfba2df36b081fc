// CTempFileBeside: an output that takes its target's name only once it is complete.
#pragma once

#include "platform/core/String.h"
#include "platform/core/Types.h"

#include <atomic>
#include <cstdint>
#include <string>

// The output of a command, written in the target's folder and given the target's name by
// Commit, so that the target is either left as it was or replaced whole, and a program that
// ends any other way (a crash, kill -9) leaves nothing behind.
//
// The folder is opened once, by the constructor, and held as a descriptor: every later step
// works in that folder by one name, so a folder renamed or swapped for a link meanwhile never
// sends the output elsewhere. The temporary file is an unnamed file in it (O_TMPFILE), named
// only at Commit (linkat through /proc/self/fd); where the file system cannot make one, it is
// an exclusive hidden name (".orlemo-" and six letters or digits) instead, removed unless
// committed. Writers take a descriptor of it (DuplicateHandle); nothing finds it by name.
//
// What is replaced is only what the user chose:
// - A target that does not exist when the object is made is named with no-replace semantics:
//   anything found at its name at Commit (a file, a link, a folder) stays as it is, and Commit
//   returns FALSE.
// - An existing target must be a regular file, or a link to one, that the user may write and
//   that has no other hard links. A link's file is replaced in its own folder and the link
//   stays, except a link in a sticky, world-writable folder owned by neither the folder's owner
//   nor the user, which is never followed. The new file takes the replaced file's permission
//   bits (without set-user-ID and set-group-ID) and, where the process may, its owner and group;
//   a new target gets 0666 less the umask.
//
// Not copyable. One thread uses an object; RemoveAllTempFiles may run on any other.
class CTempFileBeside {
public:
    // Opens the folder of lpszTarget (a DOS path; relative names against the current
    // directory), checks what stands at its name, and creates the temporary file beside the file
    // it will replace. Throws CFileException* with m_strFileName lpszTarget: accessDenied when
    // the target exists and may not be replaced (not a regular file, a link that leads nowhere
    // or out of a sticky folder's owner's hands, not writable by the user, other hard links);
    // badPath when the target cannot be resolved or its link leads out of every drive;
    // otherwise the cause of the host's error (folder missing, not writable, full).
    explicit CTempFileBeside(LPCTSTR lpszTarget);
    // Removes the temporary file unless Commit named it. Never throws.
    ~CTempFileBeside();
    CTempFileBeside(const CTempFileBeside&) = delete;
    CTempFileBeside& operator=(const CTempFileBeside&) = delete;

    // A new descriptor of the temporary file, open for writing, for a CFile or a writer to take
    // and close. Throws CFileException* (the target's name) when none can be made.
    int DuplicateHandle() const;

    // The target as given.
    const CString& GetTarget() const { return m_strTarget; }
    // TRUE when the target existed when the object was made, so that Commit replaces it.
    BOOL ReplacesTarget() const { return m_bReplace; }
    // The file Commit writes, as the folder it is named in (device and inode) and its name
    // there: two objects with the same key would write the same file.
    const std::string& GetTargetKey() const { return m_strKey; }

    // Counts nBytes more written to the file; each 8 MiB, what has been written since the last
    // time (up to the file's end) starts on its way to the disk without a wait for it, so that
    // Commit's sync of a large file has little left to wait for, and no page is asked for twice.
    // Best effort: never throws; a write error still shows at Commit.
    void NoteWritten(UINT nBytes);

    // Syncs the temporary file, gives it the target's name in one step, and syncs the folder.
    // Every descriptor handed out must be closed first. Returns FALSE, with nothing named and
    // nothing replaced, when the target did not exist when the object was made and something
    // now stands at its name. Throws CFileException* with m_strFileName the target as given:
    // accessDenied when the replaced target has meanwhile become something that may not be
    // replaced (or its link now leads elsewhere), fileNotFound when RemoveAllTempFiles took the
    // file, otherwise the cause of the host's error; the target is then as it was.
    BOOL Commit();

private:
    enum State { live, committing, committed, abandoned };
    friend void RemoveAllTempFiles();

    void OpenDestination(const std::string& host);
    void CreateFile();
    // Closes the file's and the folders' descriptors that are open.
    void CloseDescriptors();
    void TakeReplacedFilesOwner();
    BOOL NameNew();
    void Replace();
    void CheckStillReplaceable() const;

    CString m_strTarget;       // as given, for the exceptions
    int m_nFolderFd = -1;      // the folder the target's name is in
    std::string m_strName;     // the target's name in it
    int m_nDestFolderFd = -1;  // the folder of the file replaced (a link's own), else -1
    std::string m_strDestName; // the name replaced there (a link's file's name)
    bool m_bReplace = false;   // the target existed
    bool m_bLink = false;      // the target is a link, m_strLinkText its text
    std::string m_strLinkText;
    uint32_t m_nDestUid = 0, m_nDestGid = 0; // the file replaced, when m_bReplace
    unsigned m_nDestPerms = 0;
    std::string m_strKey;
    int m_fd = -1;           // the temporary file, open for writing
    std::string m_strHidden; // its name when the folder could not make an unnamed file
    std::atomic<int> m_nState{live};
    ULONGLONG m_ullUnsynced = 0;      // written since the last start of the write-back
    ULONGLONG m_ullWritebackFrom = 0; // the file's end at the last start of the write-back

    int DestFolder() const { return m_nDestFolderFd >= 0 ? m_nDestFolderFd : m_nFolderFd; }
};

// Takes every temporary file that is neither committed nor being committed: none of them can
// commit any more, and the named ones are removed. For a program that ends while its workers
// cannot; waits at most kRemoveTempWaitMs for a file system that does not answer (an unnamed
// file needs no removal: it goes with the process). Any thread.
void RemoveAllTempFiles();
constexpr unsigned kRemoveTempWaitMs = 300;

namespace orlemo::tempfile {
// For tests: false makes every new temporary file a hidden name, as on a file system that
// cannot make unnamed files; true (the default) tries an unnamed file first. Any thread.
void UseUnnamedFiles(bool bUse);
} // namespace orlemo::tempfile
