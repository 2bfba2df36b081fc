// CZipReader: opens a .zg archive and delivers the bytes of its first entry; ZipEntryInfo is
// what it reports about that entry.
#pragma once

#include "archive/ZipBase.h"
#include "platform/core/Time.h"

#include <memory>
#include <string>

// The fixed fields of one central directory file header. 16-bit fields are widened with their
// upper half zero. The two 32-bit sizes are as stored (0xFFFFFFFF for one that the ZIP64 extra
// field holds); m_ullCompressedSize and m_ullUncompressedSize are the entry's real sizes.
struct ZipEntryInfo {
    DWORD m_dwVersionMadeBy;
    DWORD m_dwVersionNeeded;
    DWORD m_dwFlag;        // general purpose bit flag; bit 11 (0x800): the name is UTF-8
    DWORD m_dwMethod;      // 0 stored, 8 deflated
    DWORD m_dwDosDateTime; // time in the low 16 bits, date in the high 16 bits
    DWORD m_dwCrc32;
    DWORD m_dwCompressedSize;
    DWORD m_dwUncompressedSize;
    DWORD m_dwFileNameLength; // bytes of the name as stored (before conversion to UTF-8)
    DWORD m_dwExtraFieldLength;
    DWORD m_dwCommentLength;
    DWORD m_dwDiskNumberStart;
    DWORD m_dwInternalAttr;
    DWORD m_dwExternalAttr;
    CTime m_time;                    // m_dwDosDateTime as local time (CTime(date, time, -1))
    ULONGLONG m_ullCompressedSize;   // from the ZIP64 extra field when the 32-bit one is 0xFFFFFFFF
    ULONGLONG m_ullUncompressedSize; // likewise
};

class CZipInflatePipe;
class CZipBlockInflater;

// The state of the open entry; made by OpenEntry, destroyed by CloseEntry or the reader.
struct ZipReadState {
    ZipReadState();
    ~ZipReadState();
    std::unique_ptr<BYTE[]> m_pInBuf;         // stored: ZIP_BUFFER_SIZE bytes of the entry's data
    const BYTE* m_pNextIn = nullptr;          // stored: next byte of m_pInBuf to deliver
    DWORD m_dwAvailIn = 0;                    // stored: bytes left at m_pNextIn
    std::unique_ptr<CZipInflatePipe> m_pPipe; // deflated: the inflate running ahead, which owns
                                              // ISA-L's state
    // Deflated with a usable block index: its blocks inflated side by side, in place of m_pPipe
    // until a block fails to prove the index; the pipe then starts from the stream's first byte.
    std::unique_ptr<CZipBlockInflater> m_pBlocks;
    ULONGLONG m_ullDataStart = 0; // deflated: the entry's first compressed byte, from the start
    ULONGLONG m_ullSkip = 0;      // deflated: bytes the pipe gives again that were delivered before
    const BYTE* m_pOut = nullptr; // deflated: the output slot being delivered
    DWORD m_dwOutPos = 0;         // deflated: next byte of m_pOut to deliver
    DWORD m_dwOutEnd = 0;         // deflated: bytes in m_pOut
    int m_nInflateError = 0;      // the status the stream fails with after m_pOut's bytes, or 0
    ULONGLONG m_ullDataPos = 0;   // next compressed byte to read, from the archive start
    // Stored: CRC-32 of the delivered bytes. Deflated: CRC-32 of the stream's bytes up to the
    // recorded size through m_pOut's end; those are the delivered bytes once all are delivered.
    DWORD m_dwCrc32 = 0;
    DWORD m_dwExpectedCrc32 = 0;
    ULONGLONG m_ullRemainingCompressed = 0;
    ULONGLONG m_ullRemainingUncompressed = 0;
    DWORD m_dwMethod = 0;            // 0 or 8
    ULONGLONG m_ullArchiveStart = 0; // copy of the reader's
    bool m_bStreamEnded = false;     // the deflate stream's last block ends with m_pOut's bytes
};

// Reads the first entry of a .zg archive (any ZIP whose first entry is stored or deflated, not
// encrypted, and whose local header agrees with the directory), ZIP64 records and fields
// included. Every offset and size is taken in 64 bits and must lie inside the file. It never
// writes to the file.
//
// Failures leave by exception, in two kinds only: CFileException* (unchanged from CFile) when
// the archive cannot be opened or read; CZipException* with m_bWriter false and m_strFileName
// the archive's path otherwise, what the C++ library throws included (std::bad_alloc:
// Z_MEM_ERROR's cause; std::system_error from a lock or a thread: ZIP_CAUSE_GENERIC).
// ZIP_ERR_BADARCHIVE for anything that is not a readable archive, including a header field,
// name or data that runs past the end of the file: no byte the file did not deliver is ever
// used.
//
// A reader belongs to the thread that created it; it takes no locks.
class CZipReader : public CZipBase {
public:
    // Opens lpszPath through OpenArchive. Throws CFileException* when it cannot be opened and
    // ZIP_ERR_BADARCHIVE when it is not an archive; no reader exists then.
    explicit CZipReader(LPCTSTR lpszPath);

    // Releases the read state (without ending its stream), closes the file, then the base frees
    // what zlib still holds. Never throws.
    ~CZipReader() override;

    // Opens the archive (modeRead | shareDenyWrite, 0x20) unless it is open already: finds the
    // end record in the last 65,557 bytes, so behind a comment of up to 65,535 bytes (the
    // signature nearest the end wins; one at offset 0 does not count), checks it (both disk numbers
    // 0, both entry counts equal and not 0, the directory before the record), takes the bytes in
    // front of the archive as its start offset, and makes the first entry current
    // (GoToFirstEntry). A ZIP64 end record locator right before the end record leads to the ZIP64
    // end record, whose 64-bit counts, size and offset then govern; a 32-bit field that is not
    // its maximum (0xFFFF, 0xFFFFFFFF) must agree with it. Raises ZIP_ERR_BADARCHIVE (also when
    // a locator's record is missing or out of place); CFileException*; and what GoToFirstEntry
    // raises.
    void OpenArchive(LPCTSTR lpszPath);

    // Re-reads the first central directory file header, checks the entry's local file header
    // against it (as OpenEntry does) and makes it current, so that a damaged or unreadable entry
    // is known before anything is written for it. Raises ZIP_ERR_BADARCHIVE when no such header
    // stands there, when it does not lie inside the directory (name, extra field and comment
    // included), when the directory's entry count disagrees with it (a directory of this one
    // header must count 1; one that holds more must count more), when a size or offset that
    // says 0xFFFFFFFF is missing from its ZIP64 extra field, when the local header fails its
    // check or the entry's data does not end inside the file; ZIP_ERR_ENCRYPTED when the entry is
    // encrypted (flag bit 0 or 6 in either header, or method 99); ZIP_ERR_FOLDER_ENTRY when the
    // entry is a folder (its delivered name ends in '/' or '\', or its external attributes have
    // the MS-DOS folder bit 0x10); Z_DATA_ERROR when it is stored (method 0) with a compressed
    // size other than its uncompressed size; CFileException* (invalidFile after CloseArchive).
    // After a failure no entry is current.
    void GoToFirstEntry();

    // Re-reads the current central file header and copies it out; the reader's own copy stays.
    // pInfo (may be null): the fixed fields. pszName (may be null), dwNameSize: the name as UTF-8:
    // the one of the central extra field's Unicode path field (0x7075) when that field has
    // version 1, the CRC-32 of the stored name and at most 3 * m_dwFileNameLength bytes of name;
    // otherwise as stored when the name is UTF-8 (flag bit 11, or valid UTF-8 made on Unix:
    // zipname::IsStoredAsUtf8), converted from code page 936 otherwise (a byte that is not code
    // page 936 becomes U+FFFD). The rule on the buffer's size counts the m bytes of that
    // UTF-8 form, which may differ from m_dwFileNameLength but never exceed three times it: when
    // m < dwNameSize the name arrives with a NUL at pszName[m]; otherwise its first dwNameSize
    // bytes arrive with no NUL, possibly cut inside a character (a caller that needs a terminated
    // string passes one less than its buffer, or 3 * m_dwFileNameLength + 1). pExtra, dwExtraSize:
    // up to dwExtraSize bytes of the central extra field, never a NUL. pszComment, dwCommentSize:
    // the comment as stored, with the name's NUL rule. Raises ZIP_ERR_BADARCHIVE; CFileException*
    // (invalidFile after CloseArchive).
    void GetEntryInfo(ZipEntryInfo* pInfo, LPSTR pszName, DWORD dwNameSize, void* pExtra = nullptr,
                      DWORD dwExtraSize = 0, LPSTR pszComment = nullptr, DWORD dwCommentSize = 0);

    // Checks the local file header against the current entry (signature; no encryption bit;
    // method equal and 0 or 8; crc-32 and sizes equal unless flag bit 3, sizes of 0xFFFFFFFF
    // taken from the local ZIP64 extra field; name length equal; the extra length may differ;
    // the data inside the file) and prepares reading; closes an open entry first. Deflated data is
    // inflated by ISA-L (CZipInflatePipe) into a few slots of fixed size, so the reader holds a
    // fixed amount of memory whatever the entry's size, on the caller's thread (on a thread of
    // its own, ahead of the caller, under orlemo::IsInflatePipeThreaded). The engine's state (about
    // 90 KiB) is allocated through ZipAlloc and listed in m_allocList. An entry whose central
    // header has a block index that fits it is inflated block by block on a pool
    // (CZipBlockInflater) whose workers read their blocks from the file themselves, at their own
    // places (CFile::ReadAt), until the reader closes the entry; the single stream is read on the
    // caller's thread only. Raises ZIP_ERR_BADARCHIVE, ZIP_ERR_ARGUMENT when no entry is current,
    // Z_MEM_ERROR when the state or the slots cannot be allocated, no entry being open after
    // either; CFileException* (invalidFile after CloseArchive).
    void OpenEntry();

    // Places up to dwSize next bytes of the open entry in pBuf and returns their number: dwSize
    // until the end of the entry, less at its end, 0 after it (without reading the file). A null
    // buffer or size 0 gives 0. Raises ZIP_ERR_ARGUMENT when no entry is open (whatever the
    // arguments); Z_DATA_ERROR for damaged deflate data, Z_BUF_ERROR for deflate data that ends
    // before its stream does (after delivering what came out of it); ZIP_ERR_BADARCHIVE when
    // the data runs past the end of the file; CFileException*. The entry stays open after a
    // failure; a stream that failed fails again with the same status.
    DWORD ReadEntryData(void* pBuf, DWORD dwSize);

    // True while the open entry's blocks are inflated side by side: its central header has a
    // block index that fits it, and every block so far proved the
    // index right. False without an open entry, and once the reader went back to the one stream.
    bool IsInflatingBlocks() const;

    // Ends the open entry; does nothing without one. Once the whole recorded size has been
    // delivered, raises ZIP_ERR_CRC when the CRC-32 differs from the directory's, then
    // Z_DATA_ERROR (or Z_BUF_ERROR) when the deflate stream does not end right there (it holds
    // more bytes than recorded, is damaged after them, or its input ends first); the entry stays
    // open after either. An entry closed early, or one whose deflate stream ended before its
    // recorded size, is not checked: the caller compares the bytes it received with the
    // recorded size. May read the file; CFileException*.
    void CloseEntry();

    // Closes an open entry (CloseEntry, which may raise ZIP_ERR_CRC; the file then stays open),
    // then the file. Does nothing when the file is closed.
    void CloseArchive();

private:
    BYTE ReadByte();
    WORD ReadWord();
    DWORD ReadDword();
    ULONGLONG ReadQword();
    void SeekTo(ULONGLONG ullPos);
    // Reads the ZIP64 end record that the locator at ullLocatorPos leads to into the entry
    // count, directory size and offset, and returns the record's file position.
    ULONGLONG ReadZip64EndRecord(ULONGLONG ullLocatorPos);
    ULONGLONG FindEndRecord();
    // Reads the current central header: its fixed fields into info and ullLocalOffset, then
    // the ZIP64 field's values, then the variable parts the caller asked for (GetEntryInfo).
    void ReadCurrentRecord(ZipEntryInfo& info, ULONGLONG& ullLocalOffset, LPSTR pszName,
                           DWORD dwNameSize, void* pExtra, DWORD dwExtraSize, LPSTR pszComment,
                           DWORD dwCommentSize);
    // Its steps. The fixed fields, with the check that the whole record lies inside the
    // directory; the values of a ZIP64 extended information field for the fields at their
    // maximum; the name, extra field and comment copied out by GetEntryInfo's rules.
    void ReadCentralFields(ZipEntryInfo& info, ULONGLONG& ullLocalOffset);
    void ResolveZip64Fields(ZipEntryInfo& info, ULONGLONG& ullLocalOffset);
    void CopyVariableParts(const ZipEntryInfo& info, LPSTR pszName, DWORD dwNameSize, void* pExtra,
                           DWORD dwExtraSize, LPSTR pszComment, DWORD dwCommentSize);
    enum RecordPart { kRecordName, kRecordExtra, kRecordComment };
    // The file position of a part of the current central header.
    ULONGLONG RecordPartPos(const ZipEntryInfo& info, RecordPart part) const;
    // dwLength bytes from the file position ullPos (none read when dwLength is 0).
    std::string ReadPartAt(ULONGLONG ullPos, DWORD dwLength);
    // Reads the stored name and the extra field from the file's position (the two parts of a
    // central header, in that order) and returns the name to deliver, as UTF-8: the name of a
    // valid Unicode path field when the extra field has one, else the stored name decoded by
    // flag bit 11. strExtra receives the whole extra field.
    std::string ReadDeliveredName(const ZipEntryInfo& info, std::string& strExtra);
    // The current entry is one the reader can deliver: not a folder (ZIP_ERR_FOLDER_ENTRY), not
    // stored with two different sizes (Z_DATA_ERROR).
    void CheckFirstEntry();
    void ReadExact(void* pBuf, DWORD dwCount);
    // Stored: reads the next piece of the data into the input buffer; false when none is left.
    bool RefillInput();
    // Deflated: hands the inflate pipe every piece of compressed data it has room for and
    // makes its next output slot the one delivered from.
    void NextOutput();
    // Deflated, in ZipReaderBlocks.cpp: sets up state.m_pBlocks when the current entry's
    // central header has a block index that fits it and the entry is worth inflating side by
    // side; false (and nothing set up) otherwise.
    bool StartBlockInflate(ZipReadState& state);
    // Deflated with m_pBlocks: NextOutput's work on the blocks. False when a block failed: the
    // blocks are gone and the pipe inflates the stream from its start, m_ullSkip bytes to pass.
    bool NextBlockOutput();
    // After the recorded size: true when no byte follows in the stream and the stream ends.
    bool StreamEndsHere();
    // Returns the position of the entry's data, from the archive start.
    ULONGLONG CheckLocalHeader();
    // OpenEntry's steps: the read state of the current entry, whose data starts at ullDataPos;
    // for a deflated one, the inflate pipe with its engine.
    std::unique_ptr<ZipReadState> NewReadState(ULONGLONG ullDataPos) const;
    std::unique_ptr<CZipInflatePipe> StartInflate();
    // True when ullLength bytes at ullPos (from the archive start) lie inside the file.
    bool InsideFile(ULONGLONG ullPos, ULONGLONG ullLength) const;

    CFile m_file;                    // the archive; m_pFile points at it
    ULONGLONG m_ullFileLength = 0;   // the file's length when it was opened
    ULONGLONG m_ullArchiveStart = 0; // file position the archive's offsets count from
    ULONGLONG m_ullCentralDirSize = 0;
    ULONGLONG m_ullCentralDirOffset = 0; // from the archive start
    ULONGLONG m_ullEntryCount = 0;       // the end record's (or the ZIP64 end record's) count
    ULONGLONG m_ullCurrentDirPos = 0;    // current central header, from the archive start
    bool m_bCurrentEntryValid = false;
    ZipEntryInfo m_currentInfo = {};
    ULONGLONG m_ullCurrentLocalOffset = 0;
    std::unique_ptr<ZipReadState> m_pReadState;
};
