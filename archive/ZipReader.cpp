#include "archive/ZipReader.h"

#include "archive/ZipNameCodec.h"
#include "archive/ZipReaderInflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <cstring>
#include <string>

ZipReadState::ZipReadState() = default;
ZipReadState::~ZipReadState() {
    m_pPipe.reset();
}

CZipReader::CZipReader(LPCTSTR lpszPath) {
    m_pFile = &m_file;
    m_bWriter = false;
    OpenArchive(lpszPath);
}

CZipReader::~CZipReader() = default;

// Header fields are read byte by byte from the file's position, least significant first. A
// field that runs past the end of the file is a broken archive: a short read is never data.

BYTE CZipReader::ReadByte() {
    BYTE b;
    if (m_file.Read(&b, 1) != 1)
        ThrowError(ZIP_ERR_BADARCHIVE);
    return b;
}

WORD CZipReader::ReadWord() {
    WORD wLow = ReadByte();
    return static_cast<WORD>(wLow + ReadByte() * 256);
}

DWORD CZipReader::ReadDword() {
    DWORD dwLow = ReadWord();
    return dwLow + (static_cast<DWORD>(ReadWord()) << 16);
}

void CZipReader::ReadExact(void* pBuf, DWORD dwCount) {
    if (m_file.Read(pBuf, dwCount) != dwCount)
        ThrowError(ZIP_ERR_BADARCHIVE);
}

void CZipReader::SeekTo(DWORD dwPos) {
    m_file.Seek(static_cast<LONGLONG>(dwPos), CFile::begin);
}

void CZipReader::OpenArchive(LPCTSTR lpszPath) {
    if (!IsClosed())
        return;
    OpenArchiveFile(lpszPath, CFile::modeRead | CFile::shareDenyWrite);

    ULONGLONG ullEndPos = FindEndRecord();
    // Archive offsets are 32-bit: an end record beyond that cannot belong to this format.
    if (ullEndPos > 0xffffffff)
        ThrowError(ZIP_ERR_BADARCHIVE);
    DWORD dwEndPos = static_cast<DWORD>(ullEndPos);
    SeekTo(dwEndPos);
    ReadDword();                        // end of central dir signature, matched by the search
    DWORD dwDisk = ReadWord();          // number of this disk
    DWORD dwDirDisk = ReadWord();       // number of the disk with the start of the directory
    DWORD dwEntriesOnDisk = ReadWord(); // total number of entries on this disk
    DWORD dwEntries = ReadWord();       // total number of entries
    if (dwEntriesOnDisk != dwEntries || dwDisk != 0 || dwDirDisk != 0)
        ThrowError(ZIP_ERR_BADARCHIVE);
    m_dwCentralDirSize = ReadDword();   // size of the central directory
    m_dwCentralDirOffset = ReadDword(); // offset of start of central directory
    ReadWord();                         // .ZIP file comment length; the comment is not read
    if (dwEndPos < m_dwCentralDirOffset + m_dwCentralDirSize)
        ThrowError(ZIP_ERR_BADARCHIVE);
    // Bytes in front of the archive (a prefix) shift every offset it stores.
    m_dwArchiveStart = dwEndPos - m_dwCentralDirOffset - m_dwCentralDirSize;
    GoToFirstEntry();
}

ULONGLONG CZipReader::FindEndRecord() {
    ULONGLONG ullLength = m_file.GetLength();
    ULONGLONG ullLimit = ullLength < ZIP_SEARCH_LIMIT ? ullLength : ZIP_SEARCH_LIMIT;
    // Released on every way out, an exception from the file included.
    std::unique_ptr<BYTE[]> pBuf(new BYTE[ZIP_SEARCH_WINDOW]);
    ULONGLONG ullBack = 4;
    ULONGLONG ullFound = 0;
    while (ullBack < ullLimit && ullFound == 0) {
        ullBack = ullBack + ZIP_SEARCH_STEP < ullLimit ? ullBack + ZIP_SEARCH_STEP : ullLimit;
        ULONGLONG ullReadPos = ullLength - ullBack;
        DWORD dwReadSize =
            static_cast<DWORD>(ullLength - ullReadPos < ZIP_SEARCH_WINDOW ? ullLength - ullReadPos
                                                                          : ZIP_SEARCH_WINDOW);
        m_file.Seek(static_cast<LONGLONG>(ullReadPos), CFile::begin);
        ReadExact(pBuf.get(), dwReadSize);
        const BYTE* p = pBuf.get();
        for (DWORD i = dwReadSize - 4 + 1; i-- > 0;) {
            if (p[i] == 0x50 && p[i + 1] == 0x4B && p[i + 2] == 0x05 && p[i + 3] == 0x06) {
                ullFound = ullReadPos + i;
                break;
            }
        }
    }
    // Position 0 doubles as "not found": a record at the very start is not accepted.
    if (ullFound == 0)
        ThrowError(ZIP_ERR_BADARCHIVE);
    return ullFound;
}

void CZipReader::ReadCurrentRecord(ZipEntryInfo& info, DWORD& dwLocalOffset, LPSTR pszName,
                                   DWORD dwNameSize, void* pExtra, DWORD dwExtraSize,
                                   LPSTR pszComment, DWORD dwCommentSize) {
    SeekTo(m_dwArchiveStart + m_dwCurrentDirPos);
    if (ReadDword() != ZIP_SIG_CENTRAL_HEADER) // central file header signature
        ThrowError(ZIP_ERR_BADARCHIVE);
    info.m_dwVersionMadeBy = ReadWord();
    info.m_dwVersionNeeded = ReadWord();
    info.m_dwFlag = ReadWord();
    info.m_dwMethod = ReadWord();
    info.m_dwDosDateTime = ReadDword(); // last mod file time, then date
    info.m_time = CTime(HIWORD(info.m_dwDosDateTime), LOWORD(info.m_dwDosDateTime), -1);
    info.m_dwCrc32 = ReadDword();
    info.m_dwCompressedSize = ReadDword();
    info.m_dwUncompressedSize = ReadDword();
    info.m_dwFileNameLength = ReadWord();
    info.m_dwExtraFieldLength = ReadWord();
    info.m_dwCommentLength = ReadWord();
    info.m_dwDiskNumberStart = ReadWord();
    info.m_dwInternalAttr = ReadWord();
    info.m_dwExternalAttr = ReadDword();
    dwLocalOffset = ReadDword(); // relative offset of local header

    // The variable parts follow: name, extra field, comment. What is passed over is skipped
    // with one seek before the next part that is read.
    DWORD dwSkip = 0;
    if (pszName != nullptr) {
        if (info.m_dwFileNameLength > 0 && dwNameSize > 0) {
            // The whole name (and the extra field that may carry its UTF-8 form) is read,
            // because only the whole name can be converted; the rule on the buffer's size
            // applies to the UTF-8 bytes delivered.
            std::string strExtra;
            std::string strName = ReadDeliveredName(info, strExtra);
            if (strName.size() < dwNameSize) {
                std::memcpy(pszName, strName.data(), strName.size());
                pszName[strName.size()] = '\0';
            } else {
                std::memcpy(pszName, strName.data(), dwNameSize);
            }
            // The name and the extra field are behind; the position is at the comment.
            if (pExtra != nullptr && dwExtraSize > 0 && info.m_dwExtraFieldLength > 0) {
                DWORD dwCopy = info.m_dwExtraFieldLength < dwExtraSize ? info.m_dwExtraFieldLength
                                                                       : dwExtraSize;
                std::memcpy(pExtra, strExtra.data(), dwCopy);
            }
            pExtra = nullptr;
        } else {
            if (info.m_dwFileNameLength < dwNameSize)
                pszName[0] = '\0';
            dwSkip += info.m_dwFileNameLength;
            if (pExtra == nullptr)
                dwSkip += info.m_dwExtraFieldLength;
        }
    } else {
        dwSkip += info.m_dwFileNameLength;
        if (pExtra == nullptr)
            dwSkip += info.m_dwExtraFieldLength;
    }

    if (pExtra != nullptr) {
        DWORD dwCopy =
            info.m_dwExtraFieldLength < dwExtraSize ? info.m_dwExtraFieldLength : dwExtraSize;
        if (dwSkip != 0) {
            m_file.Seek(dwSkip, CFile::current);
            dwSkip = 0;
        }
        if (dwCopy > 0)
            ReadExact(pExtra, dwCopy);
        dwSkip += info.m_dwExtraFieldLength - dwCopy;
    }

    if (pszComment != nullptr) {
        DWORD dwCopy = info.m_dwCommentLength;
        if (info.m_dwCommentLength < dwCommentSize)
            pszComment[info.m_dwCommentLength] = '\0';
        else
            dwCopy = dwCommentSize;
        if (dwSkip != 0)
            m_file.Seek(dwSkip, CFile::current);
        if (dwCopy > 0)
            ReadExact(pszComment, dwCopy);
    }
}

std::string CZipReader::ReadDeliveredName(const ZipEntryInfo& info, std::string& strExtra) {
    std::string strStored(info.m_dwFileNameLength, '\0');
    if (!strStored.empty())
        ReadExact(strStored.data(), info.m_dwFileNameLength);
    strExtra.assign(info.m_dwExtraFieldLength, '\0');
    if (!strExtra.empty())
        ReadExact(strExtra.data(), info.m_dwExtraFieldLength);
    std::string strName;
    if (orlemo::zipname::FindUnicodePath(strStored.data(), strStored.size(),
                                         reinterpret_cast<const unsigned char*>(strExtra.data()),
                                         strExtra.size(), strName))
        return strName;
    return orlemo::zipname::FromDisk(
        strStored.data(), strStored.size(),
        orlemo::zipname::IsStoredAsUtf8(info.m_dwFlag, info.m_dwVersionMadeBy, strStored.data(),
                                        strStored.size()));
}

void CZipReader::GoToFirstEntry() {
    m_dwCurrentDirPos = m_dwCentralDirOffset;
    m_bCurrentEntryValid = false;
    ReadCurrentRecord(m_currentInfo, m_dwCurrentLocalOffset, nullptr, 0, nullptr, 0, nullptr, 0);
    CheckFirstEntry();
    m_bCurrentEntryValid = true;
}

void CZipReader::CheckFirstEntry() {
    // A folder holds no file: extracting it would make an empty file of its name. Its mark is
    // a name that ends in a separator or the MS-DOS folder attribute.
    if ((m_currentInfo.m_dwExternalAttr & ZIP_ATTR_DIRECTORY) != 0)
        ThrowError(ZIP_ERR_FOLDER_ENTRY);
    SeekTo(m_dwArchiveStart + m_dwCurrentDirPos + ZIP_CENTRAL_HEADER_SIZE);
    std::string strExtra;
    std::string strName = ReadDeliveredName(m_currentInfo, strExtra);
    if (!strName.empty() && (strName.back() == '/' || strName.back() == '\\'))
        ThrowError(ZIP_ERR_FOLDER_ENTRY);
    // Stored data is its own uncompressed form: two sizes that differ cannot both be right.
    if (m_currentInfo.m_dwMethod == ZIP_METHOD_STORED &&
        m_currentInfo.m_dwCompressedSize != m_currentInfo.m_dwUncompressedSize)
        ThrowError(Z_DATA_ERROR);
}

void CZipReader::GetEntryInfo(ZipEntryInfo* pInfo, LPSTR pszName, DWORD dwNameSize, void* pExtra,
                              DWORD dwExtraSize, LPSTR pszComment, DWORD dwCommentSize) {
    ZipEntryInfo scratch = {};
    DWORD dwLocalOffset = 0; // always discarded
    ReadCurrentRecord(pInfo != nullptr ? *pInfo : scratch, dwLocalOffset, pszName, dwNameSize,
                      pExtra, dwExtraSize, pszComment, dwCommentSize);
}

void CZipReader::CheckLocalHeader(DWORD& dwNameLength, DWORD& dwExtraLength) {
    SeekTo(m_dwArchiveStart + m_dwCurrentLocalOffset);
    if (ReadDword() != ZIP_SIG_LOCAL_HEADER) // local file header signature
        ThrowError(ZIP_ERR_BADARCHIVE);
    ReadWord();                  // version needed to extract: not compared
    DWORD dwFlag = ReadWord();   // general purpose bit flag: the local one decides bit 3
    DWORD dwMethod = ReadWord(); // compression method
    if (dwMethod != m_currentInfo.m_dwMethod)
        ThrowError(ZIP_ERR_BADARCHIVE);
    if (m_currentInfo.m_dwMethod != ZIP_METHOD_STORED &&
        m_currentInfo.m_dwMethod != ZIP_METHOD_DEFLATED)
        ThrowError(ZIP_ERR_BADARCHIVE);
    ReadDword(); // last mod file time and date: not compared
    // With a data descriptor (bit 3) the local crc-32 and sizes may be 0; the directory governs.
    bool bCompare = (dwFlag & ZIP_FLAG_DATA_DESCRIPTOR) == 0;
    if (ReadDword() != m_currentInfo.m_dwCrc32 && bCompare) // crc-32
        ThrowError(ZIP_ERR_BADARCHIVE);
    if (ReadDword() != m_currentInfo.m_dwCompressedSize && bCompare) // compressed size
        ThrowError(ZIP_ERR_BADARCHIVE);
    if (ReadDword() != m_currentInfo.m_dwUncompressedSize && bCompare) // uncompressed size
        ThrowError(ZIP_ERR_BADARCHIVE);
    dwNameLength = ReadWord(); // file name length
    if (dwNameLength != m_currentInfo.m_dwFileNameLength)
        ThrowError(ZIP_ERR_BADARCHIVE);
    dwExtraLength = ReadWord(); // extra field length: may differ from the directory's
}

void CZipReader::OpenEntry() {
    if (!m_bCurrentEntryValid)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (m_pReadState)
        CloseEntry();
    DWORD dwNameLength = 0;
    DWORD dwExtraLength = 0;
    CheckLocalHeader(dwNameLength, dwExtraLength);

    std::unique_ptr<ZipReadState> pState(new ZipReadState);
    pState->m_pNextIn = nullptr;
    pState->m_dwAvailIn = 0;
    pState->m_pOut = nullptr;
    pState->m_dwOutPos = 0;
    pState->m_dwOutEnd = 0;
    pState->m_pInflate = nullptr;
    pState->m_nInflateError = 0;
    pState->m_dwDataPos =
        m_dwCurrentLocalOffset + ZIP_LOCAL_HEADER_SIZE + dwNameLength + dwExtraLength;
    pState->m_bStreamInit = false;
    pState->m_dwCrc32 = 0;
    pState->m_dwExpectedCrc32 = m_currentInfo.m_dwCrc32;
    pState->m_dwRemainingCompressed = m_currentInfo.m_dwCompressedSize;
    pState->m_dwRemainingUncompressed = m_currentInfo.m_dwUncompressedSize;
    pState->m_dwMethod = m_currentInfo.m_dwMethod;
    pState->m_dwArchiveStart = m_dwArchiveStart;
    pState->m_bStreamEnded = false;
    if (pState->m_dwMethod == ZIP_METHOD_STORED)
        pState->m_pInBuf.reset(new BYTE[ZIP_BUFFER_SIZE]);
    m_pReadState = std::move(pState);

    if (m_pReadState->m_dwMethod != ZIP_METHOD_DEFLATED)
        return;
    // The inflate state (tables and a window of 64 KiB, about 90 KiB in all) comes from the
    // accounting allocator like any block of zlib's, so the base frees it if the entry is never
    // closed.
    // An entry whose inflate cannot be set up is not left open half made.
    void* pBlock = ZipAlloc(ZlibOpaque(), 1, sizeof(inflate_state));
    if (pBlock == nullptr) {
        m_pReadState.reset();
        CheckStatus(Z_MEM_ERROR);
    }
    inflate_state* pInflate = static_cast<inflate_state*>(pBlock);
    isal_inflate_init(pInflate);
    pInflate->crc_flag = ISAL_DEFLATE; // raw deflate: no header, no trailer
    pInflate->hist_bits = 0;           // the whole 32 KiB window
    m_pReadState->m_pInflate = pInflate;
    m_pReadState->m_bStreamInit = true;
    auto drop = [&] {
        ZipFree(ZlibOpaque(), pInflate);
        m_pReadState.reset();
    };
    try {
        m_pReadState->m_pPipe.reset(new CZipInflatePipe(
            pInflate, m_currentInfo.m_dwUncompressedSize, m_currentInfo.m_dwCompressedSize));
    } catch (...) {
        drop();
        throw;
    }
}

bool CZipReader::RefillInput() {
    ZipReadState& state = *m_pReadState;
    if (state.m_dwRemainingCompressed == 0)
        return false;
    DWORD n = state.m_dwRemainingCompressed < ZIP_BUFFER_SIZE ? state.m_dwRemainingCompressed
                                                              : ZIP_BUFFER_SIZE;
    // Every refill seeks first, so reads of headers in between do no harm.
    SeekTo(state.m_dwArchiveStart + state.m_dwDataPos);
    ReadExact(state.m_pInBuf.get(), n);
    state.m_dwDataPos += n;
    state.m_dwRemainingCompressed -= n;
    state.m_pNextIn = state.m_pInBuf.get();
    state.m_dwAvailIn = n;
    return true;
}

void CZipReader::NextOutput() {
    ZipReadState& state = *m_pReadState;
    CZipInflatePipe& pipe = *state.m_pPipe;
    const CZipInflatePipe::Output* pOut = nullptr;
    while (pOut == nullptr) {
        // Every free input slot gets the next piece; every read seeks first, so reads of
        // headers in between do no harm.
        while (state.m_dwRemainingCompressed > 0) {
            BYTE* pIn = pipe.FreeInput();
            if (pIn == nullptr)
                break;
            DWORD n = state.m_dwRemainingCompressed < ZIP_INFLATE_INPUT_SIZE
                          ? state.m_dwRemainingCompressed
                          : ZIP_INFLATE_INPUT_SIZE;
            SeekTo(state.m_dwArchiveStart + state.m_dwDataPos);
            ReadExact(pIn, n);
            state.m_dwDataPos += n;
            state.m_dwRemainingCompressed -= n;
            pipe.PushInput(n);
        }
        if (state.m_dwRemainingCompressed == 0)
            pipe.EndInput();
        pOut = pipe.TakeOutput(state.m_dwRemainingCompressed > 0);
        // The slot held before is the engine's again: nothing may point into it.
        state.m_pOut = nullptr;
        state.m_dwOutPos = 0;
        state.m_dwOutEnd = 0;
    }
    state.m_pOut = pOut->pBuf.get();
    state.m_dwOutEnd = pOut->dwSize;
    state.m_dwCrc32 = pOut->dwCrc32;
    state.m_bStreamEnded = pOut->bEnd;
    state.m_nInflateError = pOut->nError;
}

DWORD CZipReader::ReadEntryData(void* pBuf, DWORD dwSize) {
    if (!m_pReadState)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (dwSize == 0 || pBuf == nullptr)
        return 0;
    ZipReadState& state = *m_pReadState;
    BYTE* pOut = static_cast<BYTE*>(pBuf);
    DWORD dwWanted =
        dwSize < state.m_dwRemainingUncompressed ? dwSize : state.m_dwRemainingUncompressed;
    DWORD dwDelivered = 0;

    while (dwDelivered < dwWanted) {
        const BYTE* pFrom;
        DWORD dwAvailable;
        if (state.m_dwMethod == ZIP_METHOD_STORED) {
            // Stored data that ends before its uncompressed size: no input can ever come.
            if (state.m_dwAvailIn == 0 && !RefillInput())
                ThrowError(ZIP_ERR_BADARCHIVE);
            pFrom = state.m_pNextIn;
            dwAvailable = state.m_dwAvailIn;
        } else {
            if (state.m_dwOutPos == state.m_dwOutEnd) {
                // After the end of the deflate stream nothing more can come, whatever the
                // directory says. What came out before damage was found is delivered first,
                // then the failure, again at every call: the engine is not called on it again.
                if (state.m_bStreamEnded)
                    break;
                if (state.m_nInflateError != 0)
                    ThrowError(state.m_nInflateError);
                NextOutput();
                continue;
            }
            pFrom = state.m_pOut + state.m_dwOutPos;
            dwAvailable = state.m_dwOutEnd - state.m_dwOutPos;
        }
        DWORD k = dwWanted - dwDelivered < dwAvailable ? dwWanted - dwDelivered : dwAvailable;
        std::memcpy(pOut + dwDelivered, pFrom, k);
        // The engine's thread computes the CRC-32 of inflated bytes.
        if (state.m_dwMethod == ZIP_METHOD_STORED)
            state.m_dwCrc32 = crc32_gzip_refl(state.m_dwCrc32, pOut + dwDelivered, k);
        state.m_dwRemainingUncompressed -= k;
        dwDelivered += k;
        if (state.m_dwMethod == ZIP_METHOD_STORED) {
            state.m_pNextIn += k;
            state.m_dwAvailIn -= k;
        } else {
            state.m_dwOutPos += k;
        }
    }
    return dwDelivered;
}

bool CZipReader::StreamEndsHere() {
    ZipReadState& state = *m_pReadState;
    if (state.m_dwOutPos < state.m_dwOutEnd)
        return false;
    if (state.m_bStreamEnded)
        return true;
    if (state.m_nInflateError != 0)
        ThrowError(state.m_nInflateError);
    NextOutput();
    if (state.m_dwOutEnd > 0)
        return false;
    if (state.m_bStreamEnded)
        return true;
    ThrowError(state.m_nInflateError);
}

void CZipReader::CloseEntry() {
    if (!m_pReadState)
        return;
    ZipReadState& state = *m_pReadState;
    // Only an entry delivered up to its recorded size is checked. A deflate stream that ends
    // before that size goes unchecked here; callers compare what they received with
    // m_dwUncompressedSize to catch it. One that goes on past that size is refused: its
    // recorded size is wrong, whatever the CRC-32 of the bytes up to it says.
    if (state.m_dwRemainingUncompressed == 0) {
        if (state.m_dwCrc32 != state.m_dwExpectedCrc32)
            ThrowError(ZIP_ERR_CRC);
        if (state.m_dwMethod == ZIP_METHOD_DEFLATED && !StreamEndsHere())
            ThrowError(Z_DATA_ERROR);
    }
    // The engine's thread ends before its state goes.
    state.m_pPipe.reset();
    if (state.m_bStreamInit)
        ZipFree(ZlibOpaque(), state.m_pInflate);
    m_pReadState.reset();
}

void CZipReader::CloseArchive() {
    if (IsClosed())
        return;
    if (m_pReadState)
        CloseEntry();
    m_file.Close();
}
