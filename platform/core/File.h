// CFile: binary files opened by DOS path in the drive namespace, with Windows share modes.
#pragma once

#include "platform/core/Exception.h"
#include "platform/core/Time.h"

#include <memory>
#include <string>

struct CFileStatus {
    CTime m_ctime; // status change time (the host keeps no creation time)
    CTime m_mtime; // last write
    CTime m_atime; // last access
    ULONGLONG m_size = 0;
    BYTE m_attribute = 0;             // FILE_ATTRIBUTE_* as GetFileAttributesA gives them
    char m_szFullName[MAX_PATH] = {}; // full DOS path
};

namespace orlemo {
struct FileBuffer;
struct ShareTicket;
} // namespace orlemo

// An open file. Every failure throws CFileException* with the cause from errno and
// m_strFileName set to the DOS path. Opens that conflict with the share mode of another open
// CFile on the same file in this process fail with sharingViolation; shareCompat counts as
// shareExclusive. CFile keeps a buffer for small reads and writes that callers cannot see:
// Read, Seek, GetPosition and GetLength are exact, and data written is on disk after Flush or
// Close (a write error surfaces as CFileException from Write, Seek, Flush or Close); writes are
// held back only under share modes that keep other CFiles from reading meanwhile. Descriptors
// are never inherited by child processes, modeNoInherit or not. Other processes see no share
// modes. One object belongs to one thread at a time.
class CFile : public CObject {
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
    enum { hFileNull = -1 };

    CFile();
    // Opens or throws CFileException*.
    CFile(LPCTSTR lpszFileName, UINT nOpenFlags);
    // OpenHandle, or throws CFileException*.
    CFile(int hFile, UINT nOpenFlags, LPCTSTR lpszFileName);
    // Closes an open file; never throws (a pending write that fails is lost: call Close first).
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens lpszFileName (relative names resolve against the current directory). modeCreate
    // creates the file, and empties it unless modeNoTruncate is given, but only once the share
    // check has passed. On failure returns FALSE and, when pError is given, fills its m_cause,
    // m_lOsError and m_strFileName; the file stays closed.
    virtual BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    // Takes hFile, an open descriptor (a temporary output's), as this file's, with the access and
    // share mode of nOpenFlags (modeCreate and modeNoTruncate are ignored: nothing is created or
    // emptied); lpszFileName is the DOS path the file's exceptions name. The position starts at
    // 0. On failure returns FALSE with pError filled in as by Open, and hFile closed.
    BOOL OpenHandle(int hFile, UINT nOpenFlags, LPCTSTR lpszFileName,
                    CFileException* pError = nullptr);

    // Reads up to nCount bytes at the position; returns the number read, 0 at the end.
    virtual UINT Read(void* lpBuf, UINT nCount);
    // Reads nCount bytes at ullPos into lpBuf without moving the position or using the buffer
    // (pread(2)). For a file opened for reading that this object does not write: while the file
    // stays open, any thread may call it, several at once. TRUE when all nCount bytes were read;
    // FALSE when the file ends first or the read fails, with lpBuf's content then undefined
    // (a caller that needs the reason reads again through Read). Never throws.
    BOOL ReadAt(ULONGLONG ullPos, void* lpBuf, UINT nCount) const;
    // Writes nCount bytes at the position (growing the file as needed).
    virtual void Write(const void* lpBuf, UINT nCount);
    // Moves the position; returns the new position. A position before 0 throws badSeek.
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    // Writes out buffered data.
    virtual void Flush();
    // Flushes and closes; throws on failure (the file is closed even then). Safe when closed.
    virtual void Close();
    // Closes without throwing, trying to write out buffered data. Safe when closed.
    virtual void Abort();

    BOOL GetStatus(CFileStatus& rStatus) const;
    // Status of the named file; FALSE when it cannot be found.
    static BOOL GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus);

    // The full DOS path given at Open; empty when never opened.
    CString GetFilePath() const { return m_strFileName; }
    // The last component of GetFilePath.
    CString GetFileName() const;

    int m_hFile;

protected:
    CString m_strFileName;

private:
    void ThrowErrno(int err) const;
    BOOL Adopt(int fd, UINT nOpenFlags, const std::string& fullDos, bool bEmpty,
               CFileException* pError);
    void FlushWriteBuffer();
    void CloseHandle(bool bThrow);

    UINT m_nOpenFlags = 0;
    ULONGLONG m_ullPos = 0; // the caller's position
    std::unique_ptr<orlemo::FileBuffer> m_pBuffer;
    std::unique_ptr<orlemo::ShareTicket> m_pShare;
};
