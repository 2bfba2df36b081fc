// The reader's fuzz target: the input is an archive file. It is opened, its first entry's record
// read, the entry opened and read to its end in 1,024-byte pieces, and the archive closed, as the
// decompress command does. A refusal (CZipException*, CFileException*) is a correct answer;
// a crash, a sanitizer report, a leak, a hang or a broken promise of the reader is a fault.
//
// An input whose first byte is kRawDeflateMark is a raw deflate stream instead, read by both
// zlib and the reader's own inflate (ISA-L, through the reader: an archive of one entry holding
// the stream, recording more bytes than can come out, delivers whatever the engine makes of
// it). The two must agree: a stream that zlib inflates to its end the reader delivers byte for
// byte and ends there; up to where either stops, both give the same bytes. The one difference
// allowed is the one the reader accepts on purpose: a code set that zlib refuses as incomplete
// ("invalid ... set") while ISA-L decodes with it, because the unused bit patterns never come
// up; such a stream must then read cleanly from an archive that records the reader's size and
// CRC-32, and zlib's bytes before its refusal must begin the reader's.
//
// An input whose first byte is kBlockIndexMark is a central extra field and a raw deflate stream
// behind it (a 16-bit length, the field, the stream): the block index's promise. A stream that
// zlib inflates to its end is read from an archive that records its size and CRC-32 and has that
// extra field in its central header; whatever the field says, the reader delivers zlib's bytes
// and closes cleanly. Where the index is trusted, the block inflater run on its own hands out
// only blocks that are zlib's bytes at their place, and the whole CRC-32 at the last.
//
// Built with -fsanitize=fuzzer under ORLEMO_FUZZ; otherwise reader_fuzz_replay.cpp runs the
// same function over the seed corpus, tests/fuzz/peers/ and tests/fuzz/regressions/.

#include "archive/ZipBlockIndex.h"
#include "archive/ZipBlockInflate.h"
#include "archive/ZipReader.h"
#include "platform/core/Drives.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kPieceSize = 1024;
constexpr uint8_t kRawDeflateMark = 0xDF;
constexpr uint8_t kBlockIndexMark = 0xB1;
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
// kRawOutputLimit bytes; out holds what came out either way, and strRefusal zlib's message
// when it refused the stream.
bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                 std::string& strRefusal) {
    // One buffer for the process: clearing 4 MiB for every input would cost more than the
    // inflate.
    static std::vector<uint8_t> s_buffer(kRawOutputLimit);
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        std::abort();
    s.next_in = const_cast<Bytef*>(data);
    s.avail_in = (uInt)size;
    s.next_out = s_buffer.data();
    s.avail_out = (uInt)s_buffer.size();
    int nStatus = inflate(&s, Z_FINISH);
    out.assign(s_buffer.data(), s_buffer.data() + s.total_out);
    strRefusal = nStatus == Z_DATA_ERROR && s.msg != nullptr ? s.msg : "";
    inflateEnd(&s);
    return nStatus == Z_STREAM_END;
}

void Put(std::vector<uint8_t>& b, uint32_t v, int nBytes) {
    for (int i = 0; i < nBytes; ++i)
        b.push_back((uint8_t)(v >> (8 * i)));
}

// One entry "x", method 8, the stream as its data, recording the size and CRC-32 given, with
// centralExtra as the central header's extra field.
std::vector<uint8_t> ArchiveOf(const uint8_t* data, size_t size, uint32_t dwSize, uint32_t dwCrc,
                               const std::vector<uint8_t>& centralExtra = {}) {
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
    for (uint32_t v : {1u, (uint32_t)centralExtra.size(), 0u, 0u, 0u})
        Put(b, v, 2);
    Put(b, 0x20, 4);
    Put(b, 0, 4);
    b.push_back('x');
    b.insert(b.end(), centralExtra.begin(), centralExtra.end());
    const uint32_t dwDirSize = (uint32_t)b.size() - dwDir;
    Put(b, 0x06054b50, 4);
    for (uint32_t v : {0u, 0u, 1u, 1u})
        Put(b, v, 2);
    Put(b, dwDirSize, 4);
    Put(b, dwDir, 4);
    Put(b, 0, 2);
    return b;
}

// What the reader delivered from an archive, and how it ended.
struct ReaderResult {
    std::vector<uint8_t> bytes;
    bool bClean = false; // no refusal, and as many bytes as the archive records
    bool bRefused = false;
};

ReaderResult ReadThroughReader(const std::vector<uint8_t>& archive, uint32_t dwRecorded) {
    WriteInput(archive.data(), archive.size());
    ReaderResult r;
    try {
        r.bClean = ReadFirstEntry(&r.bytes) == dwRecorded;
    } catch (CZipException* e) {
        e->Delete();
        r.bRefused = true;
    } catch (CFileException* e) {
        e->Delete();
        r.bRefused = true;
    }
    return r;
}

// True when the shorter of a and b begins the longer.
bool OneBeginsTheOther(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// zlib's refusals of a Huffman code set (incomplete or over-subscribed).
bool IsCodeSetRefusal(const std::string& strRefusal) {
    return strRefusal == "invalid literal/lengths set" || strRefusal == "invalid distances set" ||
           strRefusal == "invalid code lengths set";
}

void CompareWithZlib(const uint8_t* data, size_t size) {
    std::vector<uint8_t> expected;
    std::string strRefusal;
    bool bEnded = ZlibInflate(data, size, expected, strRefusal);
    if (!bEnded && expected.size() == kRawOutputLimit)
        return; // too long to compare

    // The reader's own answer: recording kRawOutputLimit bytes, the entry ends where the
    // engine's stream ends (fewer bytes, no refusal) or where it fails (a refusal).
    ReaderResult engine = ReadThroughReader(ArchiveOf(data, size, kRawOutputLimit, 0), 0);
    if (engine.bytes.size() == kRawOutputLimit)
        return; // more than zlib's limit: zlib refused before it, and nothing is compared
    const bool bEngineEnded = !engine.bRefused;
    Expect(OneBeginsTheOther(engine.bytes, expected),
           "zlib and the reader's inflate give the same bytes up to where either stops");

    if (bEnded) {
        Expect(bEngineEnded && engine.bytes == expected,
               "a stream that zlib inflates to its end comes out of the reader as zlib's bytes");
    } else if (bEngineEnded) {
        Expect(IsCodeSetRefusal(strRefusal),
               "the reader reads a stream that zlib refuses only when zlib refused a code set");
        Expect(expected.size() <= engine.bytes.size(),
               "zlib's bytes before a refused code set begin the reader's");
    }

    // The archive recording the size and CRC-32 of a stream that came to its end reads and
    // closes cleanly with those bytes; one recording zlib's bytes of a stream that neither
    // engine ends is never taken as whole with other bytes.
    const std::vector<uint8_t>& recorded = bEngineEnded ? engine.bytes : expected;
    uint32_t dwCrc = (uint32_t)crc32(0L, recorded.data(), (uInt)recorded.size());
    ReaderResult exact = ReadThroughReader(ArchiveOf(data, size, (uint32_t)recorded.size(), dwCrc),
                                           (uint32_t)recorded.size());
    if (bEngineEnded)
        Expect(exact.bClean && exact.bytes == recorded,
               "a stream the reader's inflate ends is read and closed cleanly at its size");
    else
        Expect(!exact.bClean || exact.bytes == recorded,
               "a stream that zlib refuses is delivered whole only as zlib's bytes before it");
}

// Runs the block inflater over a trusted index as the reader feeds it, nThreads workers.
void RunBlockInflater(const ZipBlockIndex& index, const uint8_t* pStream,
                      const std::vector<uint8_t>& expected, UINT nThreads) {
    // The index's lengths add up to the stream's size: every read lies inside it.
    CZipBlockInflater blocks(index, nThreads, [pStream](ULONGLONG ullOffset, BYTE* p, DWORD n) {
        std::memcpy(p, pStream + ullOffset, n);
        return true;
    });
    size_t nAt = 0;
    for (;;) {
        const CZipBlockInflater::Output* pOut = blocks.TakeOutput();
        if (pOut->bFailed)
            return;
        Expect(pOut->dwSize <= expected.size() - nAt &&
                   std::memcmp(pOut->pData, expected.data() + nAt, pOut->dwSize) == 0,
               "a block handed out holds the stream's own bytes at its place");
        nAt += pOut->dwSize;
        if (pOut->bEnd) {
            Expect(nAt == expected.size() &&
                       pOut->dwCrc32 == crc32(0L, expected.data(), (uInt)expected.size()),
                   "after the last block, the whole stream and its CRC-32");
            return;
        }
    }
}

void CheckBlockIndex(const uint8_t* data, size_t size) {
    if (size < 2)
        return;
    const size_t nExtra = data[0] | (size_t)data[1] << 8;
    if (nExtra > size - 2)
        return;
    const std::vector<uint8_t> extra(data + 2, data + 2 + nExtra);
    const uint8_t* pStream = data + 2 + nExtra;
    const size_t nStream = size - 2 - nExtra;
    std::vector<uint8_t> expected;
    std::string strRefusal;
    if (!ZlibInflate(pStream, nStream, expected, strRefusal))
        return; // only a stream with an answer is compared

    const uint32_t dwCrc = (uint32_t)crc32(0L, expected.data(), (uInt)expected.size());
    ReaderResult r =
        ReadThroughReader(ArchiveOf(pStream, nStream, (uint32_t)expected.size(), dwCrc, extra),
                          (uint32_t)expected.size());
    Expect(r.bClean && r.bytes == expected,
           "whatever the block index says, the reader delivers the stream's bytes");

    ZipBlockIndex index;
    if (!orlemo::zipindex::FindBlockIndex(extra.data(), extra.size(), expected.size(), nStream,
                                          index))
        return;
    for (UINT nThreads : {0u, 2u})
        RunBlockInflater(index, pStream, expected, nThreads);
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
    if (size > 0 && data[0] == kBlockIndexMark) {
        CheckBlockIndex(data + 1, size - 1);
        return 0;
    }
    WriteInput(data, size);
    ReadArchive();
    return 0;
}
