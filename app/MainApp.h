// CMainApp: the application object. Its start-up runs the main dialog modally and ends the
// program when the dialog ends. The one instance is theApp (app/App.cpp).
#pragma once

#include "platform/ui/AfxWin.h"

class CMainApp : public CWinApp {
public:
    CMainApp();
    ~CMainApp() override;

    // Runs the main dialog; FALSE, so that the program ends when the dialog has ended.
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
