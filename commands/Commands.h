// The compress and decompress commands' worker functions. The handlers (OnCompress,
// OnDecompress) and the work of the threads (DoCompress, DoDecompress) are members of CMainDlg.
#pragma once

#include "platform/core/Afx.h"

// The worker of one compress command, pParam its CCommandJob: RunJob with DoCompress on the
// job's dialog. Returns 0.
UINT CompressProc(LPVOID pParam);

// The worker of one decompress command, as CompressProc with DoDecompress.
UINT DecompressProc(LPVOID pParam);

// StopAllJobs, for the dialog's end, is declared in commands/CommandJobs.h.
