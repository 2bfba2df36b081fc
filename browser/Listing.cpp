#include "browser/Listing.h"

#include "app/MainDlg.h"
#include "browser/FileListEntry.h"
#include "browser/PathGlobals.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

using orlemo::browser::LIST_BEGIN_FAILED;
using orlemo::browser::LIST_BEGIN_RESTART;

namespace {

// Set while a restart (or the dialog's end) waits for the listing thread: the thread then
// sends nothing more and ends. Cleared before the next thread starts; there is at most one
// listing thread, so one flag serves every listing.
std::atomic<bool> s_bStopListing{false};

// The text of the one message a listing shows when entries were gone before their rows came.
const char kEntriesVanished[] = "部分文件在列出时已不存在";

// UI-thread state of the restarts.
bool s_bClosed = false;  // StopListing ran: no new listing until InitBrowser
int s_nRestartDepth = 0; // RestartListing frames on the stack (a nested one waits inside one)
int s_nHandlerDepth = 0; // row insertions on the stack (a row may show a prompt)
// The folder whose rows the list holds: the last one a listing thread was started for (UI
// thread).
std::string s_strListedFolder;

// A listing still running this long after its restart shows the rows it has so far, once, with
// the list at its top, so that a large folder does not leave the list blank until its end. It
// waits for a screen of rows unless the second limit has passed too. Shorter listings paint
// once, at their end.
constexpr auto kFirstScreenAfter = std::chrono::milliseconds(40);
constexpr auto kFirstScreenLatest = std::chrono::milliseconds(90);
constexpr int kFirstScreenRows = 64;
std::chrono::steady_clock::time_point s_tListingStart; // the running listing's restart
bool s_bFirstScreenDue = false; // the running listing has not shown its first rows yet
orlemo::browser::ListingClock s_pfnClock = nullptr; // a test's clock; nullptr: steady_clock

std::chrono::steady_clock::time_point Now() {
    return s_pfnClock != nullptr ? s_pfnClock() : std::chrono::steady_clock::now();
}

// The rows selected (or focused) when the listed folder was listed again, to be selected again
// at the new listing's end when they are still there. UI thread.
struct KeptRow {
    DWORD_PTR dwData; // a folder and a file of one name are different rows
    UINT nState;      // LVIS_SELECTED, LVIS_FOCUSED
};
std::map<std::string, KeptRow> s_keptRows;
CString s_strKeptFolder; // the folder they are rows of

bool StopRequested() {
    return s_bStopListing.load(std::memory_order_acquire);
}

// Tells the listing thread to stop, lets it run if it never did, and waits for it. While the
// UI thread waits it keeps running the messages the thread sends, so the wait ends promptly.
void EndListingThread(CMainDlg* pDlg) {
    CWinThread* pThread = pDlg->m_pListThread;
    if (pThread == nullptr)
        return;
    s_bStopListing.store(true, std::memory_order_release);
    ResumeThread(pThread->m_hThread);
    // A wait runs what other threads send meanwhile (a worker's save dialog, say); a listing
    // that has ended already needs no wait, so the restart goes on at once.
    if (!orlemo::IsSignalled(pThread->m_hThread))
        WaitForSingleObject(pThread->m_hThread, INFINITE);
    delete pThread;
    pDlg->m_pListThread = nullptr;
}

// Shows the rows of a long listing so far, once it is due (see kFirstScreenAfter): the list
// draws them from the top and then stops drawing again until the listing ends.
void ShowFirstScreenWhenDue(CListCtrl& list) {
    const auto elapsed = Now() - s_tListingStart;
    if (elapsed < kFirstScreenAfter)
        return;
    if (elapsed < kFirstScreenLatest && list.GetItemCount() < kFirstScreenRows)
        return;
    s_bFirstScreenDue = false;
    list.SendMessage(WM_SETREDRAW, TRUE, 0);
    list.EnsureVisible(0, FALSE);
    list.UpdateWindow();
    list.SendMessage(WM_SETREDRAW, FALSE, 0);
}

// The date text of the last local day a listing met. Formatting a date costs about three times
// its conversion to local time, and a folder's entries mostly fall on a few days.
struct DayText {
    int nYear = -1;
    int nMonth = -1;
    int nDay = -1;
    CString strText;
};

// Fills pEntry from the search's current entry.
void FillEntry(const CFileFind& finder, FileListEntry* pEntry, DayText& lastDay) {
    CString strName = finder.GetFileName();
    // Host names hold at most 255 bytes (NAME_MAX), so every name fits szName.
    strncpy(pEntry->szName, strName, sizeof(pEntry->szName) - 1);
    pEntry->szName[sizeof(pEntry->szName) - 1] = '\0';

    pEntry->szDate[0] = '\0';
    CTime time;
    if (finder.GetLastWriteTime(time)) {
        // CTime::Format works in the "C" locale whatever Qt set, so "%x" is "03/05/24": the
        // local day's year, month and day, nothing else.
        struct tm local;
        time.GetLocalTm(&local);
        if (local.tm_year != lastDay.nYear || local.tm_mon != lastDay.nMonth ||
            local.tm_mday != lastDay.nDay) {
            lastDay = DayText{local.tm_year, local.tm_mon, local.tm_mday, time.Format("%x")};
        }
        strncpy(pEntry->szDate, lastDay.strText, sizeof(pEntry->szDate) - 1);
        pEntry->szDate[sizeof(pEntry->szDate) - 1] = '\0';
    }

    if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
        pEntry->szSize[0] = '\0';
        pEntry->bFolder = 1;
        return;
    }
    pEntry->bFolder = 0;
    FormatSizeText(finder.GetLength(), pEntry->szSize);
}

// Before a restart: when it lists the listed folder again, the rows selected now are kept for
// its end. A listing that has not ended yet shows only some rows and none the user chose: the
// rows kept before it stay kept.
void KeepSelectedRows(CMainDlg* pDlg) {
    CString strFolder = LoadPathBuffer(g_szCurrentDir);
    if (strFolder.CompareNoCase(LoadListedFolder()) != 0) {
        s_keptRows.clear();
        s_strKeptFolder.Empty();
        return;
    }
    CWinThread* pThread = pDlg->m_pListThread;
    bool bListed = pThread == nullptr || orlemo::IsSignalled(pThread->m_hThread);
    if (!bListed && s_strKeptFolder.CompareNoCase(strFolder) == 0)
        return;
    s_keptRows.clear();
    s_strKeptFolder = strFolder;
    if (!bListed)
        return;
    const UINT nWanted = LVIS_SELECTED | LVIS_FOCUSED;
    CListCtrl& list = pDlg->m_listFiles;
    for (int i = 0, n = list.GetItemCount(); i < n; i++) {
        UINT nState = list.GetItemState(i, nWanted);
        if (nState != 0)
            s_keptRows[std::string(list.GetItemText(i, 0))] = KeptRow{list.GetItemData(i), nState};
    }
}

// At a listing's end: the kept rows that are still there are selected (and focused) again.
// Returns the first of them, or -1 when none is left.
int SelectKeptRows(CListCtrl& list) {
    if (s_keptRows.empty() || s_strKeptFolder.CompareNoCase(LoadListedFolder()) != 0) {
        s_keptRows.clear();
        return -1;
    }
    int nFirst = -1;
    bool bSelected = false;
    for (int i = 0, n = list.GetItemCount(); i < n; i++) {
        auto it = s_keptRows.find(std::string(list.GetItemText(i, 0)));
        if (it == s_keptRows.end() || it->second.dwData != list.GetItemData(i))
            continue;
        list.SetItemState(i, it->second.nState, LVIS_SELECTED | LVIS_FOCUSED);
        bSelected = bSelected || (it->second.nState & LVIS_SELECTED) != 0;
        if (nFirst == -1)
            nFirst = i;
    }
    s_keptRows.clear();
    // A focused row alone is no selection: the listing selects its first row as usual.
    return bSelected ? nFirst : -1;
}

} // namespace

void orlemo::browser::SetListingClock(ListingClock pfnClock) {
    s_pfnClock = pfnClock;
}

void orlemo::browser::ResetListingState() {
    s_bClosed = false;
    s_strListedFolder.clear(); // a new dialog's list holds no folder's rows
    s_bStopListing.store(false, std::memory_order_release);
}

UINT ListFolderProc(LPVOID /*pParam*/) {
    CMainDlg* pDlg = g_pMainDlg;
    HWND hWnd = pDlg->m_hWnd;
    auto pEntry = std::make_unique<FileListEntry>();
    memset(pEntry.get(), 0, sizeof(FileListEntry));

    CString strDir = LoadPathBuffer(g_szCurrentDir);
    SetCurrentDirectory(strDir);
    StoreListedFolder();
    if (StopRequested())
        return 0;
    ::PostMessage(hWnd, WM_LIST_BEGIN, 0, 0);

    // The search names the listed folder in full: a save dialog may move the current directory
    // while the listing runs.
    CFileFind finder;
    CString strPattern;
    BOOL bMore =
        orlemo::JoinPath(LoadListedFolder(), "*.*", strPattern) && finder.FindFile(strPattern);
    DayText lastDay;
    while (bMore) {
        bMore = finder.FindNextFile();
        if (finder.MatchesMask(FILE_ATTRIBUTE_HIDDEN))
            continue;
        FillEntry(finder, pEntry.get(), lastDay);
        if (StopRequested())
            return 0;
        ::SendMessage(hWnd, WM_LIST_ITEM, (WPARAM)pEntry.get(), 2);
    }
    if (StopRequested())
        return 0;
    // Hidden entries have no row, so one that vanished is no loss to tell of. Non-zero: the rows
    // selected before the folder was listed again are selected again.
    LRESULT nKept = ::SendMessage(hWnd, WM_LIST_END, 0, (LPARAM)finder.GetVanishedCount(FALSE));
    finder.Close();
    pEntry.reset();

    if (StopRequested() || nKept != 0)
        return 0;
    // A send like every CListCtrl member: the UI thread selects the row; the focus stays.
    pDlg->m_listFiles.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    return 0;
}

void StopListing() {
    CMainDlg* pDlg = g_pMainDlg;
    s_bClosed = true;
    if (pDlg != nullptr)
        EndListingThread(pDlg);
}

BOOL CMainDlg::RestartListing() {
    if (!orlemo::ui::IsUiThread())
        return (BOOL)::SendMessage(m_hWnd, WM_LIST_BEGIN, LIST_BEGIN_RESTART, 0);
    if (s_bClosed)
        return FALSE;
    // A restart asked for while another one waits: the thread that one starts reads
    // g_szCurrentDir at its own start, so it lists the newest folder anyway.
    if (s_nRestartDepth > 0)
        return TRUE;
    // Inside a handler the listing thread waits for, it cannot be awaited here: stop it and
    // restart once the handler has returned.
    if (s_nHandlerDepth > 0) {
        s_bStopListing.store(true, std::memory_order_release);
        ::PostMessage(m_hWnd, WM_LIST_BEGIN, LIST_BEGIN_RESTART, 0);
        return TRUE;
    }

    ++s_nRestartDepth;
    KeepSelectedRows(this);
    EndListingThread(this);
    s_bStopListing.store(false, std::memory_order_release);
    m_bParentRow = FALSE;

    m_pListThread = AfxBeginThread(ListFolderProc, nullptr, THREAD_PRIORITY_ABOVE_NORMAL, 0,
                                   CREATE_SUSPENDED, nullptr);
    if (m_pListThread == nullptr) {
        // Rows of another folder go, so that no command acts on a row of a folder that is not
        // the current one, and the user hears why the list is empty, once this call has
        // returned (not inside whatever asked for the restart). The current folder's rows as
        // they were stay. No listing will end and switch the redrawing back on: done here.
        if (s_strListedFolder != g_szCurrentDir) {
            m_listFiles.SendMessage(LVM_DELETEALLITEMS, 0, 0);
            ::PostMessage(m_hWnd, WM_LIST_BEGIN, LIST_BEGIN_FAILED, 0);
        }
        m_listFiles.SendMessage(WM_SETREDRAW, TRUE, 0);
        m_listFiles.Invalidate(TRUE);
        --s_nRestartDepth;
        return FALSE;
    }
    s_strListedFolder = g_szCurrentDir;
    m_pListThread->m_bAutoDelete = FALSE;
    m_listFiles.SendMessage(WM_SETREDRAW, FALSE, 0);
    m_listFiles.SendMessage(LVM_DELETEALLITEMS, 0, 0);
    s_tListingStart = Now();
    s_bFirstScreenDue = true;
    ResumeThread(m_pListThread->m_hThread);
    --s_nRestartDepth;
    return TRUE;
}

LRESULT CMainDlg::OnListBegin(WPARAM wParam, LPARAM /*lParam*/) {
    if (wParam == LIST_BEGIN_RESTART)
        return RestartListing();
    if (wParam == LIST_BEGIN_FAILED) {
        AfxMessageBox("无法列出文件夹,请稍后按F5重试: " + LoadPathBuffer(g_szCurrentDir), MB_OK);
        return 0;
    }
    m_comboDrive.SetWindowText(LoadPathBuffer(g_szCurrentDir));
    m_comboDrive.Invalidate(TRUE);
    return 0;
}

LRESULT CMainDlg::OnListItem(WPARAM wParam, LPARAM lParam) {
    // A row sent while a restart waits would be emptied right after; skip the icon lookup.
    if (StopRequested())
        return 0;
    const FileListEntry* pEntry = reinterpret_cast<const FileListEntry*>(wParam);
    if (strcmp(pEntry->szName, ".") == 0 || strcmp(pEntry->szName, "..") == 0) {
        m_bParentRow = TRUE;
        return 0;
    }
    ++s_nHandlerDepth;
    InsertFileRow(&m_listFiles, pEntry, (int)lParam);
    if (s_bFirstScreenDue)
        ShowFirstScreenWhenDue(m_listFiles);
    --s_nHandlerDepth;
    return 0;
}

LRESULT CMainDlg::OnListEnd(WPARAM /*wParam*/, LPARAM lParam) {
    s_bFirstScreenDue = false;
    if (m_bParentRow) {
        InsertParentRow(&m_listFiles);
        m_bParentRow = FALSE;
    }
    int nKept = SelectKeptRows(m_listFiles);
    m_listFiles.Invalidate(TRUE);
    m_listFiles.SendMessage(WM_SETREDRAW, TRUE, 0);
    if (nKept != -1)
        m_listFiles.EnsureVisible(nKept, FALSE);
    // One message for every entry that vanished, once the list shows what is left.
    if (lParam > 0) {
        ++s_nHandlerDepth;
        AfxMessageBox(kEntriesVanished, MB_OK);
        --s_nHandlerDepth;
    }
    PostStartPathListed();
    return nKept != -1 ? 1 : 0;
}
