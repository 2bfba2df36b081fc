// CFileFind: searching a folder of the drive namespace with a wildcard.
#pragma once

#include "platform/core/Object.h"
#include "platform/core/Time.h"

#include <memory>

namespace orlemo {
struct FindState;
} // namespace orlemo

// A search over one folder. FindFile reads the folder's names; FindNextFile then moves through
// them, reading each entry's status (one fstatat) as it comes to it, one entry ahead. An entry
// that is gone by then is left out and counted (GetVanishedCount). A drive root yields no "." and
// ".."; any other folder yields both, first. The other entries follow by name compared
// case-insensitively (ordinal after upper-casing ASCII letters; other UTF-8 bytes compare as they
// are). Host names containing "\" are skipped. Symbolic links report their target's kind; a
// dangling link is a file. One object belongs to one thread.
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
    // The entries of the last FindFile that were left out because they were gone (or their
    // status could not be read) when the search came to them; 0 before any search. Stays
    // readable after Close and after a FindFile that found nothing. With bCountHidden FALSE,
    // hidden names (FILE_ATTRIBUTE_HIDDEN's rule) are not counted, so a caller that
    // leaves hidden entries out has lost nothing it would have shown (a temporary file that
    // comes and goes beside a target, say).
    long GetVanishedCount(BOOL bCountHidden = TRUE) const;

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
    // except that "." and ".." are never hidden. FILE_ATTRIBUTE_READONLY comes from the entry's
    // write bits for the effective user and groups as the kernel picks them (root writes
    // anything; everything on a read-only mount is read-only); access control lists and the
    // immutable flag are not consulted.
    BOOL MatchesMask(DWORD dwMask) const;
    BOOL IsDots() const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }

private:
    std::unique_ptr<orlemo::FindState> m_pState;
    long m_nVanished = 0;
    long m_nVanishedHidden = 0; // of m_nVanished, the hidden names (path::IsHiddenName)
};
