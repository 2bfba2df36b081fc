#include "archive/ZipBase.h"

#include <memory>
#include <new>

CZipBase::CZipBase()
    : m_bTrackAllocs(true), m_allocList(ZIP_ALLOC_LIST_BLOCK_SIZE), m_pFile(nullptr),
      m_bWriter(true) {}

CZipBase::~CZipBase() {
    POSITION pos = m_allocList.GetHeadPosition();
    while (pos != nullptr)
        ::operator delete(m_allocList.GetNext(pos));
    m_allocList.RemoveAll();
}

bool CZipBase::IsClosed() const {
    if (m_pFile == nullptr)
        return true;
    return m_pFile->m_hFile == CFile::hFileNull;
}

void CZipBase::ThrowError(int nStatus) const {
    CString strPath;
    if (!IsClosed())
        strPath = m_pFile->GetFilePath();
    RaiseZipException(nStatus, strPath, m_bWriter);
}

int CZipBase::CheckStatus(int nStatus) const {
    if (nStatus == 0 || nStatus == 2) // Z_OK, Z_NEED_DICT
        return nStatus;
    ThrowError(nStatus);
}

void CZipBase::RethrowAsZipError() const {
    CString strPath;
    if (!IsClosed())
        strPath = m_pFile->GetFilePath();
    RethrowAsZipException(strPath, m_bWriter);
}

void CZipBase::OpenArchiveFile(LPCTSTR lpszPath, UINT nOpenFlags) {
    // The exception object is released with Delete() also when Open itself throws.
    auto release = [](CFileException* p) { p->Delete(); };
    std::unique_ptr<CFileException, decltype(release)> pError(
        new CFileException(CFileException::none, -1, nullptr), release);
    if (!m_pFile->Open(lpszPath, nOpenFlags, pError.get()))
        throw pError.release();
}

void* ZipAlloc(void* opaque, unsigned int items, unsigned int size) {
    // Where size_t is 32 bits wide the product can overflow: that request cannot be met.
    if (size != 0 && items > static_cast<size_t>(-1) / size)
        return nullptr;
    void* pBlock = ::operator new(static_cast<size_t>(items) * size, std::nothrow);
    if (pBlock == nullptr || opaque == nullptr)
        return pBlock;
    // zlib is C: no exception may pass through it. A list node that cannot be had is an
    // allocation failure like any other.
    try {
        static_cast<CPtrList*>(opaque)->AddTail(pBlock);
    } catch (const std::bad_alloc&) {
        ::operator delete(pBlock);
        return nullptr;
    }
    return pBlock;
}

void ZipFree(void* opaque, void* address) {
    if (opaque != nullptr) {
        CPtrList* pList = static_cast<CPtrList*>(opaque);
        POSITION pos = pList->Find(address);
        if (pos != nullptr)
            pList->RemoveAt(pos);
    }
    ::operator delete(address);
}
