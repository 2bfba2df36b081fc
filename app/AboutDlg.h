// CAboutDlg: the About box (dialog 100), with the product name and version. It lives for one
// DoModal call; its OK button ends it.
#pragma once

#include "platform/ui/AfxWin.h"

#include "res/Resource.h"

class CAboutDlg : public CDialog {
public:
    enum { IDD = IDD_ABOUTBOX };

    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
