/*
 * Reads and writes files through POSIX descriptors while keeping its own file position and, for
 * small transfers, one buffer per open file. Both ways of opening, by DOS path or by a handed-in
 * descriptor, end in Adopt, which checks the file, takes a ticket from the share table and only
 * then makes the object open. Read, Write and Seek share the position and the buffer, so whichever
 * of them leaves held-back bytes behind flushes them first. CloseHandle undoes it all: flush,
 * ticket, descriptor, then the fields.
 */
#include "platform/core/File.h"

#include "platform/core/PathRules.h"
#include "platform/core/PosixSys.h"
#include "platform/core/ShareTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orlemo {

// Small reads and writes go through one buffer of kSize bytes; larger ones go straight to the
// file. The buffer holds either file bytes at [ullStart, ullStart + nLen) for reading, or
// (bDirty) bytes still to be written there, in which case the caller's position is their end.
struct FileBuffer {
    static constexpr size_t kSize = 64 * 1024;
    std::unique_ptr<char[]> data{new char[kSize]};
    // File offset of data[0]. It stays put while a run of writes grows nLen.
    ULONGLONG ullStart = 0;
    size_t nLen = 0;
    bool bDirty = false;
};

} // namespace orlemo

using namespace orlemo;

namespace {

bool WantsRead(UINT nOpenFlags) {
    return (nOpenFlags & 3) != CFile::modeWrite;
}
bool WantsWrite(UINT nOpenFlags) {
    return (nOpenFlags & 3) != CFile::modeRead;
}

// Another CFile of this process may write to the file only when this one shares writing; the
// read buffer is used only when it may not, so that no other CFile's write goes unseen.
bool MayCacheReads(UINT nOpenFlags) {
    // 0x70 masks the share mode out of the open flags; the low two bits, masked with 3, are the
    // access mode.
    UINT nShare = nOpenFlags & 0x70;
    return nShare != CFile::shareDenyRead && nShare != CFile::shareDenyNone;
}

// Writes are held back only when no other CFile of this process may read the file meanwhile.
bool MayBufferWrites(UINT nOpenFlags) {
    UINT nShare = nOpenFlags & 0x70;
    return nShare != CFile::shareDenyWrite && nShare != CFile::shareDenyNone;
}

// The parent folder of a host path exists: then ENOENT means the file itself is missing.
bool ParentExists(const std::string& host) {
    // For "/x" the slash is at 0 and the part before it is empty, so the root is named outright.
    size_t at = host.rfind('/');
    std::string parent = at == 0 ? "/" : host.substr(0, at);
    sys::FileInfo info;
    return sys::Stat(parent, info) == 0 && info.isDir;
}

// Splits ENOENT in two: with folder /srv/data present but no /srv/data/a, opening
// /srv/data/a/b.txt gives badPath, while a missing /srv/data/b.txt gets the cause
// OsErrorToException has for ENOENT.
int CauseFor(int err, const std::string& host) {
    if (err == ENOENT && !ParentExists(host))
        return CFileException::badPath;
    return CFileException::OsErrorToException(err);
}

void FillStatus(const std::string& fullDos, const std::string& host, const sys::FileInfo& info,
                CFileStatus& rStatus) {
    rStatus.m_ctime = CTime(info.ctime);
    rStatus.m_mtime = CTime(info.mtime);
    rStatus.m_atime = CTime(info.atime);
    rStatus.m_size = info.size;
    // Write access is asked of the host path, not of the FileInfo, so host must name the same file
    // as info.
    rStatus.m_attribute =
        BYTE(path::Attributes(path::LastComponent(fullDos), info, sys::AccessWrite(host) == 0));
    // A name longer than the fixed array is cut, leaving one byte for the NUL.
    size_t n = std::min(fullDos.size(), sizeof rStatus.m_szFullName - 1);
    memcpy(rStatus.m_szFullName, fullDos.data(), n);
    rStatus.m_szFullName[n] = '\0';
}

} // namespace

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
    // The exception object is made before the open so that Open can fill it in. On failure it
    // passes to the catcher, which must Delete() it; on success it is deleted here.
    CFileException* pError = new CFileException;
    if (!Open(lpszFileName, nOpenFlags, pError))
        throw pError;
    pError->Delete();
}

// Takes over hFile whatever happens: a failed OpenHandle has already closed it, so the caller must
// not close it again.
CFile::CFile(int hFile, UINT nOpenFlags, LPCTSTR lpszFileName) : m_hFile(hFileNull) {
    CFileException* pError = new CFileException;
    if (!OpenHandle(hFile, nOpenFlags, lpszFileName, pError))
        throw pError;
    pError->Delete();
}

// A destructor must not throw, so an error in writing the last held-back bytes is lost here. Code
// that needs to know calls Close() first.
CFile::~CFile() {
    CloseHandle(false);
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // The file held before is closed first and its errors are dropped, so after a failed Open the
    // object is closed, not still on the old file.
    CloseHandle(false);
    auto fail = [&](int cause, int err, const std::string& name) {
        if (pError) {
            pError->m_cause = cause;
            pError->m_lOsError = err;
            pError->m_strFileName = name.c_str();
        }
        return FALSE;
    };

    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpszFileName, host, fullDos))
        return fail(CFileException::badPath, ENOENT, lpszFileName ? lpszFileName : "");
    // Bad flags are refused before sys::Open, so that modeCreate cannot leave a new file behind
    // for a call that fails. Access value 3 is none of the three modes.
    if ((nOpenFlags & 3) == 3 || (nOpenFlags & 0x70) > shareDenyNone)
        return fail(CFileException::generic, EINVAL, fullDos);

    sys::Access access = sys::Access::read;
    if ((nOpenFlags & 3) == modeWrite)
        access = sys::Access::write;
    else if ((nOpenFlags & 3) == modeReadWrite)
        access = sys::Access::readWrite;

    int fd = -1;
    if (int err = sys::Open(host, access, (nOpenFlags & modeCreate) != 0, fd))
        return fail(CauseFor(err, host), err, fullDos);
    // sys::Open is told only whether to create; emptying an existing file is left to Adopt. It is
    // asked for only with modeCreate and without modeNoTruncate.
    return Adopt(fd, nOpenFlags, fullDos,
                 (nOpenFlags & modeCreate) != 0 && (nOpenFlags & modeNoTruncate) == 0, pError);
}

BOOL CFile::OpenHandle(int hFile, UINT nOpenFlags, LPCTSTR lpszFileName, CFileException* pError) {
    CloseHandle(false);
    // The name is kept as given, without being resolved; it serves error messages, GetStatus and
    // GetFileName.
    std::string fullDos = lpszFileName ? lpszFileName : "";
    if ((nOpenFlags & 3) == 3 || (nOpenFlags & 0x70) > shareDenyNone) {
        // The descriptor is already ours, so a refusal has to close it too.
        sys::Close(hFile);
        if (pError) {
            pError->m_cause = CFileException::generic;
            pError->m_lOsError = EINVAL;
            pError->m_strFileName = fullDos.c_str();
        }
        return FALSE;
    }
    // The create flags mean nothing for a file that is already open, and passing false keeps its
    // contents.
    return Adopt(hFile, nOpenFlags & ~UINT(modeCreate | modeNoTruncate), fullDos, false, pError);
}

// Owns fd from the first line: a failure closes it and leaves the object closed, because the
// members are set only after the last check.
BOOL CFile::Adopt(int fd, UINT nOpenFlags, const std::string& fullDos, bool bEmpty,
                  CFileException* pError) {
    auto fail = [&](int cause, int err) {
        sys::Close(fd);
        if (pError) {
            pError->m_cause = cause;
            pError->m_lOsError = err;
            pError->m_strFileName = fullDos.c_str();
        }
        return FALSE;
    };
    sys::FileInfo info;
    if (int err = sys::FStat(fd, info))
        return fail(CFileException::OsErrorToException(err), err);
    // A folder opens for reading on POSIX, never as a CFile.
    if (info.isDir)
        return fail(CFileException::accessDenied, EISDIR);

    // The ticket is keyed by device and inode, so two different paths to one file still meet in
    // the share check.
    auto pTicket = share::Acquire(info.dev, info.ino, WantsRead(nOpenFlags), WantsWrite(nOpenFlags),
                                  nOpenFlags);
    if (!pTicket)
        return fail(CFileException::sharingViolation, EBUSY);

    // Emptying waits for the share check, so a refused open never touches the file.
    if (bEmpty && info.size != 0) {
        if (int err = sys::FTruncate(fd, 0)) {
            pTicket.reset();
            return fail(CFileException::OsErrorToException(err), err);
        }
    }

    m_hFile = fd;
    m_nOpenFlags = nOpenFlags;
    // Reads and writes pass this position explicitly, so an adopted descriptor starts at 0
    // wherever its own offset stands.
    m_ullPos = 0;
    m_strFileName = fullDos.c_str();
    m_pShare = std::move(pTicket);
    m_pBuffer.reset();
    return TRUE;
}

void CFile::ThrowErrno(int err) const {
    CFileException::ThrowOsError(err, m_strFileName);
}

// All or nothing: FALSE when the file ends before nCount bytes, though lpBuf may then be partly
// filled. Neither the position nor the buffer is used or changed, so it sees only bytes that have
// reached the file.
BOOL CFile::ReadAt(ULONGLONG ullPos, void* lpBuf, UINT nCount) const {
    if (m_hFile == hFileNull || !WantsRead(m_nOpenFlags))
        return FALSE;
    char* pOut = static_cast<char*>(lpBuf);
    UINT nDone = 0;
    while (nDone < nCount) {
        size_t got = 0;
        if (sys::PRead(m_hFile, pOut + nDone, nCount - nDone, ullPos + nDone, got) != 0 || got == 0)
            return FALSE;
        nDone += UINT(got);
    }
    return TRUE;
}

// Returns fewer than nCount bytes only at the end of the file. If a later piece throws, the
// position has already moved past the pieces copied before it.
UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (nCount == 0)
        return 0;
    if (!WantsRead(m_nOpenFlags))
        AfxThrowFileException(CFileException::accessDenied, EBADF, m_strFileName);
    // The one buffer serves both directions, so held-back bytes must reach the file before it can
    // be refilled, and before a direct read could miss them.
    FlushWriteBuffer();

    char* pOut = static_cast<char*>(lpBuf);
    UINT nDone = 0;
    FileBuffer* pBuf = m_pBuffer.get();
    while (nDone < nCount) {
        // Served from the buffer when the position lies in it.
        if (pBuf && pBuf->nLen && m_ullPos >= pBuf->ullStart &&
            m_ullPos < pBuf->ullStart + pBuf->nLen) {
            // With the buffer holding [0, 65536), a read of 1024 bytes at 65000 takes 536 bytes
            // here; the next turn refills from 65536 and the one after copies the other 488.
            size_t nAt = size_t(m_ullPos - pBuf->ullStart);
            size_t n = std::min<size_t>(nCount - nDone, pBuf->nLen - nAt);
            memcpy(pOut + nDone, pBuf->data.get() + nAt, n);
            nDone += UINT(n);
            m_ullPos += n;
            continue;
        }
        size_t nWant = nCount - nDone;
        // Goes round the buffer for large remainders and for files others may write. One call may
        // return less than asked, so the loop goes on until nCount is met or nothing comes back.
        if (nWant >= FileBuffer::kSize || !MayCacheReads(m_nOpenFlags)) {
            size_t got = 0;
            if (int err = sys::PRead(m_hFile, pOut + nDone, nWant, m_ullPos, got))
                ThrowErrno(err);
            if (got == 0)
                break;
            nDone += UINT(got);
            m_ullPos += got;
            continue;
        }
        if (!pBuf) {
            m_pBuffer = std::make_unique<FileBuffer>();
            pBuf = m_pBuffer.get();
        }
        // Emptied before the read, so that if it throws, the old bytes are not taken for those at
        // the new ullStart.
        pBuf->nLen = 0;
        pBuf->ullStart = m_ullPos;
        size_t got = 0;
        if (int err = sys::PRead(m_hFile, pBuf->data.get(), FileBuffer::kSize, m_ullPos, got))
            ThrowErrno(err);
        if (got == 0)
            break;
        // Nothing is copied yet; the next turn finds the position inside the buffer and serves it
        // from there.
        pBuf->nLen = got;
    }
    return nDone;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    if (nCount == 0)
        return;
    if (!WantsWrite(m_nOpenFlags))
        AfxThrowFileException(CFileException::accessDenied, EBADF, m_strFileName);

    FileBuffer* pBuf = m_pBuffer.get();
    if (pBuf && !pBuf->bDirty)
        pBuf->nLen = 0; // the read buffer would go stale
    // Held-back bytes must form one unbroken run that fits the buffer. In 1000-byte pieces, 65
    // make 65000; the 66th would make 66000, over 65536, so the run is flushed and a new one
    // begins.
    if (pBuf && pBuf->bDirty &&
        (pBuf->ullStart + pBuf->nLen != m_ullPos || pBuf->nLen + nCount > FileBuffer::kSize))
        FlushWriteBuffer();

    const char* pIn = static_cast<const char*>(lpBuf);
    if (nCount >= FileBuffer::kSize || !MayBufferWrites(m_nOpenFlags)) {
        FlushWriteBuffer();
        size_t nDone = 0;
        while (nDone < nCount) {
            size_t put = 0;
            if (int err = sys::PWrite(m_hFile, pIn + nDone, nCount - nDone, m_ullPos, put))
                ThrowErrno(err);
            // A write that takes no bytes yet reports no error would loop forever; it is treated
            // as a full disk.
            if (put == 0)
                ThrowErrno(ENOSPC);
            nDone += put;
            m_ullPos += put;
        }
        return;
    }

    if (!pBuf) {
        m_pBuffer = std::make_unique<FileBuffer>();
        pBuf = m_pBuffer.get();
    }
    if (!pBuf->bDirty) {
        pBuf->bDirty = true;
        pBuf->ullStart = m_ullPos;
        pBuf->nLen = 0;
    }
    // It fits: either the run was just started and nCount is below kSize, or the test above has
    // checked the sum.
    memcpy(pBuf->data.get() + pBuf->nLen, pIn, nCount);
    pBuf->nLen += nCount;
    // Keeps the position at the end of the held-back run, which is what lets the next write join
    // it.
    m_ullPos += nCount;
}

// Leaves m_ullPos alone, since Write has already counted these bytes. It throws on failure, so
// callers that must not throw have to catch.
void CFile::FlushWriteBuffer() {
    FileBuffer* pBuf = m_pBuffer.get();
    if (!pBuf || !pBuf->bDirty)
        return;
    // The bytes leave the buffer whether or not they reach the file: a failed write is reported
    // once, and never repeated by a later call.
    size_t nLen = pBuf->nLen;
    ULONGLONG ullAt = pBuf->ullStart;
    pBuf->bDirty = false;
    pBuf->nLen = 0;
    size_t nDone = 0;
    while (nDone < nLen) {
        size_t put = 0;
        if (int err =
                sys::PWrite(m_hFile, pBuf->data.get() + nDone, nLen - nDone, ullAt + nDone, put))
            ThrowErrno(err);
        if (put == 0)
            ThrowErrno(ENOSPC);
        nDone += put;
    }
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    LONGLONG llBase = 0;
    switch (nFrom) {
    case begin:
        break;
    case current:
        llBase = LONGLONG(m_ullPos);
        break;
    case end:
        // GetLength counts held-back bytes, so an offset from the end is right without a flush.
        llBase = LONGLONG(GetLength());
        break;
    default:
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    }
    // The upper limit is tested by subtraction because the sum itself could overflow. Moving -120
    // from the end of a 100-byte file would give -20 and is refused; a position past the end is
    // allowed.
    if ((lOff < 0 && llBase + lOff < 0) || (lOff > 0 && llBase > INT64_MAX - lOff))
        AfxThrowFileException(CFileException::badSeek, EINVAL, m_strFileName);
    ULONGLONG ullNew = ULONGLONG(llBase + lOff);
    FileBuffer* pBuf = m_pBuffer.get();
    // Seeking to the current position keeps the run going. A flush that throws leaves the position
    // unchanged. A read buffer needs nothing here, as Read checks its range itself.
    if (pBuf && pBuf->bDirty && ullNew != m_ullPos)
        FlushWriteBuffer();
    m_ullPos = ullNew;
    return m_ullPos;
}

ULONGLONG CFile::GetPosition() const {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    return m_ullPos;
}

ULONGLONG CFile::GetLength() const {
    if (m_hFile == hFileNull)
        AfxThrowFileException(CFileException::invalidFile, EBADF, m_strFileName);
    sys::FileInfo info;
    if (int err = sys::FStat(m_hFile, info))
        ThrowErrno(err);
    ULONGLONG ullLen = info.size;
    const FileBuffer* pBuf = m_pBuffer.get();
    // The run may lie inside the file or pass its end: for a 100-byte file, 10 bytes held at 100
    // give 110, while 10 held at 20 still give 100.
    if (pBuf && pBuf->bDirty)
        ullLen = std::max<ULONGLONG>(ullLen, pBuf->ullStart + pBuf->nLen);
    return ullLen;
}

void CFile::Flush() {
    if (m_hFile == hFileNull)
        return;
    // Hands the bytes to the system but asks for no sync to disk. On a closed file Flush does
    // nothing, where Read and Write throw.
    FlushWriteBuffer();
}

// Closes completely even when a step fails, and reports only if bThrow is set. The first error
// counts: a failed flush hides a failed close.
void CFile::CloseHandle(bool bThrow) {
    if (m_hFile == hFileNull)
        return;
    int err = 0;
    try {
        FlushWriteBuffer();
    } catch (CFileException* e) {
        err = e->m_lOsError;
        e->Delete();
    }
    // The ticket goes only after the flush, so whoever opens the file next finds the held-back
    // bytes already written.
    m_pShare.reset();
    int errClose = sys::Close(m_hFile);
    if (!err)
        err = errClose;
    // Copied because the member is emptied before the throw; by then the object is closed and can
    // be opened again.
    CString strName = m_strFileName;
    m_hFile = hFileNull;
    m_nOpenFlags = 0;
    m_ullPos = 0;
    m_pBuffer.reset();
    m_strFileName.Empty();
    if (err && bThrow)
        CFileException::ThrowOsError(err, strName);
}

void CFile::Close() {
    CloseHandle(true);
}

void CFile::Abort() {
    CloseHandle(false);
}

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
    if (m_hFile == hFileNull)
        return FALSE;
    sys::FileInfo info;
    if (sys::FStat(m_hFile, info) != 0)
        return FALSE;
    const FileBuffer* pBuf = m_pBuffer.get();
    if (pBuf && pBuf->bDirty)
        info.size = std::max<uint64_t>(info.size, pBuf->ullStart + pBuf->nLen);
    std::string host, fullDos;
    // Only the host path is needed from this, for the write-access check; the name reported is the
    // stored one.
    drives::ToHostAndDos(m_strFileName, host, fullDos);
    FillStatus(std::string(m_strFileName), host, info, rStatus);
    return TRUE;
}

// Works by path without opening the file, so it takes no share ticket, and the size leaves out
// bytes an open CFile still holds back. rStatus is untouched on FALSE.
BOOL CFile::GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus) {
    std::string host, fullDos;
    if (!drives::ToHostAndDos(lpszFileName, host, fullDos))
        return FALSE;
    sys::FileInfo info;
    if (sys::Stat(host, info) != 0)
        return FALSE;
    FillStatus(fullDos, host, info, rStatus);
    return TRUE;
}

CString CFile::GetFileName() const {
    // Without a backslash the search gives -1 and Mid(0) returns the whole name; in
    // "C:\data\x.txt" it gives 7, and Mid(8) is "x.txt".
    int at = m_strFileName.ReverseFind('\\');
    return m_strFileName.Mid(at + 1);
}
