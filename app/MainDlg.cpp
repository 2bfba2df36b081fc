#include "app/MainDlg.h"

#include "app/AboutDlg.h"
#include "app/StartPath.h"
#include "browser/Listing.h"
#include "browser/PathGlobals.h"
#include "commands/CommandJobs.h"
#include "platform/shell/Shell.h"
#include "res/Resources.h"

#include <chrono>
#include <cstring>

namespace {

// The job timer: the bar's text and the caption change at most four times a second.
constexpr UINT_PTR kJobTimer = 1;
constexpr UINT kJobTimerMs = 250;

// The bar's width in dialog units, beside "取消" and alone.
constexpr int kBarLeft = 74, kBarTop = 33, kBarHeight = 14;
constexpr int kBarWidthBesideCancel = 200, kBarWidth = 252;

// An estimate of the time left needs a second of copying to go by.
constexpr long long kEstimateAfterMs = 1000;

const char kCaption[] = "Orlemo";

// Sent by a worker whose job ended (OnJobEnded); lParam a CJobEnd on the worker's stack.
constexpr UINT WM_JOB_ENDED = WM_USER + 0x101;

struct CJobEnd {
    BOOL bCompress;
    BOOL bCopied;         // the job began its copy
    long long llCopiedMs; // how long since then
    CString strOutput;    // after success, the output's path
    CString strMessage;   // after a failure, its message
};

// The output a worker finished last (SelectAfterListing), read by its own OnJobEnded.
thread_local CString t_strFinishedOutput;

// The last component of a DOS path.
CString LastComponent(const CString& strPath) {
    return strPath.Mid(strPath.ReverseFind('\\') + 1);
}

// The folder part of a DOS path: "C:\data\a.zg" -> "C:\data"; a root keeps its backslash.
CString FolderPart(const CString& strPath) {
    int nSlash = strPath.ReverseFind('\\');
    if (nSlash < 0)
        return CString();
    return strPath.Left(nSlash == 2 ? 3 : nSlash);
}

} // namespace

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
    DDX_Control(pDX, IDC_CANCEL_JOB, m_btnCancelJob);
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
ON_BN_CLICKED(IDC_CANCEL_JOB, OnCancelJob)
ON_WM_TIMER()
ON_NOTIFY(NM_RETURN, IDC_FILE_LIST, OnReturnList)
ON_NOTIFY(LVN_KEYDOWN, IDC_FILE_LIST, OnKeyDownList)
ON_WM_CONTEXTMENU()
ON_NOTIFY(CBEN_ENDEDIT, IDC_DRIVE_COMBO, OnEndEditDrive)
ON_MESSAGE(WM_START_PATH, OnStartPath)
ON_MESSAGE(WM_ENDSESSION, OnEndSession)
ON_WM_DROPFILES()
ON_NOTIFY(LVN_ITEMCHANGED, IDC_FILE_LIST, OnItemChangedList)
ON_MESSAGE(WM_SHELL_NOASSOC, OnShellNoAssoc)
ON_MESSAGE(WM_JOB_ENDED, OnJobEndedMessage)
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
    m_btnCancelJob.ShowWindow(SW_HIDE);

    // What a screen reader calls the controls that have no text of their own.
    SetWindowAccessibleName(m_listFiles, "文件列表");
    SetWindowAccessibleName(m_comboDrive, "驱动器");
    SetWindowAccessibleName(m_progress, "解压缩进程");

    InitBrowser();
    OpenStartPath();
    // A file dropped from a file manager is compressed, a folder listed (OnDropFiles).
    ::DragAcceptFiles(m_hWnd, TRUE);
    // The keyboard starts in the file list.
    m_listFiles.SetFocus();
    return FALSE;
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
    if (!ConfirmEndWithJobs())
        return;
    StopBackgroundWork();
    Default();
}

LRESULT CMainDlg::OnEndSession(WPARAM wParam, LPARAM) {
    if (!wParam)
        return 0;
    StopBackgroundWork();
    EndDialog(IDCANCEL);
    return 0;
}

void CMainDlg::OnAbout() {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CMainDlg::OnOK() {
    if (!ConfirmEndWithJobs())
        return;
    StopBackgroundWork();
    CDialog::OnOK();
}

void CMainDlg::OnCancel() {
    if (!ConfirmEndWithJobs())
        return;
    StopBackgroundWork();
    CDialog::OnCancel();
}

BOOL CMainDlg::ConfirmEndWithJobs() {
    if (orlemo::commands::GetJobCount() == 0)
        return TRUE;
    return MessageBox("有任务正在进行，确定要退出吗?", kCaption,
                      MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

// ---- A running job

void CMainDlg::WatchJobs() {
    // Counted here too, so that a job that ends before the timer's next tick is seen to end.
    m_nWatchedJobs++;
    ShowJobControls(TRUE);
    SetTimer(kJobTimer, kJobTimerMs, nullptr);
}

void CMainDlg::SelectAfterListing(LPCTSTR pszPath) {
    t_strFinishedOutput = pszPath;
    std::lock_guard<std::mutex> lock(m_selectMutex);
    m_strSelectAfterJob = pszPath;
}

void CMainDlg::OnJobEnded(orlemo::commands::CCommandJob* pJob, const CString& strMessage) {
    CJobEnd end;
    end.bCompress = pJob->m_bCompress;
    long long llStart = pJob->m_llProgressStartMs.load();
    long long llNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    end.bCopied = llStart > 0;
    end.llCopiedMs = llStart > 0 ? llNow - llStart : 0;
    end.strMessage = strMessage;
    if (strMessage.IsEmpty())
        end.strOutput = t_strFinishedOutput;
    t_strFinishedOutput.Empty();
    SendMessage(WM_JOB_ENDED, 0, (LPARAM)&end);
}

LRESULT CMainDlg::OnJobEndedMessage(WPARAM /*wParam*/, LPARAM lParam) {
    const CJobEnd* pEnd = reinterpret_cast<const CJobEnd*>(lParam);
    // A short job, or one the user watched end, needs no word from the desktop. A job that
    // never began its copy ended in its save dialog or before.
    if (!pEnd->bCopied || pEnd->llCopiedMs < (long long)m_dwNotifyAfterMs ||
        ::GetActiveWindow() != nullptr)
        return 0;
    if (pEnd->strMessage.IsEmpty())
        orlemo::ui::ShowDesktopNotification(m_hWnd, pEnd->bCompress ? "压缩完成" : "解压完成",
                                            LastComponent(pEnd->strOutput));
    else
        orlemo::ui::ShowDesktopNotification(m_hWnd, pEnd->bCompress ? "压缩失败" : "解压失败",
                                            pEnd->strMessage);
    return 0;
}

void CMainDlg::OnCancelJob() {
    StopNewestJob();
    // The keyboard goes back to the list: 取消 may go away, and Qt would hand its focus to the
    // next button, "关闭窗口", where one more Enter ends the program.
    m_listFiles.SetFocus();
}

void CMainDlg::FocusListAfterJob() {
    HWND hFocus = ::GetFocus();
    // The user is at work in the list (a rename too) or in the selector: the focus stays.
    if (hFocus != nullptr &&
        (hFocus == m_listFiles.GetSafeHwnd() || hFocus == m_comboDrive.GetSafeHwnd()))
        return;
    m_listFiles.SetFocus();
}

void CMainDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent != kJobTimer)
        return;
    using orlemo::commands::CJobProgress;
    const size_t nJobs = orlemo::commands::GetJobCount();
    // A job has ended or was stopped: before 取消 can go away with the focus.
    if (nJobs < m_nWatchedJobs)
        FocusListAfterJob();
    m_nWatchedJobs = nJobs;
    if (nJobs == 0) {
        ShowJobControls(FALSE);
        SetBarText("");
        SetCaption(kCaption);
        SetLauncher(-1);
        // The row of the new file is chosen once the listing the job restarted has ended.
        if (SelectPendingRow())
            KillTimer(kJobTimer);
        return;
    }
    ShowJobControls(TRUE);
    // A job that commits is not stopped halfway: "取消" waits for its end.
    orlemo::commands::JobState state = orlemo::commands::jobAsking;
    orlemo::commands::GetNewestJobState(&state);
    const BOOL bCancellable = state != orlemo::commands::jobCommitting;
    // A disabled 取消 would hand its focus on to "关闭窗口": the list takes it first.
    if (!bCancellable && ::GetFocus() == m_btnCancelJob.GetSafeHwnd())
        m_listFiles.SetFocus();
    m_btnCancelJob.EnableWindow(bCancellable);
    CJobProgress progress;
    // A job in its save dialog has nothing to show yet.
    if (!orlemo::commands::GetJobProgress(&progress)) {
        SetBarText("");
        SetCaption(kCaption);
        SetLauncher(-1);
        return;
    }
    int nPercent =
        progress.ullTotal == 0 ? 100 : (int)(progress.ullCount * 100 / progress.ullTotal);
    long long llRemaining = -1;
    if (progress.llElapsedMs >= kEstimateAfterMs && progress.ullCount > 0 &&
        progress.ullCount < progress.ullTotal) {
        double dLeftMs = (double)progress.llElapsedMs *
                         (double)(progress.ullTotal - progress.ullCount) /
                         (double)progress.ullCount;
        llRemaining = (long long)((dLeftMs + 999.0) / 1000.0);
    }
    SetBarText(FormatProgressText(nPercent, llRemaining));
    SetCaption(FormatJobCaption(nPercent, progress.bCompress, progress.strPath));
    SetLauncher(nPercent);
}

void CMainDlg::SetLauncher(int nPercent) {
    // A signal on the bus for each change only.
    if (nPercent == m_nLauncherPercent)
        return;
    m_nLauncherPercent = nPercent;
    orlemo::ui::SetLauncherProgress(nPercent);
}

CString CMainDlg::FormatProgressText(int nPercent, long long llRemainingSeconds) {
    char szText[96];
    if (llRemainingSeconds < 0)
        snprintf(szText, sizeof(szText), "%d%%", nPercent);
    else if (llRemainingSeconds <= 120)
        snprintf(szText, sizeof(szText), "%d%%，剩余约 %lld 秒", nPercent, llRemainingSeconds);
    else
        snprintf(szText, sizeof(szText), "%d%%，剩余约 %lld 分钟", nPercent,
                 (llRemainingSeconds + 30) / 60);
    return szText;
}

CString CMainDlg::FormatJobCaption(int nPercent, BOOL bCompress, LPCTSTR pszPath) {
    char szPercent[16];
    snprintf(szPercent, sizeof(szPercent), "%d%% ", nPercent);
    return CString(szPercent) + (bCompress ? "压缩 " : "解压 ") + LastComponent(pszPath) + " - " +
           kCaption;
}

void CMainDlg::ShowJobControls(BOOL bShow) {
    if (bShow == m_bJobControlsShown)
        return;
    m_bJobControlsShown = bShow;
    CRect rect(kBarLeft, kBarTop, kBarLeft + (bShow ? kBarWidthBesideCancel : kBarWidth),
               kBarTop + kBarHeight);
    MapDialogRect(&rect);
    m_progress.MoveWindow(rect.left, rect.top, rect.Width(), rect.Height());
    m_btnCancelJob.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
}

void CMainDlg::SetCaption(const CString& strCaption) {
    // Each change is an event for screen readers: only real changes are made.
    if (strCaption == m_strShownCaption)
        return;
    m_strShownCaption = strCaption;
    SetWindowText(strCaption);
}

void CMainDlg::SetBarText(const CString& strText) {
    if (strText == m_strShownBarText)
        return;
    m_strShownBarText = strText;
    m_progress.SetWindowText(strText);
}

BOOL CMainDlg::SelectPendingRow() {
    // The listing the job restarted runs (or is about to start): wait for its end.
    if (m_pListThread != nullptr && !orlemo::IsSignalled(m_pListThread->m_hThread))
        return FALSE;
    CString strPath;
    {
        std::lock_guard<std::mutex> lock(m_selectMutex);
        strPath = m_strSelectAfterJob;
        m_strSelectAfterJob.Empty();
    }
    if (strPath.IsEmpty() || FolderPart(strPath).CompareNoCase(LoadListedFolder()) != 0)
        return TRUE;
    CString strName = LastComponent(strPath);
    for (int i = 0; i < m_listFiles.GetItemCount(); i++) {
        if (m_listFiles.GetItemText(i, 0) != strName || m_listFiles.GetItemData(i) != 0)
            continue;
        m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        m_listFiles.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        m_listFiles.EnsureVisible(i, FALSE);
        break;
    }
    return TRUE;
}

// ---- Keys of the file list

int CMainDlg::KeyboardRow() const {
    int nItem = m_listFiles.GetNextItem(-1, LVNI_FOCUSED);
    return nItem != -1 ? nItem : m_listFiles.GetNextItem(-1, LVNI_SELECTED);
}

void CMainDlg::OnReturnList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    int nItem = KeyboardRow();
    if (nItem == -1)
        return;
    // As a double-click, which selects the row it hits and then acts on it.
    m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
    m_listFiles.SetItemState(nItem, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    NMITEMACTIVATE activate;
    memset(&activate, 0, sizeof(activate));
    activate.hdr = *pNMHDR;
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = nItem;
    OnDblClickList(&activate.hdr, pResult);
}

void CMainDlg::OnKeyDownList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    switch (reinterpret_cast<NMLVKEYDOWN*>(pNMHDR)->wVKey) {
    case VK_BACK: {
        // The parent row, when the listed folder has one, is the first row.
        if (m_listFiles.GetItemCount() == 0 || m_listFiles.GetItemText(0, 0) != ".." ||
            m_listFiles.GetItemData(0) == 0)
            return;
        m_listFiles.SetItemState(-1, 0, LVIS_SELECTED);
        m_listFiles.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        NMITEMACTIVATE activate;
        memset(&activate, 0, sizeof(activate));
        activate.hdr = *pNMHDR;
        activate.hdr.code = NM_DBLCLK;
        activate.iItem = 0;
        OnDblClickList(&activate.hdr, pResult);
        return;
    }
    case VK_DELETE:
        DeleteSelected();
        return;
    case VK_F5:
        if (StorePathBuffer(g_szCurrentDir, LoadListedFolder()))
            RestartListing();
        return;
    default:
        return;
    }
}

void CMainDlg::OnContextMenu(CWnd* pWnd, CPoint point) {
    // Only the list's keyboard asks: a right-click is NM_RCLICK.
    if (pWnd == nullptr || pWnd->m_hWnd != m_listFiles.m_hWnd || point.x != -1 || point.y != -1)
        return;
    int nItem = KeyboardRow();
    if (nItem == -1)
        return;
    CRect rect;
    rect.left = LVIR_LABEL;
    if (!m_listFiles.GetItemRect(nItem, &rect, LVIR_LABEL))
        return;
    POINT at = {rect.left, rect.bottom};
    m_listFiles.ClientToScreen(&at);
    ShowContextMenu(0, &at);
}

void CMainDlg::StopBackgroundWork() {
    // A listing thread or a worker that outlived the window would go on using the dialog
    // (g_pMainDlg) after it is gone. Both are told to stop and awaited here; the UI thread keeps
    // running the messages they send meanwhile, so the wait ends promptly. A listing thread that
    // is still suspended is resumed first, so that it can see the stop and end.
    // The listing goes first, so that no command that ends meanwhile starts a new one.
    StopListing();
    StopAllJobs();
    SetLauncher(-1);
}
