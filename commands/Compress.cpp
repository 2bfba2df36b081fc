// The compress command: OnCompress on the UI thread, CompressProc and DoCompress on its worker.
#include "commands/Commands.h"

#include "app/MainDlg.h"
#include "archive/ZipNameCodec.h"
#include "archive/ZipWriter.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "commands/CommandSteps.h"
#include "commands/JobErrors.h"
#include "commands/SelectedRow.h"

#include <string>

using namespace orlemo::commands;

namespace {

constexpr UINT kPieceSize = 1024;

// The state of the open source.
void ReadSourceState(const CFile& source, LPCTSTR lpszPath, orlemo::FileState& state) {
    if (!orlemo::GetFileState(source, state))
        AfxThrowFileException(CFileException::generic, -1, lpszPath);
}

// The copy of a source must be the file as it was when the copy began: the same
// file under its name, with the same length and modification time, all of its bytes read and
// no more. A source that changed meanwhile is refused; one whose name is gone, as not found.
void CheckSourceUnchanged(const CFile& source, LPCTSTR lpszPath, const orlemo::FileState& before,
                          ULONGLONG ullRead) {
    orlemo::FileState now, named;
    if (!orlemo::GetFileState(lpszPath, named))
        AfxThrowFileException(CFileException::fileNotFound, -1, lpszPath);
    if (orlemo::GetFileState(source, now) && now == before && named == before &&
        ullRead == before.ullSize)
        return;
    throw CJobRefused{"文件在压缩过程中被修改,请重试!"};
}

} // namespace

void CMainDlg::OnCompress() {
    CString strPath;
    if (!ReadSelectedFile(*this, strPath))
        return;

    CString strBase, strExt;
    SplitBaseAndExtension(strPath, strBase, strExt);
    CString strArchiveName = strBase;
    if (_mbscmp((const unsigned char*)(LPCTSTR)strExt, (const unsigned char*)".zg") == 0) {
        if (MessageBox("本文件已经是压缩文件,要继续压缩吗?", "继续压缩",
                       MB_ICONQUESTION | MB_YESNO) != IDYES)
            return;
        strArchiveName = strBase + strBase;
    }
    if (!StorePathBuffer(g_szArchiveName, strArchiveName)) {
        AfxMessageBox("路径太长!", MB_OK, 0);
        return;
    }

    StartCommandJob(*this, true, strPath, strArchiveName, CompressProc);
}

void CMainDlg::DoCompress(CCommandJob* pJob) {
    // The source is opened and checked before the save dialog, so that nobody chooses a
    // place for an archive that cannot be made, and before anything is written.
    CFile source;
    OpenRegularFile(pJob->m_strSelectedPath, source, "不是普通文件,无法压缩!");
    orlemo::FileState before;
    ReadSourceState(source, pJob->m_strSelectedPath, before);

    CString strArchivePath;
    if (!AskOutputPath(pJob, *this, "zg", pJob->m_strArchiveName,
                       "(*.zg)|*.zg|All Files (*.*)|*.*||", "请输入将生成的压缩文件名",
                       "不能用压缩文件覆盖正在压缩的文件!", strArchivePath))
        return;
    // The copy compares against the source as it is when the copy begins: a change while the
    // dialog was open is no change during the compress.
    ReadSourceState(source, pJob->m_strSelectedPath, before);

    // The archive is written in the folder the dialog returned and takes its name only once it
    // is complete.
    CTempFileBeside output(strArchivePath);
    ClaimJobTarget(pJob, output);
    {
        CZipWriter writer(output.DuplicateHandle(), strArchivePath);
        writer.SetThreadCount(orlemo::GetCompressThreadCount());
        // A stopped job waits for the blocks being compressed, not for those queued.
        writer.SetGiveUpFlag(&pJob->m_bStop);
        ZipFileInfo info;
        CZipWriter::FillFileInfo(info, source);
        // A source that may reach 4 GiB needs room for its 64-bit sizes in the local header.
        writer.SetSourceSize(before.ullSize);
        // A name that is not ASCII also carries its UTF-8 form, for readers that know the field.
        const std::string strField = orlemo::zipname::UnicodePathField(pJob->m_strSelectedPath);
        writer.BeginEntry(pJob->m_strSelectedPath, &info, 9, "", strField.data(),
                          (DWORD)strField.size(), strField.data(), (DWORD)strField.size(),
                          ZIP_METHOD_DEFLATED);
        BeginJobProgress(pJob, m_progress, before.ullSize);

        // A source that grows while it is read ends the copy at once.
        ULONGLONG ullRead = CopyJobPieces(
            pJob, m_progress, kPieceSize, before.ullSize,
            [&](BYTE* pBuffer, UINT nSize) { return source.Read(pBuffer, nSize); },
            [&](const BYTE* pBuffer, UINT nSize) {
                writer.WriteEntryData(pBuffer, nSize);
                // Counted by the source's bytes: the archive is smaller, so its write-back starts
                // at least each 8 MiB of it.
                output.NoteWritten(nSize);
            });
        CheckSourceUnchanged(source, pJob->m_strSelectedPath, before, ullRead);

        writer.CloseArchive("");
        source.Close();
    }
    CommitJobOutput(pJob, output);
    SelectAfterListing(strArchivePath);
}

UINT CompressProc(LPVOID pParam) {
    return RunJob(static_cast<CCommandJob*>(pParam), "压缩失败:", &CMainDlg::DoCompress);
}
