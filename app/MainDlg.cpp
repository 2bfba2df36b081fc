#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "res/Resources.h"

// The resource tables hand themselves to the window layer during static initialisation, once
// their file is linked in; naming them here links them wherever the main dialog is.
[[gnu::used]] static const orlemo::ui::ResourceSet* const s_pResources = &g_resOrlemo;

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_hIcon(nullptr), m_nDriveCount(0), m_bParentRow(FALSE),
      m_pListThread(nullptr) {
    LPCTSTR lpszIcon = MAKEINTRESOURCE(IDR_MAINFRAME);
    m_hIcon = ::LoadIcon(AfxFindResourceHandle(lpszIcon, RT_GROUP_ICON), lpszIcon);
}

CMainDlg::~CMainDlg() {
    // A dialog ended by EndDialog alone, not through OnOK, OnCancel or OnClose, may still have
    // its listing thread or commands running, and they use this object: they end before it.
    if (g_pMainDlg == this)
        StopBackgroundWork();
}

void CMainDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DECOMPRESS, m_btnDecompress);
    DDX_Control(pDX, IDC_COMPRESS, m_btnCompress);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_FILE_LIST, m_listFiles);
    DDX_Control(pDX, IDC_DRIVE_COMBO, m_comboDrive);
}

// The routing table of the main window. IDOK and IDCANCEL are not here: they keep the dialog's
// own handling (OnOK, OnCancel).
BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_COMPRESS, OnCompress)
ON_BN_CLICKED(IDC_DECOMPRESS, OnDecompress)
ON_WM_CLOSE()
ON_NOTIFY(NM_DBLCLK, IDC_FILE_LIST, OnDblClickList)
ON_CBN_DROPDOWN(IDC_DRIVE_COMBO, OnDropDownDrive)
ON_CBN_SELCHANGE(IDC_DRIVE_COMBO, ChangeDrive)
ON_NOTIFY(NM_RCLICK, IDC_FILE_LIST, OnRightClickList)
ON_NOTIFY(LVN_ENDLABELEDITA, IDC_FILE_LIST, OnEndLabelEditList)
ON_BN_CLICKED(IDC_ABOUT, OnAbout)
ON_NOTIFY(NM_CLICK, IDC_FILE_LIST, OnClickList)
ON_BN_CLICKED(IDC_OPEN, OpenSelected)
ON_BN_CLICKED(IDC_DELETE, DeleteSelected)
ON_MESSAGE(WM_LIST_ITEM, OnListItem)
ON_MESSAGE(WM_LIST_END, OnListEnd)
ON_MESSAGE(WM_LIST_BEGIN, OnListBegin)
ON_COMMAND(ID_MENU_DELETE, DeleteSelected)
ON_COMMAND(ID_MENU_COMPRESS, OnCompress)
ON_COMMAND(ID_MENU_DECOMPRESS, OnDecompress)
ON_COMMAND(ID_MENU_OPEN, OpenSelected)
END_MESSAGE_MAP()

BOOL CMainDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // The About item goes last in the system menu, after a separator. Without a system menu or
    // without its text there is no item, and nothing to report.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, (LPARAM)m_hIcon);
    SendMessage(WM_SETICON, ICON_SMALL, (LPARAM)m_hIcon);

    m_progress.ShowWindow(SW_HIDE);

    InitBrowser();
    return TRUE;
}

void CMainDlg::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    // The platform keeps the low four bits of a system command for itself.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
        return;
    }
    Default();
}

void CMainDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, (WPARAM)dc.GetSafeHdc(), 0);

    // Centred in the client area; the odd pixel goes to the left and top.
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    int x = (rect.Width() - cxIcon + 1) / 2;
    int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CMainDlg::OnQueryDragIcon() {
    return (HCURSOR)m_hIcon;
}

void CMainDlg::OnClose() {
    StopBackgroundWork();
    Default();
}

void CMainDlg::OnAbout() {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CMainDlg::OnOK() {
    StopBackgroundWork();
    CDialog::OnOK();
}

void CMainDlg::OnCancel() {
    StopBackgroundWork();
    CDialog::OnCancel();
}

void CMainDlg::StopBackgroundWork() {
    // A listing thread or a worker that outlived the window would go on using the dialog
    // (g_pMainDlg) after it is gone. Both are told to stop and awaited here; the UI thread keeps
    // running the messages they send meanwhile, so the wait ends promptly. A listing thread that
    // is still suspended is resumed first, so that it can see the stop and end.
    // The listing goes first, so that no command that ends meanwhile starts a new one.
    StopListing();
    StopAllJobs();
}
