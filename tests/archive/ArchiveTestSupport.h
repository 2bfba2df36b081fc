// Shared pieces of the archive tests: a fixture with its own drive, byte helpers, data makers,
// a ZIP builder for reader fixtures, and a catcher that turns an exception into its cause.
#pragma once

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "platform/core/Drives.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<BYTE>;

// What a call ended with: 0 for no exception, a ZipCause for CZipException, kFileError for
// CFileException (its cause in *pFileCause when given).
constexpr int kFileError = -1;

inline int CauseOf(const std::function<void()>& fn, int* pFileCause = nullptr,
                   CZipException* pCopy = nullptr) {
    try {
        fn();
    } catch (CZipException* e) {
        int nCause = e->m_cause;
        if (pCopy != nullptr) {
            pCopy->m_cause = e->m_cause;
            pCopy->m_bWriter = e->m_bWriter;
            pCopy->m_strFileName = e->m_strFileName;
        }
        e->Delete();
        return nCause;
    } catch (CFileException* e) {
        if (pFileCause != nullptr)
            *pFileCause = e->m_cause;
        e->Delete();
        return kFileError;
    }
    return 0;
}

using orlemo::test::Le16;
using orlemo::test::Le32;
using orlemo::test::Put16;
using orlemo::test::Put32;
inline void Add16(Bytes& b, DWORD v) {
    b.push_back((BYTE)v);
    b.push_back((BYTE)(v >> 8));
}
inline void Add32(Bytes& b, DWORD v) {
    Add16(b, v & 0xffff);
    Add16(b, v >> 16);
}
inline void AddStr(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

inline DWORD Crc(const Bytes& data) {
    return (DWORD)crc32(0, data.empty() ? nullptr : data.data(), (uInt)data.size());
}

// Incompressible bytes.
inline Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = (BYTE)rng();
    return b;
}

// Text-like bytes: words from a small vocabulary, so deflate finds matches.
inline Bytes CompressibleBytes(size_t n, unsigned seed) {
    static const char* const kWords[] = {"archive ",   "entry ",      "deflate ", "报告 ", "data\n",
                                         "C:\\data\\", "0123456789 ", "the ",     "of ",   "zg "};
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n + 16);
    while (b.size() < n)
        AddStr(b, kWords[rng() % 10]);
    b.resize(n);
    return b;
}

// zlib's raw deflate at level 9, as the writer runs it. With Z_SYNC_FLUSH as nFlush the stream
// stops at a byte boundary without its final block.
inline Bytes RawDeflate(const Bytes& data, int nLevel = 9, int nFlush = Z_FINISH) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, nLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&s, data.size()) + 16);
    s.next_in = const_cast<Bytef*>(data.data());
    s.avail_in = (uInt)data.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&s, nFlush), nFlush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

inline Bytes RawInflate(const Bytes& comp, size_t nExpected) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    Bytes out(nExpected + 1);
    s.next_in = const_cast<Bytef*>(comp.data());
    s.avail_in = (uInt)comp.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// A fixture with a fresh temporary folder as drive C:.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_drives.IsValid());
        m_dir = m_drives.Root();
        m_drives.Map({{'C', ""}});
    }

    std::string Dos(const std::string& name) const { return "C:\\" + name; }
    std::string Host(const std::string& name) const { return (m_dir / name).string(); }

    Bytes ReadHost(const std::string& name) const {
        std::ifstream in(Host(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteHost(const std::string& name, const Bytes& b) const {
        std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    }

    orlemo::test::TempDrives m_drives{"archive"};
    std::filesystem::path m_dir;
};

// An info record with a fixed DOS date and time, so archives compare byte for byte.
inline ZipFileInfo FixedInfo(DWORD dwDosDateTime = 0x2F2573D7, DWORD dwExternal = 0x20) {
    ZipFileInfo info;
    info.m_dwDosDateTime = dwDosDateTime;
    info.m_dwExternalAttr = dwExternal;
    return info;
}

// Writes one entry the way the compress command does: level 9, method 8, pieces of nPiece.
inline void WriteOneEntry(const std::string& dosPath, const std::string& name, const Bytes& data,
                          const ZipFileInfo& info, size_t nPiece = 1024) {
    CZipWriter writer(dosPath.c_str(), false);
    writer.BeginEntry(name.c_str(), &info, 9, "", nullptr, 0, nullptr, 0, 8);
    for (size_t at = 0; at < data.size(); at += nPiece) {
        size_t n = std::min(nPiece, data.size() - at);
        writer.WriteEntryData(data.data() + at, (DWORD)n);
    }
    writer.CloseArchive("");
}

// Reads the first entry in pieces of nPiece and closes the archive, as the decompress command
// does.
inline Bytes ReadFirstEntry(const std::string& dosPath, DWORD nPiece = 1024) {
    CZipReader reader(dosPath.c_str());
    reader.GoToFirstEntry();
    reader.OpenEntry();
    Bytes out;
    Bytes piece(nPiece);
    for (;;) {
        DWORD n = reader.ReadEntryData(piece.data(), nPiece);
        out.insert(out.end(), piece.begin(), piece.begin() + n);
        if (n < nPiece)
            break;
    }
    reader.CloseArchive();
    return out;
}

// A ZIP archive assembled field by field for the reader's tests.
struct BuiltEntry {
    std::string name = "C:\\data\\report.txt";
    DWORD dwMethod = 8;
    Bytes data = CompressibleBytes(5000, 7);
    DWORD dwFlag = 2;
    Bytes localExtra;
    Bytes centralExtra;
    std::string comment;
    // The data bytes as they are stored, when they are not data deflated by RawDeflate (or
    // data itself for method 0); the headers still record data's size and CRC-32.
    std::optional<Bytes> stored;
};

struct Built {
    Bytes bytes;
    size_t localOfs = 0; // first entry's local header
    size_t dataOfs = 0;  // first entry's data
    size_t dataLen = 0;
    size_t centralOfs = 0; // first central header
    size_t endOfs = 0;     // end record
};

inline Built BuildArchive(const std::vector<BuiltEntry>& entries, const Bytes& prefix = {},
                          const std::string& archiveComment = "") {
    Built r;
    Bytes& b = r.bytes;
    b = prefix;
    std::vector<Bytes> comp;
    std::vector<DWORD> localOfs;
    for (size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& e = entries[i];
        comp.push_back(e.stored ? *e.stored : e.dwMethod == 8 ? RawDeflate(e.data) : e.data);
        localOfs.push_back((DWORD)(b.size() - prefix.size()));
        if (i == 0)
            r.localOfs = b.size();
        Add32(b, 0x04034b50);
        Add16(b, 20);
        Add16(b, e.dwFlag);
        Add16(b, e.dwMethod);
        Add32(b, 0x2F2573D7);
        Add32(b, Crc(e.data));
        Add32(b, (DWORD)comp[i].size());
        Add32(b, (DWORD)e.data.size());
        Add16(b, (DWORD)e.name.size());
        Add16(b, (DWORD)e.localExtra.size());
        AddStr(b, e.name);
        b.insert(b.end(), e.localExtra.begin(), e.localExtra.end());
        if (i == 0) {
            r.dataOfs = b.size();
            r.dataLen = comp[i].size();
        }
        b.insert(b.end(), comp[i].begin(), comp[i].end());
    }
    size_t dirStart = b.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const BuiltEntry& e = entries[i];
        if (i == 0)
            r.centralOfs = b.size();
        Add32(b, 0x02014b50);
        Add16(b, 0);
        Add16(b, 20);
        Add16(b, e.dwFlag);
        Add16(b, e.dwMethod);
        Add32(b, 0x2F2573D7);
        Add32(b, Crc(e.data));
        Add32(b, (DWORD)comp[i].size());
        Add32(b, (DWORD)e.data.size());
        Add16(b, (DWORD)e.name.size());
        Add16(b, (DWORD)e.centralExtra.size());
        Add16(b, (DWORD)e.comment.size());
        Add16(b, 0);
        Add16(b, 0);
        Add32(b, 0x20);
        Add32(b, localOfs[i]);
        AddStr(b, e.name);
        b.insert(b.end(), e.centralExtra.begin(), e.centralExtra.end());
        AddStr(b, e.comment);
    }
    size_t dirSize = b.size() - dirStart;
    r.endOfs = b.size();
    Add32(b, 0x06054b50);
    Add16(b, 0);
    Add16(b, 0);
    Add16(b, (DWORD)entries.size());
    Add16(b, (DWORD)entries.size());
    Add32(b, (DWORD)dirSize);
    Add32(b, (DWORD)(dirStart - prefix.size()));
    Add16(b, (DWORD)archiveComment.size());
    AddStr(b, archiveComment);
    return r;
}

} // namespace archive_test
