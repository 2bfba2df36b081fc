// The decompress command: OnDecompress on the UI thread, DecompressProc and DoDecompress on its
// worker.
#include "commands/Commands.h"

#include "app/MainDlg.h"
#include "archive/ZipException.h"
#include "archive/ZipReader.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "commands/CommandSteps.h"
#include "commands/JobErrors.h"
#include "commands/SelectedRow.h"
#include "platform/core/FileTime.h"

#include <cstring>
#include <vector>

using namespace orlemo::commands;

namespace {

constexpr UINT kPieceSize = 1024;
constexpr DWORD kNameBufferSize = 100;

// The first entry's stored name, whole. The first read takes at most 100 bytes; a longer name
// is read again into a buffer that holds its UTF-8 form, which is at most three bytes for each
// stored byte.
CString ReadStoredName(CZipReader& reader, ZipEntryInfo& info) {
    char szName[kNameBufferSize];
    memset(szName, 0, sizeof(szName));
    reader.GetEntryInfo(&info, szName, kNameBufferSize, nullptr, 0, nullptr, 0);
    if (memchr(szName, '\0', sizeof(szName)) != nullptr)
        return szName;
    std::vector<char> name(3 * (size_t)info.m_dwFileNameLength + 1, '\0');
    reader.GetEntryInfo(nullptr, name.data(), (DWORD)name.size(), nullptr, 0, nullptr, 0);
    return name.data();
}

// What the decompress command takes from the archive's first entry before the save dialog.
struct CFirstEntry {
    CString strStoredName; // the stored name, whole
    ULONGLONG ullTotal;    // the uncompressed size the directory records
    CTime tModified;       // the time the output gets
};

// Goes to the first entry of reader, the archive at lpszArchivePath, and checks that it can be
// extracted: a stored or deflated entry whose headers agree.
CFirstEntry ReadFirstEntry(CZipReader& reader, LPCTSTR lpszArchivePath) {
    reader.GoToFirstEntry();
    ZipEntryInfo info;
    CFirstEntry entry;
    entry.strStoredName = ReadStoredName(reader, info);
    if (info.m_dwMethod != 0 && info.m_dwMethod != 8)
        throw new CZipException(ZIP_CAUSE_BADARCHIVE, lpszArchivePath, false);
    entry.ullTotal = info.m_ullUncompressedSize;
    // The output keeps the entry's time; an entry without a real one takes the archive's.
    entry.tModified = info.m_time;
    CFileStatus archiveStatus;
    if (!orlemo::IsValidDosDateTime(HIWORD(info.m_dwDosDateTime), LOWORD(info.m_dwDosDateTime)) &&
        CFile::GetStatus(lpszArchivePath, archiveStatus))
        entry.tModified = archiveStatus.m_mtime;
    return entry;
}

// Writes the entry's bytes to temp, the output chosen at lpszOutputPath, counting them into
// pJob's progress, and checks them: all of the recorded size, and the CRC-32 when the archive
// is closed.
void ExtractEntry(CCommandJob* pJob, CProgressCtrl& progress, CZipReader& reader,
                  const CFirstEntry& entry, CTempFileBeside& temp, LPCTSTR lpszOutputPath) {
    CFile output(temp.DuplicateHandle(), CFile::modeWrite | CFile::shareExclusive, lpszOutputPath);
    BeginJobProgress(pJob, progress, entry.ullTotal);
    reader.OpenEntry();
    ULONGLONG ullCount = CopyJobPieces(
        pJob, progress, kPieceSize, ~0ull,
        [&](BYTE* pBuffer, UINT nSize) { return (UINT)reader.ReadEntryData(pBuffer, nSize); },
        [&](const BYTE* pBuffer, UINT nSize) {
            output.Write(pBuffer, nSize);
            temp.NoteWritten(nSize);
        });
    // The reader ends an entry whose data stops early without a CRC-32 check.
    if (ullCount < entry.ullTotal)
        throw new CZipException(ZIP_CAUSE_DATA_ERROR, pJob->m_strSelectedPath, false);
    reader.CloseArchive();
    // A time that cannot be set costs the user no bytes: the file is kept without it.
    orlemo::SetFileModifiedTime(output, entry.tModified);
    output.Close();
}

} // namespace

void CMainDlg::OnDecompress() {
    CString strPath;
    if (!ReadSelectedFile(*this, strPath))
        return;

    CString strBase, strExt;
    SplitBaseAndExtension(strPath, strBase, strExt);
    if (_mbscmp((const unsigned char*)(LPCTSTR)strExt, (const unsigned char*)".zg") != 0) {
        AfxMessageBox("请选择*.zg格式的压缩文件!", MB_OK, 0);
        return;
    }

    StartCommandJob(*this, false, strPath, "", DecompressProc);

    StoreCurrentDirectory();
    RestartListing();
}

UINT DecompressProc(LPVOID pParam) {
    return RunJob(static_cast<CCommandJob*>(pParam), "解压失败:", &CMainDlg::DoDecompress);
}

void CMainDlg::DoDecompress(CCommandJob* pJob) {
    // The archive is checked before the save dialog, so that nobody chooses a place for an
    // output that cannot be made: a regular file, an archive, its entry of a known method.
    {
        CFile probe;
        OpenRegularFile(pJob->m_strSelectedPath, probe, "不是普通文件,无法解压!");
    }
    CZipReader reader(pJob->m_strSelectedPath);
    const CFirstEntry entry = ReadFirstEntry(reader, pJob->m_strSelectedPath);

    // Only the stored name's base name and extension are used: the user chooses where the
    // output goes.
    CString strBase, strExt;
    SplitBaseAndExtension(entry.strStoredName, strBase, strExt);
    CString strOutputPath;
    if (!AskOutputPath(pJob, *this, "", strBase,
                       "(*" + strExt + ")|*" + strExt + "|All Files (*.*)|*.*||",
                       "请输入将生成的解压文件名", "不能把文件解压到压缩文件本身!", strOutputPath))
        return;

    // The output is written in the folder the dialog returned and takes its name only once the
    // CRC-32 of every byte has been checked.
    CTempFileBeside temp(strOutputPath);
    ClaimJobTarget(pJob, temp);
    ExtractEntry(pJob, m_progress, reader, entry, temp, strOutputPath);
    CommitJobOutput(pJob, temp);
    SelectAfterListing(strOutputPath);
}
