// CZipWriter: creates a .zg archive; ZipFileInfo describes an entry; CZipDirBuffer collects the
// central directory in memory.
#pragma once

#include "archive/ZipBase.h"
#include "platform/core/Time.h"

#include <zlib.h>

#include <atomic>
#include <memory>
#include <string>

class CParallelDeflate;

// The description of a new entry, handed to CZipWriter::BeginEntry. A plain value.
struct ZipFileInfo {
    // m_time the present moment (CTime::GetCurrentTime), the other fields 0.
    ZipFileInfo();

    // m_dwDosDateTime when it is not 0; otherwise m_time broken down into local time (date in
    // the upper 16 bits: year - 1980, month, day; time in the lower: hour, minute, second / 2).
    // A time before 1980 gives 1 January 1980 00:00:00 (0x00210000), one after 2107 gives
    // 31 December 2107 23:59:58 (0xFF9FBF7D).
    DWORD GetDosDateTime() const;

    CTime m_time;           // the entry's modification time
    DWORD m_dwDosDateTime;  // a ready DOS date and time; 0: computed from m_time
    DWORD m_dwInternalAttr; // internal file attributes; the low 16 bits are written
    DWORD m_dwExternalAttr; // external file attributes (the DOS attribute bits)
};

// A chain of 4,080-byte blocks that collects bytes in the order they are appended; one header
// may straddle two blocks. Owns its blocks. Not copyable; one thread at a time.
class CZipDirBuffer {
public:
    CZipDirBuffer() = default;
    ~CZipDirBuffer();
    CZipDirBuffer(const CZipDirBuffer&) = delete;
    CZipDirBuffer& operator=(const CZipDirBuffer&) = delete;

    // Copies dwLength bytes from pData (null allowed when dwLength is 0) to the end of the chain,
    // adding blocks as needed. Throws std::bad_alloc when a block cannot be allocated.
    void Append(const void* pData, DWORD dwLength);

    // Writes each block's filled bytes with one file.Write per block, in chain order, and
    // returns the total. A write failure leaves as the CFileException of CFile.
    DWORD WriteTo(CFile& file) const;

    struct Block {
        Block* m_pNext = nullptr;
        DWORD m_dwFree = ZIP_DIR_BLOCK_SIZE; // bytes still free
        DWORD m_dwUsed = 0;                  // bytes filled
        std::unique_ptr<BYTE[]> m_pData;     // ZIP_DIR_BLOCK_SIZE bytes
    };

    Block* m_pFirst = nullptr;
    Block* m_pLast = nullptr;
};

// The state of the entry being written; a member of the writer.
struct ZipWriteState {
    z_stream m_stream;                // deflate; total_in/total_out become the entry's sizes
    DWORD m_dwBuffered;               // compressed bytes in m_pOutBuf not yet written
    ULONGLONG m_ullLocalHeaderOffset; // file position of this entry's local file header
    DWORD m_dwNameLength;             // bytes of the stored name
    bool m_bZip64;                    // the entry has the ZIP64 extra field in both headers
    std::unique_ptr<BYTE[]> m_pCentralHeader; // central file header under construction
    DWORD m_dwCentralHeaderSize;              // 46 + name + central extra + comment lengths
    DWORD m_dwFlag;                           // general purpose bit flag
    int m_nMethod;                            // always 8
    std::unique_ptr<BYTE[]> m_pOutBuf;        // ZIP_BUFFER_SIZE bytes, for the writer's whole life
    DWORD m_dwDosDateTime;                    // date in the upper 16 bits, time in the lower
    DWORD m_dwCrc32;                          // running CRC-32 of the data fed so far
};

// Writes a .zg archive: entries of deflated data, each a local file header with its data,
// then, at CloseArchive, the central directory and the end record. The CRC-32 and sizes are
// patched into each local header when its entry ends, so no data descriptor is written.
//
// Sizes and offsets are 64-bit. ZIP64 is used only where the format needs it: an entry that
// may reach 4 GiB - 1 (SetSourceSize) is written with the ZIP64 extended information extra field
// (0x0001) first in both headers, 0xFFFFFFFF in its 32-bit sizes and version needed 45; an
// entry whose local header starts at 0xFFFFFFFF or beyond gets its offset in that field of the
// central header; an archive with either, or whose directory starts or ends there, gets the
// ZIP64 end record and its locator before the end record. Every other archive is laid out
// exactly as the 32-bit format has it.
//
// Failures leave by exception, in two kinds only: CFileException* (unchanged from CFile) when
// the archive cannot be opened, written or positioned; CZipException* (m_bWriter true,
// m_strFileName the archive's path) for refused calls, zlib's and the pool's statuses, and what
// the C++ library throws (std::bad_alloc: Z_MEM_ERROR's cause; std::system_error from a lock or
// a thread: ZIP_CAUSE_GENERIC). After a failure inside an entry only destruction cleans up; the
// file then has no directory.
//
// The archive is complete only after CloseArchive. A writer belongs to the thread that
// created it; it takes no locks of its own.
//
// Two modes make the entry's data. Single stream (the default, thread count 0): one zlib deflate
// stream, exactly as described per operation below. Parallel (SetThreadCount above 0): the same
// archive layout and the same calls, but the data is one deflate stream that a pool of worker
// threads makes block by block with libdeflate (CParallelDeflate); only the compressed bytes
// differ. In that mode the workers' memory is not in m_allocList (zlib's accounting), the
// entry's CRC-32 comes from the pool, and the full 16,384-byte buffers reach the file as whole
// blocks come back from the pool rather than per WriteEntryData.
class CZipWriter : public CZipBase {
public:
    // Opens lpszPath through CreateArchive(lpszPath, bAppend). Throws the CFileException* of
    // CFile::Open when it cannot; no writer exists then.
    explicit CZipWriter(LPCTSTR lpszPath, bool bAppend = false);
    // Writes the archive to hFile, an open descriptor of an empty file that the writer takes
    // (closed at CloseArchive or destruction, also when this throws); lpszPath is the path the
    // writer's exceptions name. Throws the CFileException* of CFile::OpenHandle.
    CZipWriter(int hFile, LPCTSTR lpszPath);

    // Releases the buffers, the directory and the file (closed without a directory when
    // CloseArchive was not called), then the base frees what zlib still holds. Writes nothing
    // and never throws; an open deflate stream is not ended.
    ~CZipWriter() override;

    // Opens the archive unless it is open already. bAppend false: created, or emptied when it
    // exists (modeCreate | modeWrite | shareDenyWrite, 0x1021). bAppend true: kept as it is
    // (modeNoTruncate | modeWrite | shareDenyWrite, 0x2021), and the writer writes after its
    // last byte. Every offset recorded is a plain file position. Throws CFileException*.
    void CreateArchive(LPCTSTR lpszPath, bool bAppend);

    // Sets info.m_time to file's last modification time and info.m_dwExternalAttr to
    // GetFileAttributesA of its full path, unchanged (0xFFFFFFFF when the query fails). file must
    // be open. Uses no writer state.
    static void FillFileInfo(ZipFileInfo& info, CFile& file);

    // Starts an entry: ends an open one first, writes the local file header (sizes 0 until the
    // entry ends), prepares the central header and starts deflate at nLevel with raw deflate.
    // lpszName: UTF-8, null or "" stored as "-". Stored in code page 936 when every character
    // converts, else as UTF-8 with flag bit 11 (0x800) set in both headers; ASCII is stored
    // byte for byte. pInfo: the entry's time and attributes. The comment and both extra fields
    // are copied as they are (null pointers allowed with length 0).
    // Raises ZIP_ERR_ARGUMENT, with nothing written and an open entry left open, when nMethod is
    // not 8, nLevel is 0, pInfo is null, the archive is closed, or the stored name, comment or an
    // extra field is longer than 65,535 bytes (less the 20 bytes of the ZIP64 field when the
    // entry gets one), or the archive holds 65,534 entries already. A level zlib
    // refuses (outside -1..9) raises Z_STREAM_ERROR after the local header is written; the entry
    // is then not open and the next BeginEntry writes after the abandoned header.
    void BeginEntry(LPCTSTR lpszName, const ZipFileInfo* pInfo, int nLevel = 9,
                    LPCTSTR lpszComment = nullptr, const void* pLocalExtra = nullptr,
                    DWORD dwLocalExtraLen = 0, const void* pCentralExtra = nullptr,
                    DWORD dwCentralExtraLen = 0, int nMethod = ZIP_METHOD_DEFLATED);

    // Compresses dwLength bytes from pData into the open entry. Full 16,384-byte buffers go to the
    // file, each with one Write, when more output has to go into them. Length 0 does nothing.
    // Raises ZIP_ERR_ARGUMENT when no entry is open or pData is null with dwLength above 0;
    // a deflate error through CheckStatus; CFileException* from the write.
    void WriteEntryData(const void* pData, DWORD dwLength);

    // Finishes the open entry: flushes deflate, writes the rest of the buffer, appends the
    // central header to the directory and patches the CRC-32 and sizes into the local header
    // (into its ZIP64 field when it has one). Does nothing without an open entry. Raises
    // ZIP_ERR_ARGUMENT when a size reaches 0xFFFFFFFF in an entry begun without the ZIP64 field
    // (SetSourceSize was not told a size that large), or the central extra fields with the ZIP64
    // field would pass 65,535 bytes; zlib statuses through CheckStatus; CFileException* from
    // the file.
    void EndEntry();

    // Ends an open entry, writes the directory, the ZIP64 end record and locator where needed
    // (see the class), and the end record (then lpszComment, stored as it is), and closes the
    // file. Does nothing when the archive is closed. Raises ZIP_ERR_ARGUMENT, before writing the
    // directory, when the comment is longer than 65,535 bytes; CFileException* from the file
    // (Close reports a write the disk refused).
    void CloseArchive(LPCTSTR lpszComment = nullptr);

    // The number of bytes the next BeginEntry's entry will be given, when the caller knows it
    // (a source file's length). An entry that may reach 0xFFFFFFFF bytes, or whose compressed
    // form may (an incompressible source a little under 4 GiB), needs the room of the ZIP64
    // field in its local header, which is written before the data: without this call the entry
    // is written in the 32-bit layout and may not pass that size. In parallel mode the length
    // also sets the block size (see SetThreadCount). Holds for one BeginEntry.
    void SetSourceSize(ULONGLONG ullSize) { m_ullSourceSize = ullSize; }

    // Number of entries finished so far.
    DWORD GetEntryCount() const { return m_dwEntryCount; }

    // Chooses the mode for the entries begun after this call: 0 the single zlib stream, above 0
    // the parallel mode with up to that many worker threads (fewer when the host refuses
    // threads; with none the writer's own thread compresses the blocks). An open entry keeps
    // its mode. Level 9 maps to the libdeflate level ZIP_PARALLEL_LEVEL, lower levels to the
    // same number. The block size follows SetSourceSize's length and the thread count
    // (CParallelDeflate::ChooseBlockSize); an entry announced at no more than one block is
    // written as the single stream. The caller picks the count (the compress command:
    // GetCompressThreadCount).
    void SetThreadCount(UINT nThreads) { m_nThreads = nThreads; }

    // In parallel mode, the caller's flag for giving the entry up (a stopped job), or null: once
    // it is true no further block is compressed, and the entry's next WriteEntryData or
    // CloseEntry fails (CParallelDeflate::SetGiveUpFlag). For the entries begun after this call.
    void SetGiveUpFlag(const std::atomic<bool>* pGiveUp) { m_pGiveUp = pGiveUp; }
    UINT GetThreadCount() const { return m_nThreads; }

private:
    // The members' start: no file, no entry, the single stream.
    CZipWriter();
    void WriteWord(WORD w);
    void WriteDword(DWORD dw);
    void FlushOutBuf();
    void AppendOut(const BYTE* pData, size_t nLength);
    // BeginEntry's steps, once m_state holds the entry's name length, flag, method, time,
    // local header offset and ZIP64 sizes: the central header (sizes 0 until EndEntry), the
    // local header with its name and extra fields, then the compressor (zlib's or the pool).
    bool EntryHasZip64() const;
    void BuildCentralHeader(const std::string& strName, const ZipFileInfo& info,
                            LPCTSTR lpszComment, DWORD dwCommentLen, const void* pCentralExtra,
                            DWORD dwCentralExtraLen);
    void WriteLocalHeader(const std::string& strName, const void* pLocalExtra,
                          DWORD dwLocalExtraLen);
    // The pool when the writer has threads and the announced size (ZIP_SIZE_UNKNOWN when none
    // was) is more than one block; zlib's single stream otherwise. dwCentralExtraLen: the
    // caller's central extra fields, beside which the block index must fit.
    void StartCompressor(int nLevel, ULONGLONG ullAnnounced, DWORD dwCentralExtraLen);

    CFile m_file;              // the archive; m_pFile points at it
    CZipDirBuffer m_dirBuffer; // central file headers of the finished entries
    int m_nEntryOpen;          // 1 between BeginEntry and the end of that entry
    ZipWriteState m_state;     // the entry being written
    DWORD m_dwEntryCount;      // entries finished
    UINT m_nThreads;           // 0: single stream; above 0: workers of the parallel mode
    ULONGLONG m_ullSourceSize = ZIP_SIZE_UNKNOWN; // SetSourceSize's, for the next BeginEntry
    bool m_bZip64 = false; // an entry has ZIP64 fields: the archive gets the ZIP64 end record
    // The pool of the open entry in parallel mode, else null. Last, so that it is stopped
    // first when the writer is destroyed.
    std::unique_ptr<CParallelDeflate> m_pParallel;
    const std::atomic<bool>* m_pGiveUp = nullptr;
};
