/*
 * Drives the real main dialog for command tests. RunInDialog queues a timer and enters the modal
 * loop; the timer waits for the first listing, runs the test body and closes the dialog. The body
 * selects rows and sends WM_COMMAND, then pumps events until the workers and their listing have
 * ended. Meanwhile the responder answers prompts, and the trace gathers progress messages and
 * written pieces from several threads under one mutex. The archive helpers bypass the dialog and
 * call the zip reader and writer directly.
 */
#include "tests/commands/CommandFixture.h"

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "browser/PathGlobals.h"
#include "platform/core/Drives.h"

#include <QCoreApplication>
#include <QTimer>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <random>

namespace orlemo::commands::test {

// The handler captures this, so the responder must stay at one address for as long as prompts can
// arrive.
CommandResponder::CommandResponder() {
    SetHandler([this](const ui::Prompt& prompt) {
        ui::Answer answer;
        switch (prompt.kind) {
        case ui::Prompt::MessageBox:
            // Masking leaves icon flags out of the decision: MB_YESNO | MB_ICONQUESTION is 0x24,
            // and 0x24 & 4 gives 4, a question.
            answer.result = (prompt.type & MB_YESNO) == MB_YESNO ? m_nQuestionAnswer : IDOK;
            break;
        case ui::Prompt::FileDialog:
            answer.result = IDCANCEL;
            // m_fileAnswer replaces the whole answer, including the IDCANCEL set above, so it has
            // to set IDOK itself to accept the dialog.
            if (m_fileAnswer)
                answer = m_fileAnswer(prompt);
            break;
        default:
            break;
        }
        return answer;
    });
}

std::vector<std::string> CommandResponder::BoxTexts() const {
    std::vector<std::string> texts;
    for (const std::string& text : RecordingResponder::BoxTexts()) {
        // The file list's icon lookups report a name they cannot find with "111" or "222". A save
        // dialog moves the current directory, and a listing that is still inserting rows then
        // resolves their names in the new folder; that is the browser's affair, not the commands'.
        if (text == "111" || text == "222")
            continue;
        texts.push_back(text);
    }
    return texts;
}

std::ostream& operator<<(std::ostream& os, const TraceEvent& e) {
    // Indexed by TraceEvent::Kind, so the order must match the enum. A position of 0 prints as
    // "Pos(0)", a hide as "Hide".
    static const char* const kNames[] = {"Show", "Hide", "Range", "Pos", "Write"};
    os << kNames[e.kind];
    if (e.kind != TraceEvent::Show && e.kind != TraceEvent::Hide)
        os << "(" << e.value << ")";
    return os;
}

void RecordingTrace::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Until Follow is called the followed handle is null; the first test keeps a message without a
    // window from matching it.
    if (hWnd == nullptr || hWnd != m_hProgress.load())
        return;
    if (message == WM_SHOWWINDOW)
        Add({wParam == SW_HIDE ? TraceEvent::Hide : TraceEvent::Show, 0, GetCurrentThreadId()});
    else if (message == PBM_SETRANGE32)
        Add({TraceEvent::Range, (unsigned long long)lParam, GetCurrentThreadId()});
    else if (message == PBM_SETPOS)
        Add({TraceEvent::Pos, (unsigned long long)wParam, GetCurrentThreadId()});
}

// Runs on the thread that wrote the piece, so the recorded thread ID tells concurrent jobs apart.
void RecordingTrace::OnPieceWritten(UINT nBytes) {
    Add({TraceEvent::Write, nBytes, GetCurrentThreadId()});
}

void RecordingTrace::Add(TraceEvent e) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    // Called after the lock is released, because a test may block the worker here while other
    // workers add events and the test reads them. The hook itself is not guarded, so it must not
    // be reassigned while a worker can still report.
    if (m_onEvent)
        m_onEvent(e);
}

std::vector<TraceEvent> RecordingTrace::Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void CommandTest::SetUp() {
    ASSERT_TRUE(m_drives.IsValid());
    m_root = m_drives.Root();
    m_drives.Map({{'C', "c"}, {'D', "d"}});
    SetCommandTrace(&m_trace);
    ui::SetMessageWatcher(&m_trace);
}

// The drive map and the temporary folder go with m_drives, after the mounts in it.
void CommandTest::TearDown() {
    // Both registrations hold raw pointers to m_trace and must go before the fixture's members are
    // destroyed.
    ui::SetMessageWatcher(nullptr);
    SetCommandTrace(nullptr);
    // Last mounted, first unmounted, so a mount placed inside another is gone before its parent.
    // MNT_DETACH detaches even a busy one.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
}

void CommandTest::RunInDialog(const std::function<void()>& body) {
    CMainDlg dlg;
    RunInDialog(dlg, body);
    m_pDlg = nullptr;
    EXPECT_EQ(GetJobCount(), 0u) << "a worker outlived the dialog";
}

void CommandTest::RunInDialog(CMainDlg& dlg, const std::function<void()>& body) {
    m_pDlg = &dlg;
    bool bRan = false;
    // The timer can fire only once DoModal pumps events, and DoModal returns before this frame
    // ends, so capturing locals by reference works. A failed ASSERT in body leaves only body, so
    // the dialog is still closed.
    QTimer::singleShot(0, [&] {
        // The dialog's own set-up is done; from here on the bar hears from the commands only.
        m_trace.Follow(dlg.m_progress.m_hWnd);
        WaitForListing();
        body();
        bRan = true;
        dlg.SendMessage(WM_CLOSE);
    });
    dlg.DoModal();
    EXPECT_TRUE(bRan);
}

std::string CommandTest::Host(const std::string& dos) const {
    std::string host;
    EXPECT_TRUE(drives::ToHost(dos.c_str(), host)) << dos;
    return host;
}

// mkdir creates one level: the parent must exist and the folder itself must not, or the test
// fails.
void CommandTest::MakeFolder(const std::string& dos) {
    ASSERT_EQ(mkdir(Host(dos).c_str(), 0755), 0) << dos;
}

void CommandTest::WriteFile(const std::string& dos, const std::string& bytes) {
    ASSERT_TRUE(orlemo::test::WriteHostFile(Host(dos), bytes)) << dos;
}

std::string CommandTest::ReadFile(const std::string& dos) const {
    return orlemo::test::ReadHostFile(Host(dos));
}

bool CommandTest::Exists(const std::string& dos) const {
    struct stat st;
    // stat follows symbolic links, so a link whose target is gone counts as absent.
    return stat(Host(dos).c_str(), &st) == 0;
}

std::vector<std::string> CommandTest::TempFilesIn(const std::string& dosFolder) const {
    std::vector<std::string> names;
    DIR* pDir = opendir(Host(dosFolder).c_str());
    if (pDir == nullptr)
        return names;
    while (dirent* pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        // rfind with position 0 matches at the start only, making this a prefix test.
        if (name.rfind(".orlemo-", 0) == 0)
            names.push_back(name);
    }
    closedir(pDir);
    return names;
}

bool CommandTest::WaitUntil(const std::function<bool()>& pred, int nMilliseconds) {
    return orlemo::test::WaitFor(pred, nMilliseconds);
}

void CommandTest::WaitForListing() {
    bool bEnded = WaitUntil([this] {
        CWinThread* pThread = m_pDlg->m_pListThread;
        // A zero timeout only polls, so the event loop keeps running between checks.
        return pThread == nullptr || WaitForSingleObject(pThread->m_hThread, 0) == WAIT_OBJECT_0;
    });
    EXPECT_TRUE(bEnded) << "the listing did not end";
    QCoreApplication::processEvents();
}

void CommandTest::ShowFolder(const std::string& dosFolder) {
    // RestartListing takes no folder, so the global buffer has to be set first.
    ASSERT_TRUE(StorePathBuffer(g_szCurrentDir, dosFolder.c_str()));
    m_pDlg->RestartListing();
    WaitForListing();
    ASSERT_EQ(LoadPathBuffer(g_szCurrentDir), CString(dosFolder.c_str()));
}

void CommandTest::SelectRow(const std::string& name) {
    CListCtrl& list = m_pDlg->m_listFiles;
    // Index -1 addresses every row, which clears the old selection.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    if (name.empty())
        return;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        if (list.GetItemText(i, 0) == CString(name.c_str())) {
            list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
            return;
        }
    }
    ADD_FAILURE() << "no row " << name;
}

bool CommandTest::HasRow(const std::string& name) {
    CListCtrl& list = m_pDlg->m_listFiles;
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == CString(name.c_str()))
            return true;
    return false;
}

void CommandTest::Command(UINT nID, bool bButton) {
    if (!bButton) {
        m_pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(nID, 0), 0);
        return;
    }
    CWnd* pButton = m_pDlg->GetDlgItem((int)nID);
    ASSERT_NE(pButton, nullptr);
    // BN_CLICKED is 0, so a button's message differs from a menu command's only by the window
    // handle in lParam.
    m_pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(nID, BN_CLICKED), (LPARAM)pButton->m_hWnd);
}

void CommandTest::WaitForJobs() {
    // Jobs come first, since a finishing job restarts the listing that is awaited next.
    EXPECT_TRUE(WaitUntil([] { return GetJobCount() == 0; }, 300000)) << "a job did not end";
    WaitForListing();
}

void CommandTest::AnswerSaveWith(const std::string& dos) {
    // The path is captured by value because the answer outlives this call; it serves every later
    // file dialog until replaced.
    m_responder.m_fileAnswer = [dos](const ui::Prompt&) {
        ui::Answer answer;
        answer.result = IDOK;
        answer.path = dos;
        return answer;
    };
}

void CommandTest::MakeArchive(const std::string& dos, const std::string& storedName,
                              const std::string& bytes) {
    CZipWriter writer(dos.c_str(), false);
    ZipFileInfo info;
    writer.BeginEntry(storedName.c_str(), &info, 9);
    writer.WriteEntryData(bytes.data(), (DWORD)bytes.size());
    writer.CloseArchive();
}

std::string CommandTest::StoredName(const std::string& dos) {
    CZipReader reader(dos.c_str());
    ZipEntryInfo info;
    // 196609 zero bytes. A zip name's length is a 16-bit field, so this leaves three bytes for
    // each stored byte and a terminator.
    std::vector<char> name(65536 * 3 + 1, '\0');
    reader.GetEntryInfo(&info, name.data(), (DWORD)name.size());
    return name.data();
}

std::string CommandTest::Extract(const std::string& dos) {
    CZipReader reader(dos.c_str());
    reader.OpenEntry();
    std::string bytes;
    char buffer[65536];
    DWORD n;
    while ((n = reader.ReadEntryData(buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, n);
    reader.CloseArchive();
    return bytes;
}

// The standard fixes mt19937's sequence, so the same n and seed repeat the same bytes. About one
// round in eight adds 64 random bytes, the others a word of 5 to 11 bytes, which makes slightly
// over half the data random.
std::string MakeBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    static const char* const kWords[] = {"zlib ",  "deflate ",    "archive ", "报告 ",
                                         "data\n", "0123456789 ", "Orlemo "};
    std::string bytes;
    bytes.reserve(n + 16);
    while (bytes.size() < n) {
        if (rng() % 8 == 0) {
            for (int i = 0; i < 64; ++i)
                bytes += (char)(rng() & 0xFF);
        } else {
            bytes += kWords[rng() % 7];
        }
    }
    // Cuts the overshoot of the last round: for n = 10, a first word "0123456789 " of 11 bytes
    // loses its space.
    bytes.resize(n);
    return bytes;
}

} // namespace orlemo::commands::test
