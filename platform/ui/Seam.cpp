/*
 * Lets a test answer the layer's prompts and watch its messages through two installed objects,
 * neither owned here. AskTestResponder hands a prompt to the UI thread, where AskResponderHere
 * puts it to the responder.
 */
#include "platform/ui/QtSeam.h"

#include "platform/ui/Messaging.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <atomic>

namespace orlemo::ui {
namespace {
std::atomic<TestResponder*> g_responder{nullptr};
std::atomic<MessageWatcher*> g_watcher{nullptr};
} // namespace

void SetMessageWatcher(MessageWatcher* pWatcher) {
    // Pairs with the acquire in WatchMessage: a thread that sees the pointer also sees the watcher
    // fully built.
    g_watcher.store(pWatcher, std::memory_order_release);
}

void WatchMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (MessageWatcher* pWatcher = g_watcher.load(std::memory_order_acquire))
        pWatcher->OnMessage(hWnd, message, wParam, lParam);
}

void SetTestResponder(TestResponder* pResponder) {
    g_responder.store(pResponder);
}
TestResponder* GetTestResponder() {
    return g_responder.load();
}

bool AskResponderHere(const Prompt& prompt, Answer* pAnswer) {
    TestResponder* responder = g_responder.load();
    if (responder == nullptr)
        return false;
    *pAnswer = responder->Respond(prompt);
    return true;
}

bool AskTestResponder(Prompt& prompt, Answer* pAnswer) {
    if (g_responder.load() == nullptr)
        return false;
    // Taken before the hand-over; inside the lambda it would always be true.
    prompt.onUiThread = IsUiThread();
    // A local answer keeps *pAnswer untouched if the responder is removed before the UI thread
    // asks it.
    Answer answer;
    bool asked = CallOnUiThread([&]() -> LRESULT { return AskResponderHere(prompt, &answer); });
    if (asked)
        *pAnswer = answer;
    return asked;
}

QWidget* OwnerWidget(HWND hOwner) {
    if (!Window::IsLive(hOwner)) {
        CWnd* main = AfxGetMainWnd();
        hOwner = main != nullptr ? main->m_hWnd : nullptr;
    }
    if (!Window::IsLive(hOwner) || hOwner->Widget() == nullptr)
        return nullptr;
    return hOwner->Widget()->window();
}

} // namespace orlemo::ui
