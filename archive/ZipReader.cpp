#include "archive/ZipReader.h"

#include "archive/ZipBlockInflate.h"
#include "archive/ZipNameCodec.h"
#include "archive/ZipReaderInflate.h"

#include <isa-l/crc.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr ULONGLONG kMax32 = ZIP_ZIP64_MAX32;

ULONGLONG LoadLe(const BYTE* p, int nBytes) {
    ULONGLONG v = 0;
    for (int i = nBytes; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// Copies strPart to pszOut, a buffer of dwSize bytes: whole and NUL-terminated when it is
// shorter than dwSize, otherwise its first dwSize bytes without a NUL.
void CopyWithNulRule(const std::string& strPart, LPSTR pszOut, DWORD dwSize) {
    if (strPart.size() < dwSize) {
        std::memcpy(pszOut, strPart.data(), strPart.size());
        pszOut[strPart.size()] = '\0';
        return;
    }
    std::memcpy(pszOut, strPart.data(), dwSize);
}

// The values a ZIP64 extended information extra field (0x0001) gives a header. Each of the
// four is wanted when its header field holds its maximum; the field holds the wanted ones in
// this order. bBothSizes: a local header's field, which holds both sizes whenever it is there.
struct Zip64Values {
    ULONGLONG ullUncompressed = 0, ullCompressed = 0, ullLocalOffset = 0;
};
enum Zip64Field { kZip64Absent, kZip64Read, kZip64TooShort };
Zip64Field ReadZip64Field(const std::string& strExtra, bool bUncompressed, bool bCompressed,
                          bool bOffset, bool bDisk, bool bBothSizes, Zip64Values& values) {
    const BYTE* p = reinterpret_cast<const BYTE*>(strExtra.data());
    const size_t n = strExtra.size();
    size_t at = 0;
    // Extra fields that do not add up to their length end the search, as for the name's field.
    while (n - at >= ZIP_EXTRA_HEADER_SIZE) {
        const DWORD dwId = static_cast<DWORD>(LoadLe(p + at, 2));        // header id
        const size_t nData = static_cast<size_t>(LoadLe(p + at + 2, 2)); // data size
        if (nData > n - at - ZIP_EXTRA_HEADER_SIZE)
            return kZip64Absent;
        if (dwId != ZIP_EXTRA_ZIP64) {
            at += ZIP_EXTRA_HEADER_SIZE + nData;
            continue;
        }
        const BYTE* pData = p + at + ZIP_EXTRA_HEADER_SIZE;
        size_t nUsed = 0;
        auto take = [&](size_t nWidth, ULONGLONG& v) {
            if (nData - nUsed < nWidth)
                return false;
            v = LoadLe(pData + nUsed, static_cast<int>(nWidth));
            nUsed += nWidth;
            return true;
        };
        ULONGLONG ullDisk = 0;
        if (bBothSizes && (bUncompressed || bCompressed) && nData >= 16)
            bUncompressed = bCompressed = true;
        if ((bUncompressed && !take(8, values.ullUncompressed)) ||
            (bCompressed && !take(8, values.ullCompressed)) ||
            (bOffset && !take(8, values.ullLocalOffset)) || (bDisk && !take(4, ullDisk)))
            return kZip64TooShort;
        return kZip64Read;
    }
    return kZip64Absent;
}

} // namespace

ZipReadState::ZipReadState() = default;
ZipReadState::~ZipReadState() = default;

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

ULONGLONG CZipReader::ReadQword() {
    ULONGLONG ullLow = ReadDword();
    return ullLow + (static_cast<ULONGLONG>(ReadDword()) << 32);
}

void CZipReader::SeekTo(ULONGLONG ullPos) {
    // Every position is checked against the file's length before it is used, so it fits.
    m_file.Seek(static_cast<LONGLONG>(ullPos), CFile::begin);
}

bool CZipReader::InsideFile(ULONGLONG ullPos, ULONGLONG ullLength) const {
    // Sums are compared without overflow: each part alone must fit first.
    if (m_ullArchiveStart > m_ullFileLength || ullPos > m_ullFileLength - m_ullArchiveStart)
        return false;
    return ullLength <= m_ullFileLength - m_ullArchiveStart - ullPos;
}

void CZipReader::OpenArchive(LPCTSTR lpszPath) try {
    if (!IsClosed())
        return;
    OpenArchiveFile(lpszPath, CFile::modeRead | CFile::shareDenyWrite);
    m_ullFileLength = m_file.GetLength();
    m_ullArchiveStart = 0;

    const ULONGLONG ullEndPos = FindEndRecord();
    SeekTo(ullEndPos);
    ReadDword();                        // end of central dir signature, matched by the search
    DWORD dwDisk = ReadWord();          // number of this disk
    DWORD dwDirDisk = ReadWord();       // number of the disk with the start of the directory
    DWORD dwEntriesOnDisk = ReadWord(); // total number of entries on this disk
    DWORD dwEntries = ReadWord();       // total number of entries
    DWORD dwDirSize = ReadDword();      // size of the central directory
    DWORD dwDirOffset = ReadDword();    // offset of start of central directory
    ReadWord();                         // .ZIP file comment length; the comment is not read
    m_ullEntryCount = dwEntries;
    m_ullCentralDirSize = dwDirSize;
    m_ullCentralDirOffset = dwDirOffset;

    // The directory ends where the end record starts, or the ZIP64 end record when a locator
    // stands right before the end record.
    ULONGLONG ullDirEnd = ullEndPos;
    bool bZip64 = false;
    if (ullEndPos >= ZIP_ZIP64_LOCATOR_SIZE) {
        SeekTo(ullEndPos - ZIP_ZIP64_LOCATOR_SIZE);
        bZip64 = ReadDword() == ZIP_SIG_ZIP64_LOCATOR; // zip64 end of central dir locator
    }
    // Four bytes that read as a locator's signature may be the directory's own (a name or an
    // extra field ending right before the end record). When the 32-bit record holds no maximum
    // it stands on its own, and a locator whose ZIP64 end record is not there is no locator.
    const bool bPlainSuffices = dwDisk != ZIP_ZIP64_MAX16 && dwDirDisk != ZIP_ZIP64_MAX16 &&
                                dwEntriesOnDisk != ZIP_ZIP64_MAX16 &&
                                dwEntries != ZIP_ZIP64_MAX16 && dwDirSize != kMax32 &&
                                dwDirOffset != kMax32;
    if (bZip64 && bPlainSuffices) {
        try {
            ullDirEnd = ReadZip64EndRecord(ullEndPos - ZIP_ZIP64_LOCATOR_SIZE);
        } catch (CZipException* e) {
            e->Delete();
            bZip64 = false;
            m_ullEntryCount = dwEntries;
            m_ullCentralDirSize = dwDirSize;
            m_ullCentralDirOffset = dwDirOffset;
        }
    } else if (bZip64) {
        ullDirEnd = ReadZip64EndRecord(ullEndPos - ZIP_ZIP64_LOCATOR_SIZE);
    }
    if (bZip64) {
        // The 32-bit record says either the same or its maximum.
        auto agrees = [](ULONGLONG ullSmall, ULONGLONG ullMax, ULONGLONG ullValue) {
            return ullSmall == ullMax || ullSmall == ullValue;
        };
        if (!agrees(dwDisk, ZIP_ZIP64_MAX16, 0) || !agrees(dwDirDisk, ZIP_ZIP64_MAX16, 0) ||
            !agrees(dwEntriesOnDisk, ZIP_ZIP64_MAX16, m_ullEntryCount) ||
            !agrees(dwEntries, ZIP_ZIP64_MAX16, m_ullEntryCount) ||
            !agrees(dwDirSize, kMax32, m_ullCentralDirSize) ||
            !agrees(dwDirOffset, kMax32, m_ullCentralDirOffset))
            ThrowError(ZIP_ERR_BADARCHIVE);
    } else if (dwEntriesOnDisk != dwEntries || dwDisk != 0 || dwDirDisk != 0) {
        ThrowError(ZIP_ERR_BADARCHIVE);
    }
    // A directory of no entry holds nothing to extract.
    if (m_ullEntryCount == 0)
        ThrowError(ZIP_ERR_BADARCHIVE);
    // The directory lies before its end: offset and size are added in 64 bits, each checked
    // before the sum, so that neither can wrap around.
    if (m_ullCentralDirOffset > ullDirEnd ||
        m_ullCentralDirSize > ullDirEnd - m_ullCentralDirOffset)
        ThrowError(ZIP_ERR_BADARCHIVE);
    // Bytes in front of the archive (a prefix) shift every offset it stores.
    m_ullArchiveStart = ullDirEnd - m_ullCentralDirOffset - m_ullCentralDirSize;
    GoToFirstEntry();
} catch (...) {
    RethrowAsZipError();
}

ULONGLONG CZipReader::ReadZip64EndRecord(ULONGLONG ullLocatorPos) {
    SeekTo(ullLocatorPos + 4);
    DWORD dwRecordDisk = ReadDword();        // number of the disk with the zip64 end record
    ULONGLONG ullRecordOffset = ReadQword(); // relative offset of the zip64 end record
    DWORD dwDisks = ReadDword();             // total number of disks
    if (dwRecordDisk != 0 || dwDisks > 1)
        ThrowError(ZIP_ERR_BADARCHIVE);
    // The record ends right before the locator. Its recorded offset counts from the archive's
    // start, which bytes in front of the archive move; the record is looked for at the offset
    // first, then where a record without extensible data would stand.
    ULONGLONG ullPos = ullRecordOffset;
    bool bFound = false;
    for (int nTry = 0; nTry < 2 && !bFound; ++nTry) {
        if (nTry == 1) {
            if (ullLocatorPos < ZIP_ZIP64_END_RECORD_SIZE)
                break;
            ullPos = ullLocatorPos - ZIP_ZIP64_END_RECORD_SIZE;
        }
        if (ullPos > ullLocatorPos || ullLocatorPos - ullPos < ZIP_ZIP64_END_RECORD_SIZE)
            continue;
        SeekTo(ullPos);
        if (ReadDword() != ZIP_SIG_ZIP64_END_RECORD) // zip64 end of central dir signature
            continue;
        // size of zip64 end of central directory record: it must end at the locator.
        ULONGLONG ullRest = ReadQword();
        bFound = ullRest >= ZIP_ZIP64_END_RECORD_REST && ullRest == ullLocatorPos - ullPos - 12;
    }
    if (!bFound)
        ThrowError(ZIP_ERR_BADARCHIVE);
    ReadWord();                               // version made by
    ReadWord();                               // version needed to extract
    DWORD dwDisk = ReadDword();               // number of this disk
    DWORD dwDirDisk = ReadDword();            // number of the disk with the start of the directory
    ULONGLONG ullEntriesOnDisk = ReadQword(); // total number of entries on this disk
    m_ullEntryCount = ReadQword();            // total number of entries
    m_ullCentralDirSize = ReadQword();        // size of the central directory
    m_ullCentralDirOffset = ReadQword();      // offset of start of central directory
    if (dwDisk != 0 || dwDirDisk != 0 || ullEntriesOnDisk != m_ullEntryCount)
        ThrowError(ZIP_ERR_BADARCHIVE);
    return ullPos;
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

void CZipReader::ReadCurrentRecord(ZipEntryInfo& info, ULONGLONG& ullLocalOffset, LPSTR pszName,
                                   DWORD dwNameSize, void* pExtra, DWORD dwExtraSize,
                                   LPSTR pszComment, DWORD dwCommentSize) {
    ReadCentralFields(info, ullLocalOffset);
    ResolveZip64Fields(info, ullLocalOffset);
    CopyVariableParts(info, pszName, dwNameSize, pExtra, dwExtraSize, pszComment, dwCommentSize);
}

void CZipReader::ReadCentralFields(ZipEntryInfo& info, ULONGLONG& ullLocalOffset) {
    SeekTo(m_ullArchiveStart + m_ullCurrentDirPos);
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
    ullLocalOffset = ReadDword(); // relative offset of local header

    // The whole record lies inside the directory, its comment included, and so inside the file.
    const ULONGLONG ullDirEnd = m_ullCentralDirOffset + m_ullCentralDirSize;
    const ULONGLONG ullRecordSize = ZIP_CENTRAL_HEADER_SIZE + info.m_dwFileNameLength +
                                    info.m_dwExtraFieldLength + info.m_dwCommentLength;
    if (m_ullCurrentDirPos > ullDirEnd || ullRecordSize > ullDirEnd - m_ullCurrentDirPos)
        ThrowError(ZIP_ERR_BADARCHIVE);
}

void CZipReader::ResolveZip64Fields(ZipEntryInfo& info, ULONGLONG& ullLocalOffset) {
    // A size or offset at its 32-bit maximum has its value in the ZIP64 extra field, and a
    // disk number at its 16-bit maximum its own. A field of 0xFFFFFFFF without ZIP64 counts as it
    // stands: this writer once stored sizes of 4 GiB - 1 that way.
    info.m_ullCompressedSize = info.m_dwCompressedSize;
    info.m_ullUncompressedSize = info.m_dwUncompressedSize;
    const bool bU = info.m_dwUncompressedSize == kMax32;
    const bool bC = info.m_dwCompressedSize == kMax32;
    const bool bO = ullLocalOffset == kMax32;
    const bool bD = info.m_dwDiskNumberStart == ZIP_ZIP64_MAX16;
    if (!bU && !bC && !bO && !bD)
        return;
    const std::string strExtra =
        ReadPartAt(RecordPartPos(info, kRecordExtra), info.m_dwExtraFieldLength);
    Zip64Values values;
    switch (ReadZip64Field(strExtra, bU, bC, bO, bD, false, values)) {
    case kZip64TooShort:
        ThrowError(ZIP_ERR_BADARCHIVE);
    case kZip64Read:
        if (bU)
            info.m_ullUncompressedSize = values.ullUncompressed;
        if (bC)
            info.m_ullCompressedSize = values.ullCompressed;
        if (bO)
            ullLocalOffset = values.ullLocalOffset;
        break;
    case kZip64Absent:
        break;
    }
}

// The name, extra field and comment of a record each start at their own position, so that
// each part is read (or passed over) on its own.
ULONGLONG CZipReader::RecordPartPos(const ZipEntryInfo& info, RecordPart part) const {
    ULONGLONG ullPos = m_ullArchiveStart + m_ullCurrentDirPos + ZIP_CENTRAL_HEADER_SIZE;
    if (part == kRecordName)
        return ullPos;
    ullPos += info.m_dwFileNameLength;
    if (part == kRecordExtra)
        return ullPos;
    return ullPos + info.m_dwExtraFieldLength;
}

std::string CZipReader::ReadPartAt(ULONGLONG ullPos, DWORD dwLength) {
    std::string strPart(dwLength, '\0');
    if (dwLength == 0)
        return strPart;
    SeekTo(ullPos);
    ReadExact(strPart.data(), dwLength);
    return strPart;
}

void CZipReader::CopyVariableParts(const ZipEntryInfo& info, LPSTR pszName, DWORD dwNameSize,
                                   void* pExtra, DWORD dwExtraSize, LPSTR pszComment,
                                   DWORD dwCommentSize) {
    // Only the whole name can be converted, so the whole of it is read (with the extra field,
    // which may carry its UTF-8 form); the rule on the buffer's size applies to the UTF-8 bytes
    // delivered.
    std::string strExtra;
    bool bExtraRead = false;
    if (pszName != nullptr && dwNameSize > 0) {
        std::string strName;
        if (info.m_dwFileNameLength > 0) {
            SeekTo(RecordPartPos(info, kRecordName));
            strName = ReadDeliveredName(info, strExtra);
            bExtraRead = true;
        }
        CopyWithNulRule(strName, pszName, dwNameSize);
    }
    if (pExtra != nullptr && dwExtraSize > 0 && info.m_dwExtraFieldLength > 0) {
        if (!bExtraRead)
            strExtra = ReadPartAt(RecordPartPos(info, kRecordExtra), info.m_dwExtraFieldLength);
        std::memcpy(pExtra, strExtra.data(), std::min<size_t>(strExtra.size(), dwExtraSize));
    }
    if (pszComment != nullptr)
        CopyWithNulRule(ReadPartAt(RecordPartPos(info, kRecordComment), info.m_dwCommentLength),
                        pszComment, dwCommentSize);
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

void CZipReader::GoToFirstEntry() try {
    m_ullCurrentDirPos = m_ullCentralDirOffset;
    m_bCurrentEntryValid = false;
    ReadCurrentRecord(m_currentInfo, m_ullCurrentLocalOffset, nullptr, 0, nullptr, 0, nullptr, 0);
    CheckFirstEntry();
    CheckLocalHeader();
    m_bCurrentEntryValid = true;
} catch (...) {
    RethrowAsZipError();
}

void CZipReader::CheckFirstEntry() {
    // The end record's count must describe the directory: a directory that is this one record
    // holds one entry, and a longer one more than one.
    const ULONGLONG ullRecordSize = ZIP_CENTRAL_HEADER_SIZE + m_currentInfo.m_dwFileNameLength +
                                    m_currentInfo.m_dwExtraFieldLength +
                                    m_currentInfo.m_dwCommentLength;
    if ((ullRecordSize == m_ullCentralDirSize) != (m_ullEntryCount == 1))
        ThrowError(ZIP_ERR_BADARCHIVE);
    // A folder holds no file: extracting it would make an empty file of its name. Its mark is
    // a name that ends in a separator or the MS-DOS folder attribute.
    if ((m_currentInfo.m_dwExternalAttr & ZIP_ATTR_DIRECTORY) != 0)
        ThrowError(ZIP_ERR_FOLDER_ENTRY);
    SeekTo(m_ullArchiveStart + m_ullCurrentDirPos + ZIP_CENTRAL_HEADER_SIZE);
    std::string strExtra;
    std::string strName = ReadDeliveredName(m_currentInfo, strExtra);
    if (!strName.empty() && (strName.back() == '/' || strName.back() == '\\'))
        ThrowError(ZIP_ERR_FOLDER_ENTRY);
    // Encrypted data cannot be extracted without its password, and is no damage either: its own
    // reason, before the stored sizes (which encryption's header makes differ) are compared.
    if ((m_currentInfo.m_dwFlag & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_STRONG_ENCRYPTION)) != 0 ||
        m_currentInfo.m_dwMethod == ZIP_METHOD_AES)
        ThrowError(ZIP_ERR_ENCRYPTED);
    // Stored data is its own uncompressed form: two sizes that differ cannot both be right.
    if (m_currentInfo.m_dwMethod == ZIP_METHOD_STORED &&
        m_currentInfo.m_ullCompressedSize != m_currentInfo.m_ullUncompressedSize)
        ThrowError(Z_DATA_ERROR);
}

void CZipReader::GetEntryInfo(ZipEntryInfo* pInfo, LPSTR pszName, DWORD dwNameSize, void* pExtra,
                              DWORD dwExtraSize, LPSTR pszComment, DWORD dwCommentSize) try {
    ZipEntryInfo scratch = {};
    ULONGLONG ullLocalOffset = 0; // always discarded
    ReadCurrentRecord(pInfo != nullptr ? *pInfo : scratch, ullLocalOffset, pszName, dwNameSize,
                      pExtra, dwExtraSize, pszComment, dwCommentSize);
} catch (...) {
    RethrowAsZipError();
}

ULONGLONG CZipReader::CheckLocalHeader() {
    const ZipEntryInfo& info = m_currentInfo;
    if (!InsideFile(m_ullCurrentLocalOffset, ZIP_LOCAL_HEADER_SIZE))
        ThrowError(ZIP_ERR_BADARCHIVE);
    SeekTo(m_ullArchiveStart + m_ullCurrentLocalOffset);
    if (ReadDword() != ZIP_SIG_LOCAL_HEADER) // local file header signature
        ThrowError(ZIP_ERR_BADARCHIVE);
    ReadWord();                  // version needed to extract: not compared
    DWORD dwFlag = ReadWord();   // general purpose bit flag: the local one decides bit 3
    DWORD dwMethod = ReadWord(); // compression method
    // An encryption bit in the local header alone still means encrypted data.
    if ((dwFlag & (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_STRONG_ENCRYPTION)) != 0 ||
        dwMethod == ZIP_METHOD_AES)
        ThrowError(ZIP_ERR_ENCRYPTED);
    if (dwMethod != info.m_dwMethod)
        ThrowError(ZIP_ERR_BADARCHIVE);
    if (info.m_dwMethod != ZIP_METHOD_STORED && info.m_dwMethod != ZIP_METHOD_DEFLATED)
        ThrowError(ZIP_ERR_BADARCHIVE);
    ReadDword();                        // last mod file time and date: not compared
    DWORD dwCrc32 = ReadDword();        // crc-32
    DWORD dwCompressed = ReadDword();   // compressed size
    DWORD dwUncompressed = ReadDword(); // uncompressed size
    DWORD dwNameLength = ReadWord();    // file name length
    if (dwNameLength != info.m_dwFileNameLength)
        ThrowError(ZIP_ERR_BADARCHIVE);
    DWORD dwExtraLength = ReadWord(); // extra field length: may differ from the directory's
    const ULONGLONG ullDataPos =
        m_ullCurrentLocalOffset + ZIP_LOCAL_HEADER_SIZE + dwNameLength + dwExtraLength;
    if (!InsideFile(m_ullCurrentLocalOffset + ZIP_LOCAL_HEADER_SIZE, dwNameLength + dwExtraLength))
        ThrowError(ZIP_ERR_BADARCHIVE);
    // With a data descriptor (bit 3) the local crc-32 and sizes may be 0; the directory governs.
    if ((dwFlag & ZIP_FLAG_DATA_DESCRIPTOR) == 0) {
        ULONGLONG ullCompressed = dwCompressed;
        ULONGLONG ullUncompressed = dwUncompressed;
        const bool bU = dwUncompressed == kMax32;
        const bool bC = dwCompressed == kMax32;
        if (bU || bC) {
            m_file.Seek(dwNameLength, CFile::current);
            std::string strExtra(dwExtraLength, '\0');
            if (!strExtra.empty())
                ReadExact(strExtra.data(), dwExtraLength);
            Zip64Values values;
            Zip64Field field = ReadZip64Field(strExtra, bU, bC, false, false, true, values);
            if (field == kZip64TooShort)
                ThrowError(ZIP_ERR_BADARCHIVE);
            if (field == kZip64Read && bU)
                ullUncompressed = values.ullUncompressed;
            if (field == kZip64Read && bC)
                ullCompressed = values.ullCompressed;
        }
        if (dwCrc32 != info.m_dwCrc32 || ullCompressed != info.m_ullCompressedSize ||
            ullUncompressed != info.m_ullUncompressedSize)
            ThrowError(ZIP_ERR_BADARCHIVE);
    }
    // The data itself must end inside the file, and before the directory that follows the
    // entries: a local extra length or compressed size that reaches into it is damage.
    if (!InsideFile(ullDataPos, info.m_ullCompressedSize) || ullDataPos > m_ullCentralDirOffset ||
        info.m_ullCompressedSize > m_ullCentralDirOffset - ullDataPos)
        ThrowError(ZIP_ERR_BADARCHIVE);
    return ullDataPos;
}

void CZipReader::OpenEntry() try {
    if (!m_bCurrentEntryValid)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (m_pReadState)
        CloseEntry();
    // The entry becomes open only once all of its reading is set up, so a failure on the way
    // leaves none open.
    std::unique_ptr<ZipReadState> pState = NewReadState(CheckLocalHeader());
    if (pState->m_dwMethod == ZIP_METHOD_DEFLATED && !StartBlockInflate(*pState))
        pState->m_pPipe = StartInflate();
    m_pReadState = std::move(pState);
} catch (...) {
    RethrowAsZipError();
}

std::unique_ptr<ZipReadState> CZipReader::NewReadState(ULONGLONG ullDataPos) const {
    auto pState = std::make_unique<ZipReadState>();
    pState->m_ullDataPos = ullDataPos;
    pState->m_ullDataStart = ullDataPos;
    pState->m_dwExpectedCrc32 = m_currentInfo.m_dwCrc32;
    pState->m_ullRemainingCompressed = m_currentInfo.m_ullCompressedSize;
    pState->m_ullRemainingUncompressed = m_currentInfo.m_ullUncompressedSize;
    pState->m_dwMethod = m_currentInfo.m_dwMethod;
    pState->m_ullArchiveStart = m_ullArchiveStart;
    if (pState->m_dwMethod == ZIP_METHOD_STORED)
        pState->m_pInBuf.reset(new BYTE[ZIP_BUFFER_SIZE]);
    return pState;
}

std::unique_ptr<CZipInflatePipe> CZipReader::StartInflate() {
    // The engine's state comes from the accounting allocator like any block of zlib's; the pipe
    // owns it and frees it after its thread has ended.
    ZipInflateState pInflate = NewRawInflateState(ZlibOpaque());
    if (pInflate == nullptr)
        ThrowError(Z_MEM_ERROR);
    return std::make_unique<CZipInflatePipe>(
        std::move(pInflate), m_currentInfo.m_ullUncompressedSize, m_currentInfo.m_ullCompressedSize,
        orlemo::IsInflatePipeThreaded());
}

bool CZipReader::RefillInput() {
    ZipReadState& state = *m_pReadState;
    if (state.m_ullRemainingCompressed == 0)
        return false;
    DWORD n = state.m_ullRemainingCompressed < ZIP_BUFFER_SIZE
                  ? static_cast<DWORD>(state.m_ullRemainingCompressed)
                  : ZIP_BUFFER_SIZE;
    // Every refill seeks first, so reads of headers in between do no harm.
    SeekTo(state.m_ullArchiveStart + state.m_ullDataPos);
    ReadExact(state.m_pInBuf.get(), n);
    state.m_ullDataPos += n;
    state.m_ullRemainingCompressed -= n;
    state.m_pNextIn = state.m_pInBuf.get();
    state.m_dwAvailIn = n;
    return true;
}

void CZipReader::NextOutput() {
    ZipReadState& state = *m_pReadState;
    if (state.m_pBlocks && NextBlockOutput())
        return;
    CZipInflatePipe& pipe = *state.m_pPipe;
    const CZipInflatePipe::Output* pOut = nullptr;
    while (pOut == nullptr) {
        // Every free input slot gets the next piece; every read seeks first, so reads of
        // headers in between do no harm.
        while (state.m_ullRemainingCompressed > 0) {
            BYTE* pIn = pipe.FreeInput();
            if (pIn == nullptr)
                break;
            DWORD n = state.m_ullRemainingCompressed < ZIP_INFLATE_INPUT_SIZE
                          ? static_cast<DWORD>(state.m_ullRemainingCompressed)
                          : ZIP_INFLATE_INPUT_SIZE;
            SeekTo(state.m_ullArchiveStart + state.m_ullDataPos);
            ReadExact(pIn, n);
            state.m_ullDataPos += n;
            state.m_ullRemainingCompressed -= n;
            pipe.PushInput(n);
        }
        if (state.m_ullRemainingCompressed == 0)
            pipe.EndInput();
        pOut = pipe.TakeOutput(state.m_ullRemainingCompressed > 0);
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
    // What the blocks delivered before one failed is the stream's own start: passed over.
    const DWORD dwSkip =
        state.m_ullSkip < state.m_dwOutEnd ? static_cast<DWORD>(state.m_ullSkip) : state.m_dwOutEnd;
    state.m_dwOutPos = dwSkip;
    state.m_ullSkip -= dwSkip;
}

DWORD CZipReader::ReadEntryData(void* pBuf, DWORD dwSize) try {
    if (!m_pReadState)
        ThrowError(ZIP_ERR_ARGUMENT);
    if (dwSize == 0 || pBuf == nullptr)
        return 0;
    ZipReadState& state = *m_pReadState;
    BYTE* pOut = static_cast<BYTE*>(pBuf);
    DWORD dwWanted = dwSize < state.m_ullRemainingUncompressed
                         ? dwSize
                         : static_cast<DWORD>(state.m_ullRemainingUncompressed);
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
        state.m_ullRemainingUncompressed -= k;
        dwDelivered += k;
        if (state.m_dwMethod == ZIP_METHOD_STORED) {
            state.m_pNextIn += k;
            state.m_dwAvailIn -= k;
        } else {
            state.m_dwOutPos += k;
        }
    }
    return dwDelivered;
} catch (...) {
    RethrowAsZipError();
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

void CZipReader::CloseEntry() try {
    if (!m_pReadState)
        return;
    ZipReadState& state = *m_pReadState;
    // Only an entry delivered up to its recorded size is checked. A deflate stream that ends
    // before that size goes unchecked here; callers compare what they received with
    // m_ullUncompressedSize to catch it. One that goes on past that size is refused: its
    // recorded size is wrong, whatever the CRC-32 of the bytes up to it says.
    if (state.m_ullRemainingUncompressed == 0) {
        if (state.m_dwCrc32 != state.m_dwExpectedCrc32)
            ThrowError(ZIP_ERR_CRC);
        if (state.m_dwMethod == ZIP_METHOD_DEFLATED && !StreamEndsHere())
            ThrowError(Z_DATA_ERROR);
    }
    m_pReadState.reset();
} catch (...) {
    RethrowAsZipError();
}

void CZipReader::CloseArchive() try {
    if (IsClosed())
        return;
    if (m_pReadState)
        CloseEntry();
    m_file.Close();
} catch (...) {
    RethrowAsZipError();
}
