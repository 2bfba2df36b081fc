// The commands' test fixture: the real main dialog offscreen, drives C: and D: in a fresh
// temporary folder, a responder that answers every prompt and records it, and a trace of what
// the commands tell the progress bar and write.
#pragma once

#include "app/MainDlg.h"
#include "commands/CommandJobs.h"
#include "platform/ui/Seam.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orlemo::commands::test {

// The shared recording responder with the commands' answers: questions (yes/no boxes) get
// m_nQuestionAnswer, other boxes IDOK, file dialogs m_fileAnswer (default: cancel), anything
// else 0.
class CommandResponder : public orlemo::test::RecordingResponder {
public:
    CommandResponder();

    // The texts of the message boxes, in order, without the file list's icon-lookup reports.
    std::vector<std::string> BoxTexts() const;

    int m_nQuestionAnswer = IDYES;
    std::function<ui::Answer(const ui::Prompt&)> m_fileAnswer;
};

// One progress message or written piece, as the commands report it.
struct TraceEvent {
    enum Kind { Show, Hide, Range, Pos, Write } kind;
    unsigned long long value; // Range: the upper limit; Pos: the position; Write: the bytes
    DWORD dwThreadID;
    bool operator==(const TraceEvent& o) const { return kind == o.kind && value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const TraceEvent& e);

// The commands' written pieces, and what the layer sees sent to the followed progress bar.
class RecordingTrace : public CCommandTrace, public ui::MessageWatcher {
public:
    // Records the bar's messages to hProgress from now on (nullptr: none).
    void Follow(HWND hProgress) { m_hProgress.store(hProgress); }
    void OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPieceWritten(UINT nBytes) override;
    void OnCommitting() override {
        if (m_onCommitting)
            m_onCommitting();
    }
    std::vector<TraceEvent> Events();
    // Called on the worker after each event is recorded (tests hold a job here).
    std::function<void(const TraceEvent&)> m_onEvent;
    // Called on the worker once its job commits; not an event.
    std::function<void()> m_onCommitting;

private:
    void Add(TraceEvent e);
    std::atomic<HWND> m_hProgress{nullptr};
    std::mutex m_mutex;
    std::vector<TraceEvent> m_events;
};

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs body inside the main dialog's modal loop, once the first listing has ended, then
    // closes the dialog (WM_CLOSE), which stops whatever still runs.
    void RunInDialog(const std::function<void()>& body);
    // The same with the caller's dialog, which may outlive its window; m_pDlg stays &dlg.
    void RunInDialog(CMainDlg& dlg, const std::function<void()>& body);

    // Host path of a DOS path under C: or D: ("C:\data\a.txt" -> <root>/c/data/a.txt).
    std::string Host(const std::string& dos) const;
    void MakeFolder(const std::string& dos);
    void WriteFile(const std::string& dos, const std::string& bytes);
    std::string ReadFile(const std::string& dos) const;
    bool Exists(const std::string& dos) const;
    // Names of the commands' temporary files in the folder of DOS path dos.
    std::vector<std::string> TempFilesIn(const std::string& dosFolder) const;

    // Lists dosFolder, as a change of folder does, and waits until the listing ended.
    void ShowFolder(const std::string& dosFolder);
    void WaitForListing();
    // Selects the one row named name (no row when name is empty).
    void SelectRow(const std::string& name);
    bool HasRow(const std::string& name);
    // WM_COMMAND from a button or menu command, as the message map receives it.
    void Command(UINT nID, bool bButton = true);
    // Waits until every command's worker has finished and the listing it restarted has ended.
    void WaitForJobs();
    // Pumps the event loop until pred holds or the time is up; returns pred().
    bool WaitUntil(const std::function<bool()>& pred, int nMilliseconds = 60000);

    // Answers the next save dialog(s) with dos (IDOK), remembering the prompt.
    void AnswerSaveWith(const std::string& dos);

    // Writes a one-entry archive at dos with the writer, as the compress command does.
    void MakeArchive(const std::string& dos, const std::string& storedName,
                     const std::string& bytes);
    // The first entry's stored name (whole) and its bytes, read with the reader.
    std::string StoredName(const std::string& dos);
    std::string Extract(const std::string& dos);

    orlemo::test::TempDrives m_drives{"commands"};
    std::string m_root;
    std::vector<std::string> m_mounts; // host folders to unmount at the end
    CommandResponder m_responder;
    RecordingTrace m_trace;
    CMainDlg* m_pDlg = nullptr;
};

// Deterministic bytes: text-like and random-like parts, n bytes.
std::string MakeBytes(size_t n, unsigned seed = 1);

} // namespace orlemo::commands::test
