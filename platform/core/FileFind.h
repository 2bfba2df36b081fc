// CFileFind: searching a folder of the drive namespace with a wildcard.
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Time.h"

#include <memory>

namespace orlemo {
struct FindState;
} // namespace orlemo

// A search over one folder. FindFile takes a snapshot of the folder; FindNextFile then moves
// through it. A drive root yields no "." and ".."; any other folder yields both, first. The
// other entries follow by name compared case-insensitively (ordinal after upper-casing ASCII
// letters; other UTF-8 bytes compare as they are). Host names containing "\" are skipped.
// Symbolic links report their target's kind; a dangling link is a file. One object belongs to
// one thread.
class CFileFind : public CObject {
public:
    CFileFind();
    ~CFileFind() override;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Starts a search for pstrName: a DOS path whose last component may hold "*" and "?"
    // (matched case-insensitively; "*.*" matches every name); null means "*.*" in the current
    // directory. TRUE when at least one entry matches. Call FindNextFile before reading the
    // first entry.
    virtual BOOL FindFile(LPCTSTR pstrName = nullptr, DWORD dwUnused = 0);
    // Moves to the next entry. Returns FALSE when the entry it moved to is the last one (it is
    // still valid to read), so the loop is: more = FindFile(); while (more) { more =
    // FindNextFile(); ... }.
    virtual BOOL FindNextFile();
    void Close();

    // The entry's bare name, e.g. "report.txt".
    CString GetFileName() const;
    // The entry's full DOS path, e.g. "C:\data\report.txt".
    CString GetFilePath() const;
    // The name without its extension.
    CString GetFileTitle() const;
    // The searched folder's DOS path, with a trailing "\".
    CString GetRoot() const;

    ULONGLONG GetLength() const;
    BOOL GetLastWriteTime(CTime& refTime) const;

    // TRUE when any bit of dwMask is among the entry's attributes: those GetFileAttributesA gives,
    // except that "." and ".." are never hidden.
    BOOL MatchesMask(DWORD dwMask) const;
    BOOL IsDots() const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }

private:
    std::unique_ptr<orlemo::FindState> m_pState;
};
