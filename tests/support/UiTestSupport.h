// Helpers for GUI tests: the test seam's recording responder, waiting for the event loop, and
// acting on the next modal dialog (TestSupport.h has those without Qt). The tests' main
// (GuiTestMain.cpp) has set up the UI layer offscreen on the main thread, which is the UI thread
// for every test.
#pragma once

#include "platform/ui/Seam.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace orlemo::test {

// Installs itself as the test responder for its lifetime. Records every prompt; answers from a
// queue of answers, else with the default answer of the prompt's kind: a message box's first
// button, IDCANCEL for a file dialog, 0 (nothing chosen) for a pop-up menu, 42 (success) for
// ShellExecute. A handler, when set, answers instead of both.
class RecordingResponder : public ui::TestResponder {
public:
    RecordingResponder();
    ~RecordingResponder() override;
    RecordingResponder(const RecordingResponder&) = delete;
    RecordingResponder& operator=(const RecordingResponder&) = delete;

    // Answers, in order, for the next prompts of any kind.
    void QueueAnswer(const ui::Answer& answer);
    void QueueAnswer(int result, const std::string& path = std::string());
    void SetHandler(std::function<ui::Answer(const ui::Prompt&)> handler);

    std::vector<ui::Prompt> Prompts() const;
    // The prompts of one kind, in order.
    std::vector<ui::Prompt> Prompts(ui::Prompt::Kind kind) const;
    // The texts of the message boxes, in order.
    std::vector<std::string> BoxTexts() const;
    size_t Count() const;
    // Whether each Respond call ran on the UI thread, in order.
    std::vector<bool> RespondedOnUiThread() const;

    struct DrawnIcon {
        int x;
        int y;
        HICON icon;
    };
    std::vector<DrawnIcon> DrawnIcons() const;

    ui::Answer Respond(const ui::Prompt& prompt) override;
    void OnDrawIcon(HDC hDC, int x, int y, HICON hIcon) override;

private:
    mutable std::mutex m_mutex;
    std::vector<ui::Prompt> m_prompts;
    std::vector<bool> m_onUi;
    std::vector<ui::Answer> m_queue;
    std::vector<DrawnIcon> m_icons;
    std::function<ui::Answer(const ui::Prompt&)> m_handler;
};

// Runs the event loop until pred() holds or timeoutMs passed; returns pred(). Between checks the
// UI thread sleeps a fraction of a millisecond only, so that a worker sending to it waits little.
// The limit only bounds a failure: on a busy machine what a test waits for may take seconds.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 60000);

// Calls fn once with the application's active modal widget as soon as one is shown (checked
// from the event loop every few milliseconds), at most timeoutMs from now. Use it before a
// call that runs a modal dialog.
void WhenModalShown(std::function<void(QWidget*)> fn, int timeoutMs = 10000);
// The same, for the first active modal widget that accept() takes (e.g. a nested question box
// over a file dialog).
void WhenModalShownMatching(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> fn,
                            int timeoutMs = 10000);
// The same for the active pop-up widget (a QMenu).
void WhenPopupShown(std::function<void(QWidget*)> fn, int timeoutMs = 10000);

// Counts the OK and Cancel commands (WM_COMMAND with IDOK or IDCANCEL) sent to hDlg, however
// they are given (a key, a button, a test), for its lifetime, during which it is the installed
// message watcher (Seam.h); it hands every message on to pNext, the watcher installed before it,
// and puts pNext back when it goes. Create and destroy it on the UI thread while no worker
// sends.
class EndCommandCounter : public ui::MessageWatcher {
public:
    explicit EndCommandCounter(HWND hDlg, ui::MessageWatcher* pNext = nullptr);
    ~EndCommandCounter() override;
    EndCommandCounter(const EndCommandCounter&) = delete;
    EndCommandCounter& operator=(const EndCommandCounter&) = delete;

    int Count() const { return m_nCount.load(); }
    void OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND m_hDlg;
    ui::MessageWatcher* m_pNext;
    std::atomic<int> m_nCount{0};
};

} // namespace orlemo::test
