/*
 * Lets GUI tests answer prompts, wait on the event loop and act on dialogs with no user present.
 * Respond() records each prompt and picks its answer under one mutex, and tests read the records
 * back as copies. WaitFor() runs events in place, while the WhenModalShown() family returns at
 * once and leaves a timer behind, which fires only once an event loop runs. EndCommandCounter sits
 * in the chain of message watchers and counts as messages pass through.
 */
#include "tests/support/UiTestSupport.h"

#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace orlemo::test {

RecordingResponder::RecordingResponder() {
    ui::SetTestResponder(this);
}

RecordingResponder::~RecordingResponder() {
    // A responder installed after this one stays in place; an earlier one is not brought back.
    if (ui::GetTestResponder() == this)
        ui::SetTestResponder(nullptr);
}

void RecordingResponder::QueueAnswer(const ui::Answer& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(answer);
}

void RecordingResponder::QueueAnswer(int result, const std::string& path) {
    QueueAnswer(ui::Answer{result, path});
}

void RecordingResponder::SetHandler(std::function<ui::Answer(const ui::Prompt&)> handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
}

std::vector<ui::Prompt> RecordingResponder::Prompts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prompts;
}

std::vector<ui::Prompt> RecordingResponder::Prompts(ui::Prompt::Kind kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ui::Prompt> out;
    for (const ui::Prompt& p : m_prompts) {
        if (p.kind == kind)
            out.push_back(p);
    }
    return out;
}

// Takes no lock here: Prompts() locks m_mutex itself, and a std::mutex must not be locked twice by
// one thread.
std::vector<std::string> RecordingResponder::BoxTexts() const {
    std::vector<std::string> texts;
    for (const ui::Prompt& p : Prompts(ui::Prompt::MessageBox))
        texts.push_back(p.text);
    return texts;
}

size_t RecordingResponder::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prompts.size();
}

std::vector<bool> RecordingResponder::RespondedOnUiThread() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onUi;
}

std::vector<RecordingResponder::DrawnIcon> RecordingResponder::DrawnIcons() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_icons;
}

ui::Answer RecordingResponder::Respond(const ui::Prompt& prompt) {
    std::function<ui::Answer(const ui::Prompt&)> handler;
    ui::Answer answer;
    bool queued = false;
    {
        // The lock ends before the handler is called, so a handler may itself call Prompts(),
        // QueueAnswer() or SetHandler(). Both records grow under the same lock, which keeps entry
        // i of m_onUi matched to prompt i.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prompts.push_back(prompt);
        m_onUi.push_back(ui::IsUiThread());
        handler = m_handler;
        // While a handler is set the queue is left untouched, so its answers remain for prompts
        // after the handler is cleared.
        if (!handler && !m_queue.empty()) {
            answer = m_queue.front();
            m_queue.erase(m_queue.begin());
            queued = true;
        }
    }
    if (handler)
        return handler(prompt);
    if (queued)
        return answer;
    switch (prompt.kind) {
    case ui::Prompt::MessageBox:
        return ui::Answer{prompt.buttons.empty() ? IDOK : prompt.buttons.front(), {}};
    case ui::Prompt::FileDialog:
        return ui::Answer{IDCANCEL, {}};
    case ui::Prompt::PopupMenu:
        return ui::Answer{0, {}};
    case ui::Prompt::ShellExecute:
        return ui::Answer{42, {}};
    }
    return answer;
}

void RecordingResponder::OnDrawIcon(HDC, int x, int y, HICON hIcon) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_icons.push_back(DrawnIcon{x, y, hIcon});
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // The last check counts a condition that came true since the loop's test; with a timeout
        // of 0, pred runs twice and no event is processed.
        if (timer.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() alone does not deliver deferred deletes when no event loop is running,
        // so objects given to deleteLater() would linger.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(200);
    }
    return true;
}

namespace {
void PollFor(std::function<QWidget*()> probe, std::function<void(QWidget*)> fn, int timeoutMs) {
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, started, probe, fn, timeoutMs]() {
        QWidget* w = probe();
        if (w == nullptr && started->elapsed() < timeoutMs)
            return;
        // Stopped before fn runs, since fn may enter a nested event loop where another tick would
        // call it again. On a timeout fn is dropped silently.
        timer->stop();
        timer->deleteLater();
        if (w != nullptr)
            fn(w);
    });
    timer->start();
}
} // namespace

void WhenModalShown(std::function<void(QWidget*)> fn, int timeoutMs) {
    WhenModalShownMatching([](QWidget*) { return true; }, std::move(fn), timeoutMs);
}

void WhenModalShownMatching(std::function<bool(QWidget*)> accept, std::function<void(QWidget*)> fn,
                            int timeoutMs) {
    PollFor(
        [accept]() -> QWidget* {
            // Only the topmost modal widget is looked at. accept() gets a visible, non-null widget
            // and may be asked about the same one at every tick until it agrees.
            QWidget* w = QApplication::activeModalWidget();
            return w != nullptr && w->isVisible() && accept(w) ? w : nullptr;
        },
        std::move(fn), timeoutMs);
}

void WhenPopupShown(std::function<void(QWidget*)> fn, int timeoutMs) {
    PollFor(
        []() -> QWidget* {
            QWidget* w = QApplication::activePopupWidget();
            return w != nullptr && w->isVisible() ? w : nullptr;
        },
        std::move(fn), timeoutMs);
}

EndCommandCounter::EndCommandCounter(HWND hDlg, ui::MessageWatcher* pNext)
    : m_hDlg(hDlg), m_pNext(pNext) {
    ui::SetMessageWatcher(this);
}

EndCommandCounter::~EndCommandCounter() {
    // Done without checking which watcher is installed, so nested counters must go in reverse
    // order of creation.
    ui::SetMessageWatcher(m_pNext);
}

void EndCommandCounter::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The high word holds the notification code and is ignored: with IDCANCEL as 2, both
    // 0x00000002 and 0x00010002 count.
    if (hWnd == m_hDlg && message == WM_COMMAND &&
        (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL))
        m_nCount++;
    if (m_pNext != nullptr)
        m_pNext->OnMessage(hWnd, message, wParam, lParam);
}

} // namespace orlemo::test
