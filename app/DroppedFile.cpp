// A file dropped on the main window is compressed (an archive decompressed) as the buttons do
// it, a dropped folder is listed.
#include "app/MainDlg.h"
#include "app/StartPath.h"

#include <vector>

using orlemo::app::StartKind;

void CMainDlg::OnDropFiles(HDROP hDropInfo) {
    UINT nCount = DragQueryFile(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    UINT nLength = nCount == 1 ? DragQueryFile(hDropInfo, 0, nullptr, 0) : 0;
    std::vector<char> path((size_t)nLength + 1, '\0');
    if (nLength > 0)
        DragQueryFile(hDropInfo, 0, path.data(), nLength + 1);
    DragFinish(hDropInfo);
    // One job, one file: several items would leave the user guessing which one was taken.
    if (nLength == 0) {
        AfxMessageBox("一次只能拖入一个本机文件!", MB_OK);
        return;
    }
    StartKind kind = OpenHostPath(path.data(), TRUE);
    if (kind != StartKind::folder && kind != StartKind::file)
        AfxMessageBox(orlemo::app::StartPathMessage(kind, path.data()), MB_OK);
}
