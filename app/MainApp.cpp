#include "app/MainApp.h"

#include "app/MainDlg.h"

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

// No application name: the executable's name is the caption of every message box.
CMainApp::CMainApp() = default;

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
    // The dialog object goes away with this function; nothing may point at it after.
    m_pMainWnd = nullptr;
    return FALSE;
}
