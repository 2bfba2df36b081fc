// zgtool: drives the archive writer and reader from the command line exactly as the compress and
// decompress commands drive them, so that peer ZIP tools and the benchmarks can meet the real
// code paths without the window.
//
//   zgtool c SRC ARCHIVE [NAME]   compress SRC into ARCHIVE; the stored name is NAME (UTF-8)
//                                 or, by default, SRC's full DOS path, as the compress command
//                                 stores it, with the Unicode path field beside a code page
//                                 936 name
//   zgtool x ARCHIVE OUT          extract the first entry of ARCHIVE into OUT
//   zgtool t ARCHIVE              read the first entry as x does, checked, and write nothing
//                                 (the reader alone, for the benchmarks)
//   zgtool n ARCHIVE              print the stored name of the first entry (UTF-8) and a newline
//
// The writer's mode is the command's: a pool of the CPUs the process may run on, or what
// ORLEMO_COMPRESS_THREADS says (0: the single zlib stream). The writer is told the source's
// length, as the command tells it, or the number in ZGTOOL_ANNOUNCE.
// Host paths are given; the tool maps drive Z: to "/" and hands the archive classes the DOS
// form ("Z:\tmp\a.txt"). Exit status: 0 on success, 1 for an archive failure (CZipException),
// 2 for a file failure (CFileException), 3 for a usage error. The reason goes to stderr.

#include "archive/ZipNameCodec.h"
#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "platform/core/Drives.h"
#include "platform/core/File.h"
#include "platform/core/Thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr UINT kPieceSize = 1024;      // what the commands read and write per step
constexpr DWORD kNameBufferSize = 100; // the decompress command's name buffer

int Usage() {
    std::fprintf(stderr, "usage: zgtool c SRC ARCHIVE [NAME] | zgtool x ARCHIVE OUT | "
                         "zgtool t ARCHIVE | zgtool n ARCHIVE\n");
    return 3;
}

// The DOS form of a host path under Z: = "/". The file need not exist.
CString DosPath(const char* pszHost) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(pszHost, ec).lexically_normal();
    std::string dos = orlemo::drives::ToDos(abs.string());
    if (dos.empty()) {
        std::fprintf(stderr, "zgtool: %s cannot be expressed as a DOS path\n", pszHost);
        std::exit(3);
    }
    return CString(dos);
}

// Compresses as the compress command does: the archive is created first, then the source is
// opened, its status fills the entry's description, and the source goes in 1,024-byte pieces.
void Compress(const CString& strSource, const CString& strArchive, LPCTSTR lpszName) {
    CZipWriter writer(strArchive, false);
    writer.SetThreadCount(orlemo::GetCompressThreadCount());
    CFile source(strSource, CFile::modeRead);
    ZipFileInfo info;
    CZipWriter::FillFileInfo(info, source);
    // The size announced as the command announces it; ZGTOOL_ANNOUNCE lets a test announce
    // another (a small entry written with ZIP64 fields).
    ULONGLONG ullAnnounce = source.GetLength();
    if (const char* pszAnnounce = std::getenv("ZGTOOL_ANNOUNCE"))
        ullAnnounce = std::strtoull(pszAnnounce, nullptr, 10);
    writer.SetSourceSize(ullAnnounce);
    LPCTSTR lpszEntryName = lpszName != nullptr ? lpszName : (LPCTSTR)strSource;
    const std::string strField = orlemo::zipname::UnicodePathField(lpszEntryName);
    writer.BeginEntry(lpszEntryName, &info, 9, "", strField.data(), (DWORD)strField.size(),
                      strField.data(), (DWORD)strField.size(), 8);
    BYTE buf[kPieceSize];
    for (;;) {
        UINT n = source.Read(buf, kPieceSize);
        if (n != 0)
            writer.WriteEntryData(buf, n);
        if (n < kPieceSize)
            break;
    }
    writer.CloseArchive("");
    source.Close();
}

// Extracts as the decompress command does: open, first entry, its record with a 100-byte name
// buffer, the output created, then 1,024-byte pieces until a short one, fewer bytes than the
// recorded size refused, and the checks of CloseArchive.
// Without an output (strOutput empty) the bytes go nowhere.
void Extract(const CString& strArchive, const CString& strOutput) {
    char szName[kNameBufferSize] = {};
    CZipReader reader(strArchive);
    reader.GoToFirstEntry();
    ZipEntryInfo info;
    reader.GetEntryInfo(&info, szName, kNameBufferSize, nullptr, 0, nullptr, 0);
    std::unique_ptr<CFile> pOutput;
    if (!strOutput.IsEmpty())
        pOutput.reset(new CFile(strOutput, CFile::modeCreate | CFile::modeWrite));
    reader.OpenEntry();
    BYTE buf[kPieceSize];
    ULONGLONG ullCount = 0;
    for (;;) {
        DWORD n = reader.ReadEntryData(buf, kPieceSize);
        ullCount += n;
        if (n > 0 && pOutput)
            pOutput->Write(buf, n);
        if (n < kPieceSize)
            break;
    }
    // The reader ends an entry whose data stops early without a CRC-32 check.
    if (ullCount < info.m_ullUncompressedSize)
        throw new CZipException(ZIP_CAUSE_DATA_ERROR, strArchive, false);
    reader.CloseArchive();
    if (pOutput)
        pOutput->Close();
}

void PrintName(const CString& strArchive) {
    CZipReader reader(strArchive);
    ZipEntryInfo info;
    reader.GetEntryInfo(&info, nullptr, 0);
    // Each stored byte becomes at most three bytes of UTF-8 (a byte that is not code page 936
    // becomes U+FFFD), so this size always leaves room for the NUL.
    std::vector<char> name(3 * info.m_dwFileNameLength + 1);
    reader.GetEntryInfo(nullptr, name.data(), (DWORD)name.size());
    reader.CloseArchive();
    std::printf("%s\n", name.data());
}

int Report(CException* e, const char* pszKind, int nCause, const CString& strFile, int nStatus) {
    char szReason[512] = {};
    e->GetErrorMessage(szReason, sizeof szReason);
    std::fprintf(stderr, "zgtool: %s: %s (%s cause %d)\n", (LPCTSTR)strFile, szReason, pszKind,
                 nCause);
    e->Delete();
    return nStatus;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    orlemo::drives::SetMap({{'Z', "/"}});
    const std::string cmd = argv[1];
    try {
        if (cmd == "c" && (argc == 4 || argc == 5)) {
            Compress(DosPath(argv[2]), DosPath(argv[3]), argc == 5 ? argv[4] : nullptr);
            return 0;
        }
        if (cmd == "x" && argc == 4) {
            Extract(DosPath(argv[2]), DosPath(argv[3]));
            return 0;
        }
        if (cmd == "t" && argc == 3) {
            Extract(DosPath(argv[2]), CString());
            return 0;
        }
        if (cmd == "n" && argc == 3) {
            PrintName(DosPath(argv[2]));
            return 0;
        }
    } catch (CZipException* e) {
        return Report(e, "archive", e->m_cause, e->m_strFileName, 1);
    } catch (CFileException* e) {
        return Report(e, "file", e->m_cause, e->m_strFileName, 2);
    }
    return Usage();
}
