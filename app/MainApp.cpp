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

    // The command line, the registry and profile files are not read.
    CMainDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The dialog object goes away with this function; nothing may point at it after.
    m_pMainWnd = nullptr;
    return FALSE;
}
