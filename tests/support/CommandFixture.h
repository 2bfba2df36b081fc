// The commands' test fixture, for the tests of the commands and of the window while a job runs:
// the main dialog's fixture (DialogFixture.h) with drives C: and D: in a fresh temporary
// folder, a responder that answers every prompt and records it, and a trace of what the
// commands tell the progress bar and write.
#pragma once

#include "commands/CommandJobs.h"
#include "platform/ui/Seam.h"
#include "tests/support/DialogFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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

// Holds the worker at its nth written piece (through trace's m_onEvent) until Release, or for
// 30 s at most, so that a test looks at the window while the copy is half done.
class PieceHold {
public:
    PieceHold(RecordingTrace& trace, int nPiece);
    bool Held();
    void Release();
    // The pieces written so far.
    int Writes() const { return m_nWrites; }

private:
    std::atomic<int> m_nWrites{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

// A job's end restarts the listing from its worker, so the waits for the listing look at the
// dialog's listing thread after each turn of the event loop; the dialog ends by WM_CLOSE, which
// stops whatever still runs. No application object.
class CommandTest : public orlemo::test::DialogTestWith<CommandResponder> {
protected:
    CommandTest();
    void SetUp() override;
    void TearDown() override;

    // Runs body inside the main dialog's modal loop, once the first listing has ended, then
    // closes the dialog; no worker may outlive it.
    void RunInDialog(const std::function<void()>& body);
    // The same with the caller's dialog, which may outlive its window; m_pDlg stays &dlg.
    void RunInDialog(CMainDlg& dlg, const std::function<void()>& body);

    // Names of the commands' temporary files in the folder of DOS path dos.
    std::vector<std::string> TempFilesIn(const std::string& dosFolder) const;
    // Waits until every command's worker has finished and the listing it restarted has ended.
    void WaitForJobs();

    // Answers the next save dialog(s) with dos (IDOK), remembering the prompt.
    void AnswerSaveWith(const std::string& dos);

    // Writes a one-entry archive at dos with the writer, as the compress command does.
    void MakeArchive(const std::string& dos, const std::string& storedName,
                     const std::string& bytes);
    // The first entry's stored name (whole) and its bytes, read with the reader.
    std::string StoredName(const std::string& dos);
    std::string Extract(const std::string& dos);

    std::vector<std::string> m_mounts; // host folders to unmount at the end
    RecordingTrace m_trace;
};

// Deterministic bytes: text-like and random-like parts, n bytes.
std::string MakeBytes(size_t n, unsigned seed = 1);

} // namespace orlemo::commands::test
