// The reader's fuzz target: the input is an archive file. It is opened, its first entry's record
// read, the entry opened and read to its end in 1,024-byte pieces, and the archive closed, as the
// decompress command does. A refusal (CZipException*, CFileException*) is a correct answer;
// a crash, a sanitizer report, a leak, a hang or a broken promise of the reader is a fault.
//
// An input whose first byte is kRawDeflateMark is a raw deflate stream instead: zlib inflates
// it, and an archive of one entry holding it, with the size and CRC-32 of zlib's output, goes
// through the reader. Whatever zlib inflates to its end the reader must deliver byte for byte
// and close cleanly. A stream that zlib refuses may still be read cleanly, but only as the very
// bytes zlib gave before refusing it: the reader's engine accepts a Huffman code that does not
// use all its bit patterns (zlib calls the set invalid) as long as no missing pattern comes up,
// and the size, the CRC-32 and the stream's end must still agree with the directory.
//
// Built with -fsanitize=fuzzer under ORLEMO_FUZZ; otherwise reader_fuzz_replay.cpp runs the
// same function over the seed corpus and tests/fuzz/regressions/.

#include "archive/ZipReader.h"
#include "platform/core/Drives.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kPieceSize = 1024;
constexpr uint8_t kRawDeflateMark = 0xDF;
// zlib's output beyond this is not looked at: the input is then not used for the comparison.
constexpr size_t kRawOutputLimit = 4u << 20;

// The folder that holds the one input file, mapped as drive T:. Made once per process, so that
// parallel fuzzing jobs never share a file, and removed at exit. A plain array, because it must
// outlive every destructor that runs at exit.
char g_szFolder[4096];

std::string InputFile() {
    return std::string(g_szFolder) + "/input.zg";
}

void RemoveInputFolder() {
    unlink(InputFile().c_str());
    rmdir(g_szFolder);
}

void MakeInputFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_szFolder, sizeof g_szFolder, "%s/orlemo-reader-fuzz-XXXXXX",
                  tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (mkdtemp(g_szFolder) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit(RemoveInputFolder);
}

void WriteInput(const uint8_t* data, size_t size) {
    std::string file = InputFile();
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size) ||
        std::fclose(f) != 0) {
        std::perror(file.c_str());
        std::abort();
    }
}

// A promise of the reader that no exception covers; breaking it is a fault.
void Expect(bool bHolds, const char* pszWhat) {
    if (bHolds)
        return;
    std::fprintf(stderr, "reader_fuzz: broken promise: %s\n", pszWhat);
    std::abort();
}

// Reads the first entry as the decompress command does and returns its bytes; pOut, when not
// null, receives every delivered byte. Raises what the reader raises.
ULONGLONG ReadFirstEntry(std::vector<uint8_t>* pOut = nullptr) {
    CZipReader reader("T:\\input.zg");
    reader.GoToFirstEntry();
    ZipEntryInfo info;
    char szName[100] = {};
    BYTE extra[64];
    char szComment[64] = {};
    reader.GetEntryInfo(&info, szName, sizeof szName, extra, sizeof extra, szComment,
                        sizeof szComment);
    reader.GetEntryInfo(nullptr, szName, 3);                      // a name cut to its buffer
    reader.GetEntryInfo(nullptr, szName, 0, extra, sizeof extra); // the name passed over
    reader.OpenEntry();
    BYTE buf[kPieceSize];
    ULONGLONG total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        DWORD n = reader.ReadEntryData(buf, kPieceSize);
        Expect(n <= kPieceSize, "ReadEntryData delivers at most the size asked for");
        total += n;
        Expect(total <= info.m_dwUncompressedSize, "no more bytes than the directory records");
        crc = crc32(crc, buf, n);
        if (pOut != nullptr)
            pOut->insert(pOut->end(), buf, buf + n);
        if (n < kPieceSize)
            break;
    }
    Expect(reader.ReadEntryData(buf, kPieceSize) == 0, "after a short piece, nothing follows");
    reader.CloseArchive();
    // A clean close after the whole entry vouches for its bytes.
    if (total == info.m_dwUncompressedSize)
        Expect(crc == info.m_dwCrc32,
               "an entry read to its size and closed cleanly has its CRC-32");
    return total;
}

void ReadArchive() {
    try {
        ReadFirstEntry();
    } catch (CZipException* e) {
        e->Delete();
    } catch (CFileException* e) {
        e->Delete();
    }
}

// zlib's raw inflate of the stream: true when it reaches the stream's end within
// kRawOutputLimit bytes; out holds what came out either way.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        std::abort();
    out.resize(kRawOutputLimit);
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = (uInt)size;
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    int nStatus = inflate(&s, Z_FINISH);
    out.resize(s.total_out);
    inflateEnd(&s);
    return nStatus == Z_STREAM_END;
}

void Put(std::vector<uint8_t>& b, uint32_t v, int nBytes) {
    for (int i = 0; i < nBytes; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// One entry "x", method 8, the stream as its data, recording the size and CRC-32 given.
std::vector<uint8_t> ArchiveOf(const uint8_t* data, size_t size, uint32_t dwSize, uint32_t dwCrc) {
    std::vector<uint8_t> b;
    Put(b, 0x04034b50, 4);
    for (uint32_t v : {20u, 2u, 8u})
        Put(b, v, 2);
    for (uint32_t v : {0x2F2573D7u, dwCrc, (uint32_t)size, dwSize})
        Put(b, v, 4);
    Put(b, 1, 2);
    Put(b, 0, 2);
    b.push_back('x');
    b.insert(b.end(), data, data + size);
    const uint32_t dwDir = (uint32_t)b.size();
    Put(b, 0x02014b50, 4);
    for (uint32_t v : {0u, 20u, 2u, 8u})
        Put(b, v, 2);
    for (uint32_t v : {0x2F2573D7u, dwCrc, (uint32_t)size, dwSize})
        Put(b, v, 4);
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u})
        Put(b, v, 2);
    Put(b, 0x20, 4);
    Put(b, 0, 4);
    b.push_back('x');
    const uint32_t dwDirSize = (uint32_t)b.size() - dwDir;
    Put(b, 0x06054b50, 4);
    for (uint32_t v : {0u, 0u, 1u, 1u})
        Put(b, v, 2);
    Put(b, dwDirSize, 4);
    Put(b, dwDir, 4);
    Put(b, 0, 2);
    return b;
}

void CompareWithZlib(const uint8_t* data, size_t size) {
    std::vector<uint8_t> expected;
    bool bEnded = ZlibInflate(data, size, expected);
    if (!bEnded && expected.size() == kRawOutputLimit)
        return; // too long to compare
    uint32_t dwCrc = (uint32_t)crc32(0L, expected.data(), (uInt)expected.size());
    std::vector<uint8_t> archive = ArchiveOf(data, size, (uint32_t)expected.size(), dwCrc);
    WriteInput(archive.data(), archive.size());
    std::vector<uint8_t> got;
    bool bClean = false;
    try {
        bClean = ReadFirstEntry(&got) == expected.size();
    } catch (CZipException* e) {
        e->Delete();
    } catch (CFileException* e) {
        e->Delete();
    }
    if (bEnded) {
        Expect(bClean, "a stream that zlib inflates to its end is read and closed cleanly");
        Expect(got == expected, "a stream that zlib inflates comes out as zlib's bytes");
    } else {
        Expect(!bClean || got == expected,
               "a stream that zlib refuses is delivered whole only as zlib's bytes before it");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeInputFolder();
    orlemo::drives::SetMap({{'T', g_szFolder}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == kRawDeflateMark) {
        CompareWithZlib(data + 1, size - 1);
        return 0;
    }
    WriteInput(data, size);
    ReadArchive();
    return 0;
}
