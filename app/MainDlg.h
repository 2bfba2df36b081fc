// CMainDlg: the main window (dialog 102). It owns the controls on which the folder browser and
// the compress and decompress commands work; those features define their handlers in their own
// folders (browser/, commands/). Every member runs on the UI thread unless its note says
// otherwise.
#pragma once

#include "platform/ui/AfxWin.h"

#include "browser/SysImageList.h"
#include "res/Resource.h"

#include <mutex>

namespace orlemo::commands {
struct CCommandJob;
}
namespace orlemo::app {
enum class StartKind;
}

class CMainDlg : public CDialog, public CSysImageList {
public:
    enum { IDD = IDD_ORLEMO_DIALOG };

    // Dialog 102 with no parent window; loads icon 128. The controls are bound when the window
    // exists (DoDataExchange).
    explicit CMainDlg(CWnd* pParent = nullptr);
    // The dialog's end (OnClose, OnOK, OnCancel) has stopped the listing thread and the commands;
    // after an end by EndDialog alone the destructor stops them.
    ~CMainDlg() override;

    // ---- Members, in declaration order
    CButton m_btnDecompress;   // control 1003, "解压"
    CButton m_btnCompress;     // control 1002, "压缩"
    CProgressCtrl m_progress;  // control 1007; hidden at start, driven by the commands
    CListCtrl m_listFiles;     // control 1006, the file list
    CComboBoxEx m_comboDrive;  // control 1004, the drive and folder selector
    HICON m_hIcon;             // icon 128
    int32_t m_nDriveCount;     // drive items at the top of the selector (FillDriveList)
    BOOL m_bParentRow;         // the running listing reported "." or ".."
    CWinThread* m_pListThread; // the current listing thread, or nullptr (InitBrowser sets it)
    CButton m_btnCancelJob;    // control 1011, "取消"; shown while a job runs

    // ---- The drive selector and the browser's set-up (browser/DriveSelector.cpp)
    // The last step of OnInitDialog: columns, image lists, drives, "C:\", the first listing.
    void InitBrowser();
    void FillDriveList();
    // Appends an item with the text and images at the end; returns its index.
    int AddSelectorItem(LPCTSTR pszText, int nImage, int nSelectedImage);
    // Copies the selector's text into g_szCurrentDir; FALSE (buffer unchanged) when too long.
    BOOL ReadSelectorText();
    // CBEN_ENDEDIT from 1004: Enter lists the typed folder when it exists, otherwise puts the
    // listed folder back into the box and says "找不到文件夹: PATH"; the focus leaving an
    // edited box puts the listed folder back.
    afx_msg void OnEndEditDrive(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void ChangeDrive();     // CBN_SELCHANGE from 1004
    afx_msg void OnDropDownDrive(); // CBN_DROPDOWN from 1004

    // ---- The background listing (browser/Listing.cpp)
    // Ends the previous listing, empties the list and lists g_szCurrentDir. Any thread.
    BOOL RestartListing();
    afx_msg LRESULT OnListBegin(WPARAM wParam, LPARAM lParam); // WM_LIST_BEGIN (104)
    afx_msg LRESULT OnListItem(WPARAM wParam, LPARAM lParam);  // WM_LIST_ITEM (105)
    afx_msg LRESULT OnListEnd(WPARAM wParam, LPARAM lParam);   // WM_LIST_END (106)

    // ---- File operations (browser/)
    afx_msg void OnClickList(NMHDR* pNMHDR, LRESULT* pResult); // NM_CLICK from 1006
    // LVN_ITEMCHANGED from 1006: the buttons follow the first selected row.
    afx_msg void OnItemChangedList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClickList(NMHDR* pNMHDR, LRESULT* pResult); // NM_DBLCLK from 1006
    afx_msg void OpenSelected();                                  // 1009, menu 32775
    // WM_SHELL_NOASSOC: the opener 打开 started found no program for the file:
    // "找不到可以打开此文件的程序: PATH".
    afx_msg LRESULT OnShellNoAssoc(WPARAM wParam, LPARAM lParam);
    afx_msg void DeleteSelected();                                    // 1010, menu 32772
    afx_msg void OnEndLabelEditList(NMHDR* pNMHDR, LRESULT* pResult); // LVN_ENDLABELEDIT
    afx_msg void OnRightClickList(NMHDR* pNMHDR, LRESULT* pResult);   // NM_RCLICK from 1006

    // ---- Keys of the file list (app/MainDlg.cpp)
    // NM_RETURN: what a double-click does on the focused row.
    afx_msg void OnReturnList(NMHDR* pNMHDR, LRESULT* pResult);
    // LVN_KEYDOWN: Backspace opens the parent row, Delete deletes the selection, F5 lists the
    // listed folder again.
    afx_msg void OnKeyDownList(NMHDR* pNMHDR, LRESULT* pResult);
    // WM_CONTEXTMENU from the list's keyboard (Shift+F10, the Menu key): the context menu at
    // the focused row.
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);

    // ---- The commands (commands/)
    // The work of a job on its worker (save dialog, output, progress); what goes wrong is
    // thrown to the worker's RunJob.
    afx_msg void OnCompress(); // 1002, menu 32771
    void DoCompress(orlemo::commands::CCommandJob* pJob);
    afx_msg void OnDecompress(); // 1003, menu 32776
    void DoDecompress(orlemo::commands::CCommandJob* pJob);

    // ---- A running job as the window shows it (app/MainDlg.cpp)
    // After a job was added: shows "取消" and starts the timer that keeps the bar's text and
    // the caption up to date. UI thread.
    void WatchJobs();
    // A worker's output is complete at pszPath: once the listing after the job has ended, its
    // row is selected when it is in the listed folder. Any thread.
    void SelectAfterListing(LPCTSTR pszPath);
    // The job timer: the bar's text and the caption while a job copies; "Orlemo", the bar at
    // its full width and "取消" hidden once none runs.
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // "取消": stops the newest job; the focus goes to the file list.
    afx_msg void OnCancelJob();
    // On pJob's worker, when the job ended by itself, with the message it shows (empty after
    // success). A job that copied for m_dwNotifyAfterMs or more and ends while no window of the
    // program is active is told as a desktop notification: "压缩完成" / "解压完成" with the
    // output's name, or "压缩失败" / "解压失败" with the message. Any thread.
    void OnJobEnded(orlemo::commands::CCommandJob* pJob, const CString& strMessage);
    // WM_JOB_ENDED, sent by OnJobEnded: lParam the job's end.
    afx_msg LRESULT OnJobEndedMessage(WPARAM wParam, LPARAM lParam);
    // How long a job must have copied for its end to be notified: 10 s (tests set less).
    DWORD m_dwNotifyAfterMs = 10000;
    // The bar's text: "P%", with an estimate "P%，剩余约 N 秒", above 120 s "P%，剩余约 M 分钟"
    // (llRemainingSeconds < 0: no estimate yet).
    static CString FormatProgressText(int nPercent, long long llRemainingSeconds);
    // The caption while a job copies: "P% 压缩 NAME - Orlemo" or "P% 解压 NAME - Orlemo", NAME
    // the last component of pszPath.
    static CString FormatJobCaption(int nPercent, BOOL bCompress, LPCTSTR pszPath);
    // ---- Start-up with a path (app/StartPath.cpp)
    // The host path the program was started with (CMainApp sets it before DoModal), or empty.
    CString m_strStartPath;
    // After InitBrowser: lists the start path's folder, its row to be selected once listed;
    // a path that cannot be opened is reported once the window shows.
    void OpenStartPath();
    // The end of a listing (OnListEnd): the start path's row, when one is pending, is selected
    // once that listing's thread is done.
    void PostStartPathListed();
    // Opens the window on the host path pszHostPath as the start path does: a folder is listed;
    // a file's folder is listed and, once listed, its row selected and an archive (".zg")
    // offered for decompression, any other file for compression when bCompressFile is set.
    // Returns StartKind::folder or ::file, or why the path cannot be opened (nothing changed).
    orlemo::app::StartKind OpenHostPath(LPCTSTR pszHostPath, BOOL bCompressFile);
    // WM_DROPFILES: one local file or folder dropped on the window is opened as OpenHostPath
    // does, a file to be compressed (an archive decompressed); several items, or a URL that is
    // not a local file: "一次只能拖入一个本机文件!".
    afx_msg void OnDropFiles(HDROP hDropInfo);
    // WM_START_PATH: selects the start path's row (an archive's also starts "解压"), or shows
    // why the start path cannot be opened.
    afx_msg LRESULT OnStartPath(WPARAM wParam, LPARAM lParam);

    // ---- The window itself (app/MainDlg.cpp)
    // With nID & 0xFFF0 == IDM_ABOUTBOX the About box; any other command: default processing.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    // Minimised: the icon centred in the client area; otherwise default processing.
    afx_msg void OnPaint();
    // The icon shown while the minimised window is dragged.
    afx_msg HCURSOR OnQueryDragIcon();
    // Stops the background work, then the default processing (which ends the dialog as IDCANCEL).
    afx_msg void OnClose();
    // The session ends (wParam TRUE: a termination signal): as OnClose, without the question.
    afx_msg LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
    // The "关于" button: the About box.
    afx_msg void OnAbout();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Binds the controls, appends the About item to the system menu, sets the icons, hides the
    // progress bar, sets up the browser. TRUE: the focus goes to the first control.
    BOOL OnInitDialog() override;
    // IDOK (Enter) and IDCANCEL ("关闭窗口", Escape) end the dialog as on the platform, after
    // the listing thread and the running commands have been stopped.
    void OnOK() override;
    void OnCancel() override;

    DECLARE_MESSAGE_MAP()

private:
    // Stops the listing thread and every running command and waits for them, while the messages
    // they send keep running. Harmless when nothing runs.
    void StopBackgroundWork();
    // Before the program ends: with a job running, asks "有任务正在进行，确定要退出吗?" (否 by
    // default); TRUE when it may end.
    BOOL ConfirmEndWithJobs();
    // "取消" shown and the bar narrowed to make room for it, or the other way round.
    void ShowJobControls(BOOL bShow);
    // After a job has ended: the focus goes to the file list unless it is in the list or the
    // selector, so that it never lands on a button ("关闭窗口") by itself.
    void FocusListAfterJob();
    void SetCaption(const CString& strCaption);
    void SetBarText(const CString& strText);
    // The launcher's progress on the task bar or dock (-1: none), sent when it changes.
    void SetLauncher(int nPercent);
    // The row of the pending output path, selected alone and focused, when the listing after
    // the job has ended; TRUE when nothing is left pending.
    BOOL SelectPendingRow();
    // The row Enter and the context menu key act on: the focused row, else the first selected.
    int KeyboardRow() const;

    BOOL m_bJobControlsShown = FALSE;
    int m_nLauncherPercent = -1; // the progress the launcher shows, -1 for none
    size_t m_nWatchedJobs = 0;   // the jobs at the timer's last tick, and those added since
    CString m_strShownCaption;
    CString m_strShownBarText;
    std::mutex m_selectMutex;
    CString m_strSelectAfterJob; // under m_selectMutex

    CString m_strStartRow;    // the start path's row, until the start folder's listing has ended
    CString m_strStartFolder; // that folder, in full
    BOOL m_bStartCompress = FALSE; // a file's row, once selected, is compressed
};
