#include "archive/ZipWriter.h"

#include "archive/ParallelDeflate.h"
#include "archive/ZipNameCodec.h"
#include "platform/core/Drives.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void StoreWord(BYTE* p, DWORD dwValue) {
    p[0] = static_cast<BYTE>(dwValue);
    p[1] = static_cast<BYTE>(dwValue >> 8);
}

void StoreDword(BYTE* p, DWORD dwValue) {
    StoreWord(p, dwValue & 0xffff);
    StoreWord(p + 2, dwValue >> 16);
}

DWORD FlagForLevel(int nLevel) {
    switch (nLevel) {
    case 8:
    case 9:
        return ZIP_FLAG_LEVEL_BIT1;
    case 2:
        return ZIP_FLAG_LEVEL_BIT2;
    case 1:
        return ZIP_FLAG_LEVEL_BIT1 | ZIP_FLAG_LEVEL_BIT2;
    default:
        return 0;
    }
}

constexpr ULONGLONG kMax16 = 0xffff;
constexpr ULONGLONG kMax32 = 0xffffffff;

// zlib's levels -1 to 9 in libdeflate's terms; -1 is zlib's default, 6.
int LibdeflateLevelFor(int nLevel) {
    if (nLevel == 9)
        return ZIP_PARALLEL_LEVEL;
    return nLevel < 0 ? 6 : nLevel;
}

} // namespace

// ZipFileInfo

ZipFileInfo::ZipFileInfo()
    : m_time(CTime::GetCurrentTime()), m_dwDosDateTime(0), m_dwInternalAttr(0),
      m_dwExternalAttr(0) {}

DWORD ZipFileInfo::GetDosDateTime() const {
    if (m_dwDosDateTime != 0)
        return m_dwDosDateTime;
    struct tm tmLocal;
    if (m_time.GetLocalTm(&tmLocal) == nullptr)
        return ZIP_DOS_DATE_TIME_MIN;
    int nYear = tmLocal.tm_year + 1900;
    // The DOS date holds the years 1980 to 2107 only.
    if (nYear < 1980)
        return ZIP_DOS_DATE_TIME_MIN;
    if (nYear > 2107)
        return ZIP_DOS_DATE_TIME_MAX;
    DWORD dwDate =
        static_cast<DWORD>((nYear - 1980) * 512 + (tmLocal.tm_mon + 1) * 32 + tmLocal.tm_mday);
    DWORD dwTime =
        static_cast<DWORD>(tmLocal.tm_hour * 2048 + tmLocal.tm_min * 32 + tmLocal.tm_sec / 2);
    return dwDate * 65536 + dwTime;
}

// CZipDirBuffer

CZipDirBuffer::~CZipDirBuffer() {
    Block* pBlock = m_pFirst;
    while (pBlock != nullptr) {
        Block* pNext = pBlock->m_pNext;
        delete pBlock;
        pBlock = pNext;
    }
}

void CZipDirBuffer::Append(const void* pData, DWORD dwLength) {
    auto NewBlock = []() {
        std::unique_ptr<Block> pBlock(new Block);
        pBlock->m_pData.reset(new BYTE[ZIP_DIR_BLOCK_SIZE]);
        return pBlock.release();
    };
    if (m_pFirst == nullptr)
        m_pFirst = m_pLast = NewBlock();
    const BYTE* pSrc = static_cast<const BYTE*>(pData);
    while (dwLength > 0) {
        if (m_pLast->m_dwFree == 0) {
            Block* pBlock = NewBlock();
            m_pLast->m_pNext = pBlock;
            m_pLast = pBlock;
        }
        DWORD dwCopy = dwLength < m_pLast->m_dwFree ? dwLength : m_pLast->m_dwFree;
        std::memcpy(m_pLast->m_pData.get() + m_pLast->m_dwUsed, pSrc, dwCopy);
        m_pLast->m_dwUsed += dwCopy;
        m_pLast->m_dwFree -= dwCopy;
        pSrc += dwCopy;
        dwLength -= dwCopy;
    }
}

DWORD CZipDirBuffer::WriteTo(CFile& file) const {
    DWORD dwTotal = 0;
    for (const Block* pBlock = m_pFirst; pBlock != nullptr; pBlock = pBlock->m_pNext) {
        if (pBlock->m_dwUsed == 0)
            continue;
        file.Write(pBlock->m_pData.get(), pBlock->m_dwUsed);
        dwTotal += pBlock->m_dwUsed;
    }
    return dwTotal;
}

// CZipWriter

CZipWriter::CZipWriter(LPCTSTR lpszPath, bool bAppend) : CZipWriter() {
    CreateArchive(lpszPath, bAppend);
}

CZipWriter::CZipWriter(int hFile, LPCTSTR lpszPath) : CZipWriter() {
    CFileException* pError = new CFileException;
    if (!m_file.OpenHandle(hFile, CFile::modeWrite | CFile::shareDenyWrite, lpszPath, pError))
        throw pError;
    pError->Delete();
}

CZipWriter::CZipWriter() : m_nEntryOpen(0), m_dwEntryCount(0), m_nThreads(0) {
    std::memset(&m_state.m_stream, 0, sizeof m_state.m_stream);
    m_state.m_dwBuffered = 0;
    m_state.m_dwLocalHeaderOffset = 0;
    m_state.m_dwCentralHeaderSize = 0;
    m_state.m_dwFlag = 0;
    m_state.m_nMethod = ZIP_METHOD_DEFLATED;
    m_state.m_pOutBuf.reset(new BYTE[ZIP_BUFFER_SIZE]);
    m_state.m_dwDosDateTime = 0;
    m_state.m_dwCrc32 = 0;
    m_pFile = &m_file;
}

CZipWriter::~CZipWriter() = default;

void CZipWriter::CreateArchive(LPCTSTR lpszPath, bool bAppend) {
    if (!IsClosed())
        return;
    UINT nFlags = bAppend ? CFile::modeNoTruncate | CFile::modeWrite | CFile::shareDenyWrite
                          : CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite;
    OpenArchiveFile(lpszPath, nFlags);
    m_file.Seek(0, CFile::end);
}

void CZipWriter::FillFileInfo(ZipFileInfo& info, CFile& file) {
    CFileStatus status;
    if (file.GetStatus(status))
        info.m_time = status.m_mtime;
    info.m_dwExternalAttr = GetFileAttributesA(file.GetFilePath());
}

void CZipWriter::WriteWord(WORD w) {
    BYTE b[2];
    StoreWord(b, w);
    m_file.Write(b, sizeof b);
}

void CZipWriter::WriteDword(DWORD dw) {
    BYTE b[4];
    StoreDword(b, dw);
    m_file.Write(b, sizeof b);
}

void CZipWriter::FlushOutBuf() {
    m_file.Write(m_state.m_pOutBuf.get(), m_state.m_dwBuffered);
    m_state.m_dwBuffered = 0;
    m_state.m_stream.next_out = m_state.m_pOutBuf.get();
    m_state.m_stream.avail_out = ZIP_BUFFER_SIZE;
}

void CZipWriter::AppendOut(const BYTE* pData, size_t nLength) {
    while (nLength > 0) {
        if (m_state.m_dwBuffered == ZIP_BUFFER_SIZE)
            FlushOutBuf();
        DWORD dwCopy =
            static_cast<DWORD>(std::min<size_t>(nLength, ZIP_BUFFER_SIZE - m_state.m_dwBuffered));
        std::memcpy(m_state.m_pOutBuf.get() + m_state.m_dwBuffered, pData, dwCopy);
        m_state.m_dwBuffered += dwCopy;
        pData += dwCopy;
        nLength -= dwCopy;
    }
}

void CZipWriter::BeginEntry(LPCTSTR lpszName, const ZipFileInfo* pInfo, int nLevel,
                            LPCTSTR lpszComment, const void* pLocalExtra, DWORD dwLocalExtraLen,
                            const void* pCentralExtra, DWORD dwCentralExtraLen, int nMethod) {
    // Every refusal comes before anything is written, so an open entry stays open.
    if (nMethod != ZIP_METHOD_DEFLATED || nLevel == 0 || pInfo == nullptr || IsClosed())
        ThrowError(ZIP_ERR_ARGUMENT);
    if ((pLocalExtra == nullptr && dwLocalExtraLen > 0) ||
        (pCentralExtra == nullptr && dwCentralExtraLen > 0))
        ThrowError(ZIP_ERR_ARGUMENT);
    std::string strName;
    bool bUtf8Name = orlemo::zipname::ToDisk(
        lpszName != nullptr && *lpszName != '\0' ? lpszName : ZIP_EMPTY_NAME, strName);
    size_t nCommentLen = lpszComment != nullptr ? std::strlen(lpszComment) : 0;
    // The 16-bit length fields cannot hold more, nor the end record more entries.
    if (strName.size() > kMax16 || nCommentLen > kMax16 || dwLocalExtraLen > kMax16 ||
        dwCentralExtraLen > kMax16 || m_dwEntryCount + m_nEntryOpen >= kMax16)
        ThrowError(ZIP_ERR_ARGUMENT);

    if (m_nEntryOpen)
        EndEntry();

    ULONGLONG ullOffset = m_file.GetPosition();
    if (ullOffset > kMax32) // relative offset of local header: 32 bits
        ThrowError(ZIP_ERR_ARGUMENT);

    DWORD dwNameLen = static_cast<DWORD>(strName.size());
    DWORD dwCommentLen = static_cast<DWORD>(nCommentLen);
    m_state.m_dwDosDateTime = pInfo->GetDosDateTime();
    m_state.m_dwFlag = FlagForLevel(nLevel) | (bUtf8Name ? ZIP_FLAG_UTF8 : 0);
    m_state.m_nMethod = nMethod;
    m_state.m_dwCrc32 = 0;
    m_state.m_dwBuffered = 0;
    m_state.m_dwLocalHeaderOffset = static_cast<DWORD>(ullOffset);

    m_state.m_dwCentralHeaderSize =
        ZIP_CENTRAL_HEADER_SIZE + dwNameLen + dwCentralExtraLen + dwCommentLen;
    m_state.m_pCentralHeader.reset(new BYTE[m_state.m_dwCentralHeaderSize]);
    BYTE* pHeader = m_state.m_pCentralHeader.get();
    StoreDword(pHeader + ZIP_CENTRAL_OFS_SIGNATURE, ZIP_SIG_CENTRAL_HEADER);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_VERSION_MADE_BY, ZIP_VERSION_MADE_BY);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_VERSION_NEEDED, ZIP_VERSION_NEEDED);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_FLAG, m_state.m_dwFlag);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_METHOD, static_cast<DWORD>(nMethod));
    StoreDword(pHeader + ZIP_CENTRAL_OFS_DOS_DATE_TIME, m_state.m_dwDosDateTime);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_CRC32, 0);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_COMPRESSED_SIZE, 0);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_UNCOMPRESSED_SIZE, 0);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_NAME_LENGTH, dwNameLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_EXTRA_LENGTH, dwCentralExtraLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_COMMENT_LENGTH, dwCommentLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_DISK_START, 0);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_INTERNAL_ATTR, pInfo->m_dwInternalAttr & 0xffff);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_EXTERNAL_ATTR, pInfo->m_dwExternalAttr);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_LOCAL_OFFSET, m_state.m_dwLocalHeaderOffset);
    BYTE* pVar = pHeader + ZIP_CENTRAL_HEADER_SIZE;
    std::memcpy(pVar, strName.data(), dwNameLen);
    pVar += dwNameLen;
    if (dwCentralExtraLen > 0)
        std::memcpy(pVar, pCentralExtra, dwCentralExtraLen);
    pVar += dwCentralExtraLen;
    if (dwCommentLen > 0)
        std::memcpy(pVar, lpszComment, dwCommentLen);

    // Local file header, one write per field; crc-32 and sizes are patched by EndEntry.
    WriteDword(ZIP_SIG_LOCAL_HEADER);
    WriteWord(ZIP_VERSION_NEEDED);
    WriteWord(static_cast<WORD>(m_state.m_dwFlag));
    WriteWord(static_cast<WORD>(nMethod));
    WriteDword(m_state.m_dwDosDateTime);
    WriteDword(0); // crc-32
    WriteDword(0); // compressed size
    WriteDword(0); // uncompressed size
    WriteWord(static_cast<WORD>(dwNameLen));
    WriteWord(static_cast<WORD>(dwLocalExtraLen));
    m_file.Write(strName.data(), dwNameLen);
    if (dwLocalExtraLen > 0)
        m_file.Write(pLocalExtra, dwLocalExtraLen);

    if (m_nThreads > 0) {
        // The same levels as zlib's are accepted, and refused the same way.
        if (nLevel < -1 || nLevel > 9)
            ThrowError(Z_STREAM_ERROR);
        m_pParallel = std::make_unique<CParallelDeflate>(
            m_nThreads, LibdeflateLevelFor(nLevel), CParallelDeflate::DEFAULT_BLOCK_SIZE,
            [this](const BYTE* pData, size_t nLength) { AppendOut(pData, nLength); });
        m_nEntryOpen = 1;
        return;
    }

    z_stream& stream = m_state.m_stream;
    std::memset(&stream, 0, sizeof stream);
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = m_state.m_pOutBuf.get();
    stream.avail_out = ZIP_BUFFER_SIZE;
    stream.zalloc = ZipAlloc;
    stream.zfree = ZipFree;
    stream.opaque = ZlibOpaque();
    CheckStatus(deflateInit2(&stream, nLevel, Z_DEFLATED, ZIP_WINDOW_BITS, ZIP_MEM_LEVEL,
                             Z_DEFAULT_STRATEGY));
    m_nEntryOpen = 1;
}

void CZipWriter::WriteEntryData(const void* pData, DWORD dwLength) {
    if (!m_nEntryOpen)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (pData == nullptr && dwLength > 0)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (dwLength == 0)
        return; // crc32 over no bytes with a null pointer would restart the CRC-32
    if (m_pParallel != nullptr) {
        CheckStatus(m_pParallel->Write(pData, dwLength));
        return;
    }
    z_stream& stream = m_state.m_stream;
    // deflate never writes through next_in; zlib's type lacks the const.
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(pData));
    stream.avail_in = dwLength;
    m_state.m_dwCrc32 = crc32(m_state.m_dwCrc32, static_cast<const Bytef*>(pData), dwLength);
    int nStatus = Z_OK;
    while (stream.avail_in > 0 && nStatus == Z_OK) {
        if (stream.avail_out == 0)
            FlushOutBuf();
        uLong before = stream.total_out;
        nStatus = deflate(&stream, Z_NO_FLUSH);
        m_state.m_dwBuffered += static_cast<DWORD>(stream.total_out - before);
    }
    CheckStatus(nStatus);
}

void CZipWriter::EndEntry() {
    if (!m_nEntryOpen)
        return;
    ULONGLONG ullCompressed, ullUncompressed;
    if (m_pParallel != nullptr) {
        CheckStatus(m_pParallel->Finish());
        if (m_state.m_dwBuffered > 0)
            FlushOutBuf();
        ullCompressed = m_pParallel->GetTotalOut();
        ullUncompressed = m_pParallel->GetTotalIn();
        m_state.m_dwCrc32 = m_pParallel->GetCrc32();
        // The sizes are 32-bit fields; a larger entry cannot be described.
        if (ullUncompressed > kMax32 || ullCompressed > kMax32)
            ThrowError(ZIP_ERR_ARGUMENT);
        m_pParallel.reset();
    } else {
        z_stream& stream = m_state.m_stream;
        stream.avail_in = 0;
        int nStatus;
        do {
            if (stream.avail_out == 0)
                FlushOutBuf();
            uLong before = stream.total_out;
            nStatus = deflate(&stream, Z_FINISH);
            m_state.m_dwBuffered += static_cast<DWORD>(stream.total_out - before);
        } while (nStatus == Z_OK);
        if (nStatus == Z_STREAM_END)
            nStatus = Z_OK;
        CheckStatus(nStatus);
        if (m_state.m_dwBuffered > 0)
            FlushOutBuf();
        // The sizes are 32-bit fields; a larger entry cannot be described.
        if (stream.total_in > kMax32 || stream.total_out > kMax32)
            ThrowError(ZIP_ERR_ARGUMENT);
        ullCompressed = stream.total_out;
        ullUncompressed = stream.total_in;
        CheckStatus(deflateEnd(&stream));
    }
    DWORD dwCompressed = static_cast<DWORD>(ullCompressed);
    DWORD dwUncompressed = static_cast<DWORD>(ullUncompressed);

    BYTE* pHeader = m_state.m_pCentralHeader.get();
    StoreDword(pHeader + ZIP_CENTRAL_OFS_CRC32, m_state.m_dwCrc32);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_COMPRESSED_SIZE, dwCompressed);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_UNCOMPRESSED_SIZE, dwUncompressed);
    m_dirBuffer.Append(pHeader, m_state.m_dwCentralHeaderSize);
    m_state.m_pCentralHeader.reset();

    ULONGLONG ullPos = m_file.GetPosition();
    m_file.Seek(static_cast<LONGLONG>(m_state.m_dwLocalHeaderOffset) + ZIP_LOCAL_OFS_CRC32,
                CFile::begin);
    WriteDword(m_state.m_dwCrc32);
    WriteDword(dwCompressed);
    WriteDword(dwUncompressed);
    m_file.Seek(static_cast<LONGLONG>(ullPos), CFile::begin);

    m_nEntryOpen = 0;
    ++m_dwEntryCount;
}

void CZipWriter::CloseArchive(LPCTSTR lpszComment) {
    if (IsClosed())
        return;
    size_t nCommentLen = lpszComment != nullptr ? std::strlen(lpszComment) : 0;
    if (nCommentLen > kMax16) // .ZIP file comment length: 16 bits
        ThrowError(ZIP_ERR_ARGUMENT);
    EndEntry();
    ULONGLONG ullDirOffset = m_file.GetPosition();
    ULONGLONG ullDirSize = 0;
    for (const CZipDirBuffer::Block* p = m_dirBuffer.m_pFirst; p != nullptr; p = p->m_pNext)
        ullDirSize += p->m_dwUsed;
    // The offset of start of central directory and its size are 32-bit fields, and the end
    // record must lie within 32 bits too: a reader finds the directory from its position.
    if (ullDirOffset + ullDirSize > kMax32)
        ThrowError(ZIP_ERR_ARGUMENT);
    DWORD dwDirSize = m_dirBuffer.WriteTo(m_file);

    WriteDword(ZIP_SIG_END_RECORD);
    WriteWord(0); // number of this disk
    WriteWord(0); // number of the disk with the start of the central directory
    WriteWord(static_cast<WORD>(m_dwEntryCount));
    WriteWord(static_cast<WORD>(m_dwEntryCount));
    WriteDword(dwDirSize);
    WriteDword(static_cast<DWORD>(ullDirOffset));
    WriteWord(static_cast<WORD>(nCommentLen));
    if (nCommentLen > 0)
        m_file.Write(lpszComment, static_cast<UINT>(nCommentLen));
    m_file.Close();
}
