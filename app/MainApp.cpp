#include "app/MainApp.h"

#include "app/MainDlg.h"
#include "commands/CommandJobs.h"
#include "platform/core/Termination.h"

namespace {
const char kAppName[] = "Orlemo";
} // namespace

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// The application's name as the user sees it, in the window's caption and the desktop's menu,
// is the caption of every message box; the executable's name ("orlemo") is not.
CMainApp::CMainApp() : CWinApp(kAppName) {}

CMainApp::~CMainApp() = default;

BOOL CMainApp::InitInstance() {
    AfxEnableControlContainer();
    Enable3dControls();

    // A path on the command line is where the window opens; the registry and profile files are
    // not read.
    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    CMainDlg dlg;
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::FileOpen)
        dlg.m_strStartPath = cmdInfo.m_strFileName;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // A worker stuck in a system call was left behind by the dialog's end, its temporary file
    // already removed; it still points at the dialog, so the program ends here without it.
    if (orlemo::commands::GetLeftBehindJobCount() != 0)
        orlemo::EndProcessNow(0);
    // The dialog object goes away with this function; nothing may point at it after.
    m_pMainWnd = nullptr;
    return FALSE;
}
