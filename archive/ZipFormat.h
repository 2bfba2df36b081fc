// The constants of the .zg container: status codes, exception causes, record signatures, fixed
// sizes and field values. Every number in a record is little-endian on disk.
#pragma once

#include "platform/core/Types.h"

// Statuses of the archive classes. 0 is success; zlib's statuses keep their zlib values
// (Z_STREAM_END 1 ... Z_VERSION_ERROR -6), and these four are added.
enum {
    ZIP_OK = 0,
    ZIP_ERR_ARGUMENT = -102,     // wrong state, or an argument that is refused
    ZIP_ERR_BADARCHIVE = -103,   // the archive's structure is not recognised
    ZIP_ERR_CRC = -105,          // the CRC-32 of extracted data does not match the directory
    ZIP_ERR_FOLDER_ENTRY = -106, // the first entry is a folder, which holds no file to extract
    ZIP_ERR_ENCRYPTED = -107     // the first entry is encrypted, which the reader cannot undo
};

// The cause a CZipException carries; ZipCauseFromStatus maps every status to one of these.
enum ZipCause {
    ZIP_CAUSE_GENERIC = 1, // any status without a row of its own, 0 included
    ZIP_CAUSE_STREAM_END = 2,
    ZIP_CAUSE_NEED_DICT = 3,
    ZIP_CAUSE_ERRNO = 4,
    ZIP_CAUSE_STREAM_ERROR = 5,
    ZIP_CAUSE_DATA_ERROR = 6,
    ZIP_CAUSE_MEM_ERROR = 7,
    ZIP_CAUSE_BUF_ERROR = 8,
    ZIP_CAUSE_VERSION_ERROR = 9,
    ZIP_CAUSE_ARGUMENT = 10,
    ZIP_CAUSE_BADARCHIVE = 11,
    ZIP_CAUSE_CRC = 12,
    ZIP_CAUSE_FOLDER_ENTRY = 13,
    ZIP_CAUSE_ENCRYPTED = 14
};

// Record signatures; on disk 50 4B 03 04, 50 4B 01 02 and 50 4B 05 06.
constexpr DWORD ZIP_SIG_LOCAL_HEADER = 0x04034b50;
constexpr DWORD ZIP_SIG_CENTRAL_HEADER = 0x02014b50;
constexpr DWORD ZIP_SIG_END_RECORD = 0x06054b50;
// The ZIP64 end of central directory record and its locator; on disk 50 4B 06 06, 50 4B 06 07.
constexpr DWORD ZIP_SIG_ZIP64_END_RECORD = 0x06064b50;
constexpr DWORD ZIP_SIG_ZIP64_LOCATOR = 0x07064b50;

// Fixed sizes of the three records, before their variable parts.
constexpr DWORD ZIP_LOCAL_HEADER_SIZE = 30;
constexpr DWORD ZIP_CENTRAL_HEADER_SIZE = 46;
constexpr DWORD ZIP_END_RECORD_SIZE = 22;
constexpr DWORD ZIP_ZIP64_END_RECORD_SIZE = 56; // without its extensible data
constexpr DWORD ZIP_ZIP64_LOCATOR_SIZE = 20;
// The ZIP64 end record's "size of zip64 end of central directory record" counts what follows
// that field: 56 less its signature and itself.
constexpr ULONGLONG ZIP_ZIP64_END_RECORD_REST = 44;

// Offsets inside the central directory file header.
constexpr DWORD ZIP_CENTRAL_OFS_SIGNATURE = 0;
constexpr DWORD ZIP_CENTRAL_OFS_VERSION_MADE_BY = 4;
constexpr DWORD ZIP_CENTRAL_OFS_VERSION_NEEDED = 6;
constexpr DWORD ZIP_CENTRAL_OFS_FLAG = 8;
constexpr DWORD ZIP_CENTRAL_OFS_METHOD = 10;
constexpr DWORD ZIP_CENTRAL_OFS_DOS_DATE_TIME = 12;
constexpr DWORD ZIP_CENTRAL_OFS_CRC32 = 16;
constexpr DWORD ZIP_CENTRAL_OFS_COMPRESSED_SIZE = 20;
constexpr DWORD ZIP_CENTRAL_OFS_UNCOMPRESSED_SIZE = 24;
constexpr DWORD ZIP_CENTRAL_OFS_NAME_LENGTH = 28;
constexpr DWORD ZIP_CENTRAL_OFS_EXTRA_LENGTH = 30;
constexpr DWORD ZIP_CENTRAL_OFS_COMMENT_LENGTH = 32;
constexpr DWORD ZIP_CENTRAL_OFS_DISK_START = 34;
constexpr DWORD ZIP_CENTRAL_OFS_INTERNAL_ATTR = 36;
constexpr DWORD ZIP_CENTRAL_OFS_EXTERNAL_ATTR = 38;
constexpr DWORD ZIP_CENTRAL_OFS_LOCAL_OFFSET = 42;

// Offset of the crc-32 in the local file header; the compressed and uncompressed sizes follow.
constexpr DWORD ZIP_LOCAL_OFS_CRC32 = 14;
constexpr DWORD ZIP_LOCAL_OFS_VERSION_NEEDED = 4;

// A 32-bit size or offset, and a 16-bit count, that holds this value has its real value in the
// ZIP64 extra field or end record (when there is one).
constexpr DWORD ZIP_ZIP64_MAX32 = 0xFFFFFFFF;
constexpr DWORD ZIP_ZIP64_MAX16 = 0xFFFF;
// The writer's "size not known" (CZipWriter::SetSourceSize).
constexpr ULONGLONG ZIP_SIZE_UNKNOWN = ~0ull;

// Field values the writer puts in every archive.
constexpr WORD ZIP_VERSION_MADE_BY = 0; // MS-DOS attribute bits
constexpr WORD ZIP_VERSION_NEEDED = 20;
constexpr WORD ZIP_VERSION_ZIP64 = 45; // version needed (and made by) of an entry with ZIP64
constexpr int ZIP_METHOD_STORED = 0;
constexpr int ZIP_METHOD_DEFLATED = 8;

// General purpose bit flag.
constexpr DWORD ZIP_FLAG_LEVEL_BIT1 = 0x0002;      // levels 8, 9 (and 1)
constexpr DWORD ZIP_FLAG_LEVEL_BIT2 = 0x0004;      // levels 2 (and 1)
constexpr DWORD ZIP_FLAG_DATA_DESCRIPTOR = 0x0008; // crc-32 and sizes follow the data
constexpr DWORD ZIP_FLAG_UTF8 = 0x0800;            // the name is UTF-8, not code page 936
constexpr DWORD ZIP_FLAG_ENCRYPTED = 0x0001;       // the data is encrypted
constexpr DWORD ZIP_FLAG_STRONG_ENCRYPTION = 0x0040;
// AES encryption (WinZip's): the real method is in the 0x9901 extra field.
constexpr DWORD ZIP_METHOD_AES = 99;

// The host system in the upper byte of version made by whose names are UTF-8 without the flag.
constexpr DWORD ZIP_HOST_UNIX = 3;

// External file attributes: the MS-DOS attribute byte's folder bit.
constexpr DWORD ZIP_ATTR_DIRECTORY = 0x10;

// The Unicode path extra field: header id, then version 1, the CRC-32 of the stored name and
// the name as UTF-8. It names the entry when its CRC-32 matches the stored name.
constexpr WORD ZIP_EXTRA_UNICODE_PATH = 0x7075;
constexpr BYTE ZIP_UNICODE_PATH_VERSION = 1;
constexpr DWORD ZIP_EXTRA_HEADER_SIZE = 4;       // header id and data size, 16 bits each
constexpr DWORD ZIP_UNICODE_PATH_FIXED_SIZE = 5; // version and CRC-32 before the name

// The ZIP64 extended information extra field: header id, then, in this order, the uncompressed
// size, the compressed size and the relative offset of local header (8 bytes each) and the
// disk start number (4 bytes), each only when its field in the header holds the 32-bit maximum.
// A local header that has the field carries both sizes.
constexpr WORD ZIP_EXTRA_ZIP64 = 0x0001;
constexpr DWORD ZIP_ZIP64_LOCAL_FIELD_SIZE = 4 + 16; // header, both sizes

// The block index of an entry the parallel writer made (central directory only): header id,
// then version 1, the block size (4 bytes) and the compressed length of each block but the
// last (4 bytes each). Each length includes the block's closing empty stored block.
constexpr WORD ZIP_EXTRA_BLOCK_INDEX = 0x7a67;
constexpr BYTE ZIP_BLOCK_INDEX_VERSION = 1;
constexpr DWORD ZIP_BLOCK_INDEX_FIXED_SIZE = 5; // version and block size before the lengths
// All extra fields of one header share a 16-bit length.
constexpr DWORD ZIP_EXTRA_MAX_LENGTH = 0xFFFF;

// An empty entry name is stored as this one-character name.
#define ZIP_EMPTY_NAME "-"

// Buffers and blocks.
constexpr DWORD ZIP_BUFFER_SIZE = 16384;           // writer's output, reader's stored input
constexpr DWORD ZIP_INFLATE_INPUT_SIZE = 262144;   // one input slot of the reader's inflate
constexpr DWORD ZIP_INFLATE_OUTPUT_SIZE = 1048576; // one output slot of the reader's inflate
constexpr int ZIP_INFLATE_INPUT_SLOTS = 4;
constexpr int ZIP_INFLATE_OUTPUT_SLOTS = 3;
constexpr DWORD ZIP_DIR_BLOCK_SIZE = 4080; // one CZipDirBuffer block
constexpr DWORD ZIP_SEARCH_WINDOW = 1028;  // end-record search buffer
constexpr DWORD ZIP_SEARCH_STEP = 1024;    // distance between two search windows
// Bytes from the end the search covers: the end record with the longest comment it can hold.
constexpr DWORD ZIP_SEARCH_LIMIT = ZIP_END_RECORD_SIZE + 0xffff;
constexpr int ZIP_ALLOC_LIST_BLOCK_SIZE = 10; // CPtrList nodes per block in m_allocList

// The writer's parallel mode: the libdeflate level that stands for level 9. Chosen by
// measurement (bench/engine, CParallelDeflate::ChooseBlockSize has the table): in 4 MiB blocks
// level 8 is still 0.09 % larger than zlib's level 9 on a tar of /usr/include, level 9 is
// 0.02 % smaller, for about 1.2x the CPU time of level 8.
constexpr int ZIP_PARALLEL_LEVEL = 9;

// zlib parameters.
constexpr int ZIP_WINDOW_BITS = -15; // raw deflate: no zlib header, no trailer
constexpr int ZIP_MEM_LEVEL = 8;

// The DOS date and time the writer stores for times outside 1980 to 2107: 1 January 1980
// 00:00:00, and 31 December 2107 23:59:58.
constexpr DWORD ZIP_DOS_DATE_TIME_MIN = 0x00210000;
constexpr DWORD ZIP_DOS_DATE_TIME_MAX = 0xFF9FBF7D;
