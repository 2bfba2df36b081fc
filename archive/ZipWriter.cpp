#include "archive/ZipWriter.h"

#include "archive/ParallelDeflate.h"
#include "archive/ZipBlockIndex.h"
#include "archive/ZipNameCodec.h"
#include "platform/core/Drives.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Stores the low 16 bits with the lowest byte first, whatever the machine's byte order or the
// alignment of p: 0x1234 becomes 34 12. Higher bits are dropped.
void StoreWord(BYTE* p, DWORD dwValue) {
    p[0] = static_cast<BYTE>(dwValue);
    p[1] = static_cast<BYTE>(dwValue >> 8);
}

void StoreDword(BYTE* p, DWORD dwValue) {
    StoreWord(p, dwValue & 0xffff);
    StoreWord(p + 2, dwValue >> 16);
}

// Records the level's class in the entry's flags, for information only. Levels 3 to 7 and the
// default -1 give 0.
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
    // Only 9 and -1 are translated; level 4, for example, stays 4. Level 0 does not come here,
    // since BeginEntry refuses it.
    if (nLevel == 9)
        return ZIP_PARALLEL_LEVEL;
    return nLevel < 0 ? 6 : nLevel;
}

void StoreQword(BYTE* p, ULONGLONG ullValue) {
    StoreDword(p, static_cast<DWORD>(ullValue));
    StoreDword(p + 4, static_cast<DWORD>(ullValue >> 32));
}

// True when an entry of ullSize bytes may reach 0xFFFFFFFF bytes, before or after deflate. A
// stream never grows incompressible input by more than a fraction of a percent (zlib's stored
// blocks 5 bytes in 16 KiB, libdeflate's a few bytes per block, the pool 5 bytes per block),
// so 1/256 and a MiB on top leave room to spare.
bool MayNeedZip64(ULONGLONG ullSize) {
    if (ullSize == ZIP_SIZE_UNKNOWN)
        return false;
    if (ullSize >= kMax32)
        return true;
    return ullSize + ullSize / 256 + (1u << 20) >= kMax32;
}

// The central ZIP64 field at its largest: header, both sizes and the offset.
constexpr DWORD kZip64CentralFieldMax = ZIP_EXTRA_HEADER_SIZE + 24;

// The parallel writer's block size for an entry of ullSize bytes (ZIP_SIZE_UNKNOWN when not
// known) whose central header carries dwOtherExtra bytes of other extra fields: the default, or
// blocks large enough that the block index still fits beside the other fields. A source larger
// than the index can describe at the reader's largest block gets that block size and no index.
DWORD BlockSizeFor(ULONGLONG ullSize, DWORD dwOtherExtra) {
    const DWORD dwDefault = CParallelDeflate::DEFAULT_BLOCK_SIZE;
    const DWORD dwFixed =
        ZIP_EXTRA_HEADER_SIZE + ZIP_BLOCK_INDEX_FIXED_SIZE + kZip64CentralFieldMax;
    if (ullSize == ZIP_SIZE_UNKNOWN || dwOtherExtra + dwFixed >= ZIP_EXTRA_MAX_LENGTH)
        return dwDefault;
    const ULONGLONG ullMaxBlocks = (ZIP_EXTRA_MAX_LENGTH - dwOtherExtra - dwFixed) / 4 + 1;
    if (ullSize <= ullMaxBlocks * dwDefault)
        return dwDefault;
    ULONGLONG ullBlock = (ullSize + ullMaxBlocks - 1) / ullMaxBlocks;
    ullBlock = (ullBlock + ZIP_BLOCK_INDEX_MIN_BLOCK - 1) / ZIP_BLOCK_INDEX_MIN_BLOCK *
               ZIP_BLOCK_INDEX_MIN_BLOCK;
    return static_cast<DWORD>(std::min<ULONGLONG>(ullBlock, ZIP_BLOCK_INDEX_MAX_BLOCK));
}

} // namespace

// ZipFileInfo

ZipFileInfo::ZipFileInfo()
    : m_time(CTime::GetCurrentTime()), m_dwDosDateTime(0), m_dwInternalAttr(0),
      m_dwExternalAttr(0) {}

DWORD ZipFileInfo::GetDosDateTime() const {
    // A value set by the caller wins over m_time; 0 means that none was set.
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
    // The date takes the high 16 bits (7 for the year, 4 for the month, 5 for the day), the time
    // the low 16 in steps of two seconds. For 15 March 2024, 10:30:44, the date is 44 * 512 + 3 *
    // 32 + 15 = 22639 and the time 10 * 2048 + 30 * 32 + 22 = 21462.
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

// Copies the data into a chain of blocks, so earlier headers never have to move as the directory
// grows. A header may be split: with 10 bytes free, a 50-byte header puts 10 here and continues in
// a new block.
void CZipDirBuffer::Append(const void* pData, DWORD dwLength) {
    auto NewBlock = []() {
        // The unique_ptr owns the block until its data is allocated, so a failed second allocation
        // does not leak it.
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

// Writes the blocks in the order they were filled and returns the number of bytes written. The
// buffer keeps its contents.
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

CZipWriter::CZipWriter() try : m_nEntryOpen(0), m_dwEntryCount(0), m_nThreads(0) {
    std::memset(&m_state.m_stream, 0, sizeof m_state.m_stream);
    m_state.m_dwBuffered = 0;
    m_state.m_ullLocalHeaderOffset = 0;
    m_state.m_dwNameLength = 0;
    m_state.m_bZip64 = false;
    m_state.m_dwCentralHeaderSize = 0;
    m_state.m_dwFlag = 0;
    m_state.m_nMethod = ZIP_METHOD_DEFLATED;
    m_state.m_pOutBuf.reset(new BYTE[ZIP_BUFFER_SIZE]);
    m_state.m_dwDosDateTime = 0;
    m_state.m_dwCrc32 = 0;
    m_pFile = &m_file;
} catch (...) {
    RethrowAsZipException(nullptr, true);
}

// Does not finish the archive: without CloseArchive, the collected central headers are never
// written.
CZipWriter::~CZipWriter() = default;

void CZipWriter::CreateArchive(LPCTSTR lpszPath, bool bAppend) try {
    if (!IsClosed())
        return;
    UINT nFlags = bAppend ? CFile::modeNoTruncate | CFile::modeWrite | CFile::shareDenyWrite
                          : CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite;
    OpenArchiveFile(lpszPath, nFlags);
    m_file.Seek(0, CFile::end);
} catch (...) {
    RethrowAsZipError();
}

void CZipWriter::FillFileInfo(ZipFileInfo& info, CFile& file) {
    CFileStatus status;
    // When the status cannot be read, m_time keeps its earlier value. A DOS date already set in
    // info still takes precedence over the time stored here.
    if (file.GetStatus(status))
        info.m_time = status.m_mtime;
    info.m_dwExternalAttr = GetFileAttributesA(file.GetFilePath());
}

// Goes straight to the file, past the output buffer, so headers may only be written while no
// compressed data is waiting there.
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

// Empties the buffer and points the zlib stream at its start again. Count and stream pointers must
// change together, because deflate writes directly into this buffer.
void CZipWriter::FlushOutBuf() {
    m_file.Write(m_state.m_pOutBuf.get(), m_state.m_dwBuffered);
    m_state.m_dwBuffered = 0;
    m_state.m_stream.next_out = m_state.m_pOutBuf.get();
    m_state.m_stream.avail_out = ZIP_BUFFER_SIZE;
}

// Receives the compressed data of CParallelDeflate. The buffer is flushed only when more data
// meets a full one, so up to a whole buffer can remain for EndEntry to write.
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
                            const void* pCentralExtra, DWORD dwCentralExtraLen, int nMethod) try {
    // Every refusal comes before anything is written, so an open entry stays open.
    if (nMethod != ZIP_METHOD_DEFLATED || nLevel == 0 || pInfo == nullptr || IsClosed())
        ThrowError(ZIP_ERR_ARGUMENT);
    if ((pLocalExtra == nullptr && dwLocalExtraLen > 0) ||
        (pCentralExtra == nullptr && dwCentralExtraLen > 0))
        ThrowError(ZIP_ERR_ARGUMENT);
    // The size the caller announced holds for this entry only.
    const ULONGLONG ullAnnounced = m_ullSourceSize;
    const bool bZip64Sizes = MayNeedZip64(ullAnnounced);
    m_ullSourceSize = ZIP_SIZE_UNKNOWN;
    std::string strName;
    const bool bUtf8Name = orlemo::zipname::ToDisk(
        lpszName != nullptr && *lpszName != '\0' ? lpszName : ZIP_EMPTY_NAME, strName);
    const size_t nCommentLen = lpszComment != nullptr ? std::strlen(lpszComment) : 0;
    // The 16-bit length fields cannot hold more, nor the end record more entries.
    const DWORD dwZip64Local = bZip64Sizes ? ZIP_ZIP64_LOCAL_FIELD_SIZE : 0;
    if (strName.size() > kMax16 || nCommentLen > kMax16 ||
        dwLocalExtraLen > kMax16 - dwZip64Local || dwCentralExtraLen > kMax16 ||
        m_dwEntryCount + m_nEntryOpen >= kMax16)
        ThrowError(ZIP_ERR_ARGUMENT);

    if (m_nEntryOpen)
        EndEntry();

    m_state.m_dwDosDateTime = pInfo->GetDosDateTime();
    m_state.m_dwFlag = FlagForLevel(nLevel) | (bUtf8Name ? ZIP_FLAG_UTF8 : 0);
    m_state.m_nMethod = nMethod;
    m_state.m_dwCrc32 = 0;
    m_state.m_dwBuffered = 0;
    m_state.m_ullLocalHeaderOffset = m_file.GetPosition();
    m_state.m_dwNameLength = static_cast<DWORD>(strName.size());
    m_state.m_bZip64 = bZip64Sizes;
    BuildCentralHeader(strName, *pInfo, lpszComment, static_cast<DWORD>(nCommentLen), pCentralExtra,
                       dwCentralExtraLen);
    WriteLocalHeader(strName, pLocalExtra, dwLocalExtraLen);
    StartCompressor(nLevel, ullAnnounced, dwCentralExtraLen);
    m_nEntryOpen = 1;
} catch (...) {
    RethrowAsZipError();
}

bool CZipWriter::EntryHasZip64() const {
    // A local header from 0xFFFFFFFF on has its offset in the central header's ZIP64 field.
    return m_state.m_bZip64 || m_state.m_ullLocalHeaderOffset >= kMax32;
}

void CZipWriter::BuildCentralHeader(const std::string& strName, const ZipFileInfo& info,
                                    LPCTSTR lpszComment, DWORD dwCommentLen,
                                    const void* pCentralExtra, DWORD dwCentralExtraLen) {
    const bool bZip64 = EntryHasZip64();
    const DWORD dwNameLen = m_state.m_dwNameLength;
    m_state.m_dwCentralHeaderSize =
        ZIP_CENTRAL_HEADER_SIZE + dwNameLen + dwCentralExtraLen + dwCommentLen;
    m_state.m_pCentralHeader.reset(new BYTE[m_state.m_dwCentralHeaderSize]);
    BYTE* pHeader = m_state.m_pCentralHeader.get();
    StoreDword(pHeader + ZIP_CENTRAL_OFS_SIGNATURE, ZIP_SIG_CENTRAL_HEADER);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_VERSION_MADE_BY,
              bZip64 ? ZIP_VERSION_MADE_BY | ZIP_VERSION_ZIP64 : ZIP_VERSION_MADE_BY);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_VERSION_NEEDED,
              bZip64 ? ZIP_VERSION_ZIP64 : ZIP_VERSION_NEEDED);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_FLAG, m_state.m_dwFlag);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_METHOD, static_cast<DWORD>(m_state.m_nMethod));
    StoreDword(pHeader + ZIP_CENTRAL_OFS_DOS_DATE_TIME, m_state.m_dwDosDateTime);
    // crc-32 and sizes are set by EndEntry.
    StoreDword(pHeader + ZIP_CENTRAL_OFS_CRC32, 0);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_COMPRESSED_SIZE, 0);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_UNCOMPRESSED_SIZE, 0);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_NAME_LENGTH, dwNameLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_EXTRA_LENGTH, dwCentralExtraLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_COMMENT_LENGTH, dwCommentLen);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_DISK_START, 0);
    StoreWord(pHeader + ZIP_CENTRAL_OFS_INTERNAL_ATTR, info.m_dwInternalAttr & 0xffff);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_EXTERNAL_ATTR, info.m_dwExternalAttr);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_LOCAL_OFFSET,
               static_cast<DWORD>(std::min(m_state.m_ullLocalHeaderOffset, kMax32)));
    BYTE* pVar = pHeader + ZIP_CENTRAL_HEADER_SIZE;
    std::memcpy(pVar, strName.data(), dwNameLen);
    pVar += dwNameLen;
    if (dwCentralExtraLen > 0)
        std::memcpy(pVar, pCentralExtra, dwCentralExtraLen);
    pVar += dwCentralExtraLen;
    if (dwCommentLen > 0)
        std::memcpy(pVar, lpszComment, dwCommentLen);
}

void CZipWriter::WriteLocalHeader(const std::string& strName, const void* pLocalExtra,
                                  DWORD dwLocalExtraLen) {
    // One write per field; crc-32 and sizes are patched by EndEntry, into the ZIP64 field when
    // the entry has one.
    const bool bZip64Sizes = m_state.m_bZip64;
    const DWORD dwSizeField = bZip64Sizes ? ZIP_ZIP64_MAX32 : 0;
    const DWORD dwZip64Local = bZip64Sizes ? ZIP_ZIP64_LOCAL_FIELD_SIZE : 0;
    WriteDword(ZIP_SIG_LOCAL_HEADER);
    WriteWord(EntryHasZip64() ? ZIP_VERSION_ZIP64 : ZIP_VERSION_NEEDED);
    WriteWord(static_cast<WORD>(m_state.m_dwFlag));
    WriteWord(static_cast<WORD>(m_state.m_nMethod));
    WriteDword(m_state.m_dwDosDateTime);
    WriteDword(0);           // crc-32
    WriteDword(dwSizeField); // compressed size
    WriteDword(dwSizeField); // uncompressed size
    WriteWord(static_cast<WORD>(m_state.m_dwNameLength));
    WriteWord(static_cast<WORD>(dwLocalExtraLen + dwZip64Local));
    m_file.Write(strName.data(), m_state.m_dwNameLength);
    if (bZip64Sizes) {
        BYTE field[ZIP_ZIP64_LOCAL_FIELD_SIZE] = {};
        StoreWord(field, ZIP_EXTRA_ZIP64);                                        // header id
        StoreWord(field + 2, ZIP_ZIP64_LOCAL_FIELD_SIZE - ZIP_EXTRA_HEADER_SIZE); // data size
        m_file.Write(field, sizeof field); // both sizes 0 until the entry ends
    }
    if (dwLocalExtraLen > 0)
        m_file.Write(pLocalExtra, dwLocalExtraLen);
}

void CZipWriter::StartCompressor(int nLevel, ULONGLONG ullAnnounced, DWORD dwCentralExtraLen) {
    // An entry announced to fit in one block gains nothing from the pool, and zlib's stream of
    // it is the smaller (on 512 KiB of zeros, 525 bytes against libdeflate's 537). The blocks are
    // never so small that the block index would not fit beside the caller's central fields.
    const DWORD dwBlockSize = std::max(CParallelDeflate::ChooseBlockSize(ullAnnounced, m_nThreads),
                                       BlockSizeFor(ullAnnounced, dwCentralExtraLen));
    if (m_nThreads > 0 && (ullAnnounced == ZIP_SIZE_UNKNOWN || ullAnnounced > dwBlockSize)) {
        // The same levels as zlib's are accepted, and refused the same way.
        if (nLevel < -1 || nLevel > 9)
            ThrowError(Z_STREAM_ERROR);
        m_pParallel = std::make_unique<CParallelDeflate>(
            m_nThreads, LibdeflateLevelFor(nLevel), dwBlockSize,
            [this](const BYTE* pData, size_t nLength) { AppendOut(pData, nLength); });
        m_pParallel->SetGiveUpFlag(m_pGiveUp);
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
}

void CZipWriter::WriteEntryData(const void* pData, DWORD dwLength) try {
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
} catch (...) {
    RethrowAsZipError();
}

void CZipWriter::EndEntry() try {
    if (!m_nEntryOpen)
        return;
    ULONGLONG ullCompressed, ullUncompressed;
    // The parallel stream's blocks, for the block index.
    DWORD dwBlockSize = 0;
    std::vector<DWORD> blockLengths;
    if (m_pParallel != nullptr) {
        CheckStatus(m_pParallel->Finish());
        if (m_state.m_dwBuffered > 0)
            FlushOutBuf();
        ullCompressed = m_pParallel->GetTotalOut();
        ullUncompressed = m_pParallel->GetTotalIn();
        m_state.m_dwCrc32 = m_pParallel->GetCrc32();
        dwBlockSize = m_pParallel->GetBlockSize();
        blockLengths = m_pParallel->GetBlockLengths();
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
        ullCompressed = stream.total_out;
        ullUncompressed = stream.total_in;
        CheckStatus(deflateEnd(&stream));
    }
    // Without the ZIP64 field's room in the local header the 32-bit sizes must do.
    const bool bZip64 = m_state.m_bZip64;
    if (!bZip64 && (ullUncompressed >= kMax32 || ullCompressed >= kMax32))
        ThrowError(ZIP_ERR_ARGUMENT);
    const bool bZip64Offset = m_state.m_ullLocalHeaderOffset >= kMax32;

    // The central header's ZIP64 field holds what its 32-bit fields cannot: both sizes of an
    // entry with the field, the offset of a local header from 0xFFFFFFFF on. It goes first.
    BYTE field[ZIP_EXTRA_HEADER_SIZE + 24];
    DWORD dwField = 0;
    if (bZip64 || bZip64Offset) {
        dwField = ZIP_EXTRA_HEADER_SIZE;
        if (bZip64) {
            StoreQword(field + dwField, ullUncompressed);
            StoreQword(field + dwField + 8, ullCompressed);
            dwField += 16;
        }
        if (bZip64Offset) {
            StoreQword(field + dwField, m_state.m_ullLocalHeaderOffset);
            dwField += 8;
        }
        StoreWord(field, ZIP_EXTRA_ZIP64);                     // header id
        StoreWord(field + 2, dwField - ZIP_EXTRA_HEADER_SIZE); // data size
    }
    BYTE* pHeader = m_state.m_pCentralHeader.get();
    const DWORD dwSizeField = bZip64 ? ZIP_ZIP64_MAX32 : static_cast<DWORD>(ullCompressed);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_CRC32, m_state.m_dwCrc32);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_COMPRESSED_SIZE, dwSizeField);
    StoreDword(pHeader + ZIP_CENTRAL_OFS_UNCOMPRESSED_SIZE,
               bZip64 ? ZIP_ZIP64_MAX32 : static_cast<DWORD>(ullUncompressed));
    // The caller's extra field stays between the ZIP64 field and the block index, which goes
    // last and only where it fits the 16-bit length.
    const DWORD dwCallerExtra =
        pHeader[ZIP_CENTRAL_OFS_EXTRA_LENGTH] | pHeader[ZIP_CENTRAL_OFS_EXTRA_LENGTH + 1] << 8;
    if (dwCallerExtra + dwField > kMax16) // extra field length: 16 bits
        ThrowError(ZIP_ERR_ARGUMENT);
    const std::string strIndex = orlemo::zipindex::BlockIndexField(
        dwBlockSize, blockLengths, static_cast<DWORD>(kMax16) - dwCallerExtra - dwField);
    if (dwField > 0 || !strIndex.empty()) {
        const DWORD dwIndex = static_cast<DWORD>(strIndex.size());
        StoreWord(pHeader + ZIP_CENTRAL_OFS_EXTRA_LENGTH, dwCallerExtra + dwField + dwIndex);
        const DWORD dwFixedAndName = ZIP_CENTRAL_HEADER_SIZE + m_state.m_dwNameLength;
        const DWORD dwUpToComment = dwFixedAndName + dwCallerExtra;
        m_dirBuffer.Append(pHeader, dwFixedAndName);
        m_dirBuffer.Append(field, dwField);
        m_dirBuffer.Append(pHeader + dwFixedAndName, dwCallerExtra);
        m_dirBuffer.Append(strIndex.data(), dwIndex);
        m_dirBuffer.Append(pHeader + dwUpToComment, m_state.m_dwCentralHeaderSize - dwUpToComment);
        if (dwField > 0)
            m_bZip64 = true;
    } else {
        m_dirBuffer.Append(pHeader, m_state.m_dwCentralHeaderSize);
    }
    m_state.m_pCentralHeader.reset();

    ULONGLONG ullPos = m_file.GetPosition();
    m_file.Seek(static_cast<LONGLONG>(m_state.m_ullLocalHeaderOffset) + ZIP_LOCAL_OFS_CRC32,
                CFile::begin);
    WriteDword(m_state.m_dwCrc32);
    if (bZip64) {
        // Past the 32-bit sizes (0xFFFFFFFF), the name and the field's header: its two sizes.
        m_file.Seek(8 + 4 + m_state.m_dwNameLength + ZIP_EXTRA_HEADER_SIZE, CFile::current);
        BYTE sizes[16];
        StoreQword(sizes, ullUncompressed);
        StoreQword(sizes + 8, ullCompressed);
        m_file.Write(sizes, sizeof sizes);
    } else {
        WriteDword(static_cast<DWORD>(ullCompressed));
        WriteDword(static_cast<DWORD>(ullUncompressed));
    }
    m_file.Seek(static_cast<LONGLONG>(ullPos), CFile::begin);

    m_nEntryOpen = 0;
    ++m_dwEntryCount;
} catch (...) {
    RethrowAsZipError();
}

void CZipWriter::CloseArchive(LPCTSTR lpszComment) try {
    if (IsClosed())
        return;
    size_t nCommentLen = lpszComment != nullptr ? std::strlen(lpszComment) : 0;
    if (nCommentLen > kMax16) // .ZIP file comment length: 16 bits
        ThrowError(ZIP_ERR_ARGUMENT);
    EndEntry();
    const ULONGLONG ullDirOffset = m_file.GetPosition();
    const DWORD dwDirSize = m_dirBuffer.WriteTo(m_file);
    const ULONGLONG ullDirEnd = ullDirOffset + dwDirSize;

    // The ZIP64 end record and its locator, where an entry has ZIP64 fields or the directory's
    // offset or end does not fit in 32 bits; the end record then says 0xFFFFFFFF for what it
    // cannot hold.
    const bool bZip64 = m_bZip64 || ullDirOffset >= kMax32 || ullDirEnd >= kMax32;
    if (bZip64) {
        BYTE record[ZIP_ZIP64_END_RECORD_SIZE + ZIP_ZIP64_LOCATOR_SIZE];
        BYTE* p = record;
        StoreDword(p, ZIP_SIG_ZIP64_END_RECORD);
        StoreQword(p + 4, ZIP_ZIP64_END_RECORD_REST); // size of zip64 end of central dir record
        StoreWord(p + 12, ZIP_VERSION_MADE_BY | ZIP_VERSION_ZIP64); // version made by
        StoreWord(p + 14, ZIP_VERSION_ZIP64);                       // version needed to extract
        StoreDword(p + 16, 0);                                      // number of this disk
        StoreDword(p + 20, 0);              // number of the disk with the start of the directory
        StoreQword(p + 24, m_dwEntryCount); // total number of entries on this disk
        StoreQword(p + 32, m_dwEntryCount); // total number of entries
        StoreQword(p + 40, dwDirSize);      // size of the central directory
        StoreQword(p + 48, ullDirOffset);   // offset of start of central directory
        p += ZIP_ZIP64_END_RECORD_SIZE;
        StoreDword(p, ZIP_SIG_ZIP64_LOCATOR);
        StoreDword(p + 4, 0);         // number of the disk with the zip64 end record
        StoreQword(p + 8, ullDirEnd); // relative offset of the zip64 end record
        StoreDword(p + 16, 1);        // total number of disks
        m_file.Write(record, sizeof record);
    }

    WriteDword(ZIP_SIG_END_RECORD);
    WriteWord(0); // number of this disk
    WriteWord(0); // number of the disk with the start of the central directory
    WriteWord(static_cast<WORD>(m_dwEntryCount));
    WriteWord(static_cast<WORD>(m_dwEntryCount));
    WriteDword(dwDirSize);
    WriteDword(static_cast<DWORD>(std::min(ullDirOffset, kMax32)));
    WriteWord(static_cast<WORD>(nCommentLen));
    if (nCommentLen > 0)
        m_file.Write(lpszComment, static_cast<UINT>(nCommentLen));
    m_file.Close();
} catch (...) {
    RethrowAsZipError();
}
