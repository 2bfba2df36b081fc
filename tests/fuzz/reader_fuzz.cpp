// The reader's fuzz target: the input is an archive file. It is opened, its first entry's record
// read, the entry opened and read to its end in 1,024-byte pieces, and the archive closed, as the
// decompress command does. A refusal (CZipException*, CFileException*) is a correct answer;
// a crash, a sanitizer report, a leak, a hang or a broken promise of the reader is a fault.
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

namespace {

constexpr DWORD kPieceSize = 1024;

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

void ReadFirstEntry() {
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
        if (n < kPieceSize)
            break;
    }
    Expect(reader.ReadEntryData(buf, kPieceSize) == 0, "after a short piece, nothing follows");
    reader.CloseArchive();
    // A clean close after the whole entry vouches for its bytes.
    if (total == info.m_dwUncompressedSize)
        Expect(crc == info.m_dwCrc32,
               "an entry read to its size and closed cleanly has its CRC-32");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeInputFolder();
    orlemo::drives::SetMap({{'T', g_szFolder}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);
    try {
        ReadFirstEntry();
    } catch (CZipException* e) {
        e->Delete();
    } catch (CFileException* e) {
        e->Delete();
    }
    return 0;
}
