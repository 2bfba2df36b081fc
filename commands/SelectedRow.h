// The selected row of the file list as the commands and "打开" read it.
#pragma once

#include "platform/ui/AfxWin.h"

class CMainDlg;

namespace orlemo::commands {

// The full path of the first selected row: JoinListedPath of its name, so the row means the
// entry the list shows. *pdwData gets the row's item data (1 for a folder or the parent row).
// FALSE when there is nothing to do: no row is selected, or (told to the user as "路径太长!")
// there is no path to it. The one route from the selection to a path. UI thread.
BOOL ReadSelectedRow(CMainDlg& dlg, CString& strPath, DWORD_PTR* pdwData);

// ReadSelectedRow for a command that works on one file: refuses a folder row or the parent row
// with "请选择一个文件!", then stores the path in g_szSelectedPath ("路径太长!" when it does not
// fit). FALSE when the command ends here, the user told why where there is something to tell.
// UI thread.
BOOL ReadSelectedFile(CMainDlg& dlg, CString& strPath);

// The full path, split: the base name and the extension (from the last "." of the last
// component on, or empty).
void SplitBaseAndExtension(LPCTSTR lpszPath, CString& strBase, CString& strExt);

} // namespace orlemo::commands
