// CZipBase: what CZipWriter and CZipReader share: zlib's memory accounting, the open test, and
// the status check and the handler that turn a failing status or a C++ library exception into
// a CZipException.
#pragma once

#include "archive/ZipException.h"
#include "platform/core/File.h"
#include "platform/core/PtrList.h"

// The base of the archive classes; never used alone. An object belongs to the thread that
// created it, and nothing is locked.
class CZipBase {
public:
    // Frees every block still listed in m_allocList (the blocks of a zlib stream that was never
    // ended, e.g. after an exception). Never throws.
    virtual ~CZipBase();
    CZipBase(const CZipBase&) = delete;
    CZipBase& operator=(const CZipBase&) = delete;

    // True when m_pFile is null or its file is not open (m_hFile == CFile::hFileNull).
    bool IsClosed() const;

    // Throws a CZipException for nStatus: its cause from ZipCauseFromStatus, its file name the
    // archive's full path (empty when IsClosed), its writer flag m_bWriter. Never returns.
    [[noreturn]] void ThrowError(int nStatus) const;

    // Returns nStatus when it is 0 (Z_OK) or 2 (Z_NEED_DICT); throws through ThrowError for every
    // other status, Z_STREAM_END (1) included.
    int CheckStatus(int nStatus) const;

    // Inside a handler: RethrowAsZipException with the archive's full path (empty when
    // IsClosed) and m_bWriter. Each public call of the archive classes ends with it, so that
    // what the C++ library throws reaches their callers as a CZipException*. Never returns.
    [[noreturn]] void RethrowAsZipError() const;

    bool m_bTrackAllocs;  // always true: every block zlib gets is listed in m_allocList
    CPtrList m_allocList; // blocks zlib currently holds; owned by this object
    CFile* m_pFile;       // the derived class's archive file (not owned); null until it is set
    bool m_bWriter;       // true for a writer; the reader sets it false

protected:
    // m_bTrackAllocs true, m_allocList empty (block size 10), m_pFile null, m_bWriter true.
    CZipBase();

    // The opaque pointer for a zlib stream: &m_allocList when m_bTrackAllocs, else null.
    void* ZlibOpaque() { return m_bTrackAllocs ? &m_allocList : nullptr; }

    // Opens *m_pFile on lpszPath with nOpenFlags. On failure throws the CFileException* that
    // CFile::Open filled in (cause, errno and DOS path); never a CZipException.
    void OpenArchiveFile(LPCTSTR lpszPath, UINT nOpenFlags);
};

// zlib's zalloc: items * size bytes from the global operator new (nothrow), or null when that
// fails, so that zlib reports Z_MEM_ERROR. When opaque is not null it is the CPtrList* of a
// CZipBase, and the block's address is appended at its tail. Called on the thread that drives
// the stream.
void* ZipAlloc(void* opaque, unsigned int items, unsigned int size);

// zlib's zfree: removes the first node holding address from the CPtrList* opaque (when not
// null), then releases the block with the global operator delete, listed or not.
void ZipFree(void* opaque, void* address);
