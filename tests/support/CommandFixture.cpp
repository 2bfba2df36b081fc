/*
 * Runs the main dialog around tests of commands that work on worker threads, answers the prompts
 * they raise, and records what they tell the progress bar and which pieces they write. CommandTest
 * installs one RecordingTrace both as the command trace and as the message watcher, and takes it
 * out again before the fixture goes. Bar messages count only once the dialog is shown and Follow
 * has the bar's handle. Each event reaches m_onEvent on the thread that caused it, which is how
 * PieceHold stops a job midway.
 */
#include "tests/support/CommandFixture.h"

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "browser/PathGlobals.h"
#include "platform/core/Drives.h"

#include <dirent.h>
#include <sys/mount.h>

#include <chrono>
#include <random>

namespace orlemo::commands::test {

CommandResponder::CommandResponder() {
    // The answer members are read at each prompt, not here, so a test can change them while the
    // dialog runs.
    SetHandler([this](const ui::Prompt& prompt) {
        ui::Answer answer;
        switch (prompt.kind) {
        case ui::Prompt::MessageBox:
            // MB_YESNO is 4, and the mask ignores the icon bits: MB_YESNO | MB_ICONQUESTION is
            // 0x24, 0x24 & 4 is 4, so the question answer is given. MB_OKCANCEL (1) gives IDOK.
            answer.result = (prompt.type & MB_YESNO) == MB_YESNO ? m_nQuestionAnswer : IDOK;
            break;
        case ui::Prompt::FileDialog:
            answer.result = IDCANCEL;
            if (m_fileAnswer)
                answer = m_fileAnswer(prompt);
            break;
        default:
            break;
        }
        return answer;
    });
}

// DialogTestWith calls this on its responder by the responder's own type, so the tests' BoxTexts
// gets the filtered list.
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
    // Indexed by TraceEvent::Kind, so the order must match the enum. A position of 50 prints as
    // "Pos(50)", a hide as "Hide".
    static const char* const kNames[] = {"Show", "Hide", "Range", "Pos", "Write"};
    os << kNames[e.kind];
    if (e.kind != TraceEvent::Show && e.kind != TraceEvent::Hide)
        os << "(" << e.value << ")";
    return os;
}

void RecordingTrace::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before Follow the stored handle is null, and without the first test a message with a null
    // window would match it. The handle is atomic because Follow and this method can run on
    // different threads.
    if (hWnd == nullptr || hWnd != m_hProgress.load())
        return;
    // PBM_SETRANGE32 carries its lower limit in wParam, which is dropped, and its upper limit in
    // lParam.
    if (message == WM_SHOWWINDOW)
        Add({wParam == SW_HIDE ? TraceEvent::Hide : TraceEvent::Show, 0, GetCurrentThreadId()});
    else if (message == PBM_SETRANGE32)
        Add({TraceEvent::Range, (unsigned long long)lParam, GetCurrentThreadId()});
    else if (message == PBM_SETPOS)
        Add({TraceEvent::Pos, (unsigned long long)wParam, GetCurrentThreadId()});
}

void RecordingTrace::OnPieceWritten(UINT nBytes) {
    Add({TraceEvent::Write, nBytes, GetCurrentThreadId()});
}

void RecordingTrace::Add(TraceEvent e) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    // The hook runs after the lock is released: PieceHold may block in it for up to 30 seconds,
    // and a test calling Events meanwhile would have to wait too.
    if (m_onEvent)
        m_onEvent(e);
}

std::vector<TraceEvent> RecordingTrace::Events() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while a worker goes on adding
    // events.
    return m_events;
}

namespace {

orlemo::test::DialogOptions CommandOptions() {
    orlemo::test::DialogOptions options;
    options.tag = "commands";
    options.drives = {{'C', "c"}, {'D', "d"}};
    options.bMainWindow = false;
    options.end = orlemo::test::DialogEnd::Close;
    options.restarts = orlemo::test::ListingRestarts::FromWorkers;
    return options;
}

} // namespace

CommandTest::CommandTest() : DialogTestWith(CommandOptions()) {
    // The dialog's own set-up is done; from here on the bar hears from the commands only.
    m_onShown = [this](CMainDlg& dlg) { m_trace.Follow(dlg.m_progress.m_hWnd); };
}

void CommandTest::SetUp() {
    DialogTestWith::SetUp();
    SetCommandTrace(&m_trace);
    ui::SetMessageWatcher(&m_trace);
}

// The drive map and the temporary folder go with m_drives, after the mounts in it.
void CommandTest::TearDown() {
    // Both registrations point into this fixture, so they are withdrawn before m_trace is
    // destroyed.
    ui::SetMessageWatcher(nullptr);
    SetCommandTrace(nullptr);
    // Last mounted goes first, so a mount made inside an earlier one is detached before its
    // parent. MNT_DETACH takes the mount out of the tree even while something still uses it.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
    DialogTestWith::TearDown();
}

void CommandTest::RunInDialog(const std::function<void()>& body) {
    DialogTestWith::RunInDialog(body);
    EXPECT_EQ(GetJobCount(), 0u) << "a worker outlived the dialog";
}

void CommandTest::RunInDialog(CMainDlg& dlg, const std::function<void()>& body) {
    // Declaring RunInDialog in CommandTest hides both base overloads, so this one has to be passed
    // on by hand.
    DialogTestWith::RunInDialog(dlg, body);
}

std::vector<std::string> CommandTest::TempFilesIn(const std::string& dosFolder) const {
    std::vector<std::string> names;
    DIR* pDir = opendir(Host(dosFolder).c_str());
    if (pDir == nullptr)
        return names;
    while (dirent* pEntry = readdir(pDir)) {
        std::string name = pEntry->d_name;
        // Searching backwards from position 0 can match only at the start: ".orlemo-1" is taken,
        // "a.orlemo-1" is not.
        if (name.rfind(".orlemo-", 0) == 0)
            names.push_back(name);
    }
    closedir(pDir);
    return names;
}

void CommandTest::WaitForJobs() {
    // Jobs come first because a job's end restarts the listing; waiting for the listing first
    // could see the old one end. The limit is five minutes.
    EXPECT_TRUE(WaitUntil([] { return GetJobCount() == 0; }, 300000)) << "a job did not end";
    WaitForListing();
}

void CommandTest::AnswerSaveWith(const std::string& dos) {
    // The path is captured by value, and the answer serves every later file dialog until
    // m_fileAnswer is set again.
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
    // The content goes in as one call with a DWORD length, so it must stay below 4 GiB.
    writer.WriteEntryData(bytes.data(), (DWORD)bytes.size());
    writer.CloseArchive();
}

std::string CommandTest::StoredName(const std::string& dos) {
    CZipReader reader(dos.c_str());
    ZipEntryInfo info;
    // Zero-filled, so the result is "" if no name is written. The 196,609 bytes hold three for
    // each of 65,536, plus a terminator.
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
    // n is unsigned, so only a return of 0 ends the loop.
    while ((n = reader.ReadEntryData(buffer, sizeof(buffer))) > 0)
        bytes.append(buffer, n);
    reader.CloseArchive();
    return bytes;
}

std::string MakeBytes(size_t n, unsigned seed) {
    // The standard fixes mt19937's sequence, so the same n and seed give the same bytes on every
    // run.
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
    // The last append may overshoot: at 99 of 100 bytes a 64-byte run makes 163, and this cuts it
    // back to 100.
    bytes.resize(n);
    return bytes;
}

PieceHold::PieceHold(RecordingTrace& trace, int nPiece) {
    // Replaces any earlier hook and captures this, so the hold must outlive the jobs that can
    // still report to the trace.
    trace.m_onEvent = [this, nPiece](const TraceEvent& e) {
        // Only writes are counted, and the count equals nPiece once, so later pieces pass freely.
        // With nPiece 3, Writes() is 3 while the worker is held.
        if (e.kind != TraceEvent::Write || ++m_nWrites != nPiece)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bHeld = true;
        // The predicate also covers a Release that came before the nth piece: the wait then
        // returns at once.
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_bReleased; });
    };
}

bool PieceHold::Held() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stays true after Release, so it tells that the piece was reached, not that the worker is
    // still waiting.
    return m_bHeld;
}

void PieceHold::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bReleased = true;
    m_changed.notify_all();
}

} // namespace orlemo::commands::test
