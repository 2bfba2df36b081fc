// The compress and decompress commands' worker functions. The handlers (OnCompress,
// OnDecompress) and the work of the threads (DoCompress, DoDecompress) are members of CMainDlg.
#pragma once

#include "platform/core/Afx.h"

// The worker of one compress command: DoCompress on the main dialog given as pParam, then the
// current directory read back into g_szCurrentDir and the listing restarted (skipped when the
// dialog's end stopped the job). Returns 0.
UINT CompressProc(LPVOID pParam);

// The worker of one decompress command, as CompressProc with DoDecompress.
UINT DecompressProc(LPVOID pParam);

// StopAllJobs, for the dialog's end, is declared in commands/CommandJobs.h.
