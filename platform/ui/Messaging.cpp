// The hand-off between threads. A cross-thread call is a record on the sender's stack, queued
// for the UI thread. Both sides spin briefly before they block: a sleeping hand-off costs
// 50-110 us on these machines, a spinning one well under 1 us, and the system streams one send
// per listed entry and per KiB of progress. A process that may run on one CPU only does not
// spin: there the side it waits for cannot run while it spins.
//
// The UI thread is in one of three states for a sender: LOOKING (serving calls or spinning for
// the next: nothing to do), ELSEWHERE (running a handler or its event loop: post it a wake
// event) or BLOCKED (in a hooked wait: wake its futex). Senders publish the call, then read
// the state; the UI thread publishes its state, then re-reads the queue; so one of the two
// always sees the other.
#include "platform/ui/Messaging.h"

#include "platform/core/Thread.h"
#include "platform/ui/PosixFutex.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace orlemo::ui {
namespace {

using Clock = std::chrono::steady_clock;

// How long each side spins before it blocks, at most and at least. The UI side's spin is the
// longer one: it covers the gaps of a worker that sends after every KiB it deflated (20-200 us
// of work), which would otherwise pay a wake-up of the event loop (100-300 us) per send.
// Each side shortens its spin by a quarter after a spin that found nothing and doubles it after
// one that paid: spinning pays only while the other side runs, and on a machine with more
// runnable threads than CPUs it often does not, while the spinning thread spends the share of
// the CPU the other side needs (measured: 101,000 sends on 2 CPUs beside 5 busy loops, 20 s
// spinning throughout, 3 s sleeping). Halving instead of a quarter gave up spinning where it
// still paid (5 CPUs beside 10 busy loops: 2.9 s against 1.0-1.2 s). The shortest spin still
// sees an answer from a side that is running.
constexpr int kUiSpinMaxUs = 250;
constexpr int kUiSpinMinUs = 8;
constexpr int kSenderSpinMaxUs = 60;
constexpr int kSenderSpinMinUs = 4;
// After waking a sleeping sender, the UI side sleeps on its futex, at most this long, until the
// sender runs again and sends its next message, so that a stream falls back into spinning. It
// sleeps rather than spins or yields: the sender is often woken on this CPU, and on a busy
// machine a yield hands the CPU to another process for a whole time slice (measured beside
// busy loops: 20 s instead of 1 s for 101,000 sends).
constexpr auto kUiWaitAfterWake = std::chrono::microseconds(1000);
// How long the event loop's serving may run before the loop gets its turn (its timers, paint
// and input), at about the screen's pace. The turn costs a streaming sender about 1 ms, some 6%
// of its time during a long stream; without it the window would not repaint until the stream
// ended.
constexpr auto kEventLoopSlice = std::chrono::milliseconds(16);

enum UiState : int { kElsewhere = 0, kLooking = 1, kBlocked = 2 };
enum CallState : int { kPending = 0, kSleeping = 1, kDone = 2 };

struct SentCall {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    const std::function<LRESULT()>* task = nullptr;
    LRESULT result = 0;
    std::atomic<int> state{kPending};
};

// Each word the two sides hammer on its own cache line.
alignas(64) std::mutex g_queueMutex;
alignas(64) std::deque<SentCall*> g_queue;
alignas(64) std::atomic<int> g_pending{0};
// A call a sender put in the slot instead of the queue, when the slot was free: the two sides
// then meet on this one word, where the queue costs each side its lock, its nodes and the count
// (each a cache line that moves between the two CPUs: about 1.5 us a call where the slot takes
// under 1).
alignas(64) std::atomic<SentCall*> g_slot{nullptr};
alignas(64) std::atomic<int> g_uiState{kElsewhere};
alignas(64) std::atomic<int> g_uiKick{0};
alignas(64) std::atomic<bool> g_wakePosted{false};
std::atomic<bool> g_running{false};
// Whether the two sides spin at all: set once the messaging starts, from the CPUs the process
// may use.
std::atomic<bool> g_spin{true};
int g_uiSpinUs = kUiSpinMaxUs;                      // UI thread only
thread_local int t_senderSpinUs = kSenderSpinMaxUs; // each sender its own
class Dispatcher;
Dispatcher* g_dispatcher = nullptr;
thread_local bool t_isUiThread = false;
std::atomic<bool> g_started{false};

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 101);
const QEvent::Type kPostedEvent = static_cast<QEvent::Type>(QEvent::User + 102);

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedEvent), hwnd(hWnd), msg(nMsg), w(wParam), l(lParam) {}
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
};

// Lives on the UI thread; receives the wake events and the posted messages.
class Dispatcher : public QObject {
public:
    Dispatcher() {
        // The way back to serving after a slice. Not a zero timer: one that is due a
        // millisecond later lets the loop's own timers (repaints) that fell due meanwhile run
        // first.
        m_resume.setSingleShot(true);
        m_resume.setTimerType(Qt::PreciseTimer);
        m_resume.setInterval(1);
        connect(&m_resume, &QTimer::timeout, this, &Dispatcher::Resume);
    }
    void ResumeLater() { m_resume.start(); }

protected:
    bool event(QEvent* e) override {
        if (e->type() == kWakeEvent) {
            g_wakePosted.store(false);
            ServeSentCalls(true);
            return true;
        }
        if (e->type() == kPostedEvent) {
            auto* m = static_cast<PostedMessageEvent*>(e);
            if (Window::IsLive(m->hwnd))
                m->hwnd->Dispatch(m->msg, m->w, m->l);
            return true;
        }
        return QObject::event(e);
    }

private:
    void Resume() {
        g_wakePosted.store(false);
        ServeSentCalls(true);
    }
    QTimer m_resume;
};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void KickUi() {
    g_uiKick.fetch_add(1);
    posix::FutexWake(&g_uiKick, 1);
}

bool AnyPending(std::memory_order order = std::memory_order_seq_cst) {
    return g_slot.load(order) != nullptr || g_pending.load(order) != 0;
}

// The queue's calls come first: a sender that streams through the slot cannot keep one that
// found the slot taken waiting.
SentCall* Pop() {
    if (g_pending.load() == 0) {
        if (g_slot.load(std::memory_order_relaxed) == nullptr)
            return nullptr;
        return g_slot.exchange(nullptr);
    }
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (g_queue.empty())
        return nullptr;
    SentCall* c = g_queue.front();
    g_queue.pop_front();
    g_pending.fetch_sub(1);
    return c;
}

// Hands the result over; true when the sender had gone to sleep and was woken.
bool Complete(SentCall* c, LRESULT result) {
    c->result = result;
    // The sender may return and free the record as soon as it sees kDone; the futex word is on
    // its (still mapped) stack, so the wake after the exchange is harmless.
    if (c->state.exchange(kDone) != kSleeping)
        return false;
    posix::FutexWake(&c->state, 1);
    return true;
}

LRESULT Run(SentCall* c) {
    if (c->task != nullptr)
        return (*c->task)();
    if (!Window::IsLive(c->hwnd))
        return 0;
    return c->hwnd->Dispatch(c->msg, c->wParam, c->lParam);
}

// Queues c for the UI thread and blocks until it is done.
LRESULT HandOver(SentCall& c) {
    if (!g_running.load())
        return 0;
    SentCall* free = nullptr;
    const bool inSlot = g_slot.compare_exchange_strong(free, &c);
    if (!inSlot) {
        {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            g_queue.push_back(&c);
        }
        g_pending.fetch_add(1);
    }
    if (!g_running.load()) {
        // The UI side stopped meanwhile: take the call back unless it was completed already.
        SentCall* mine = &c;
        if (inSlot) {
            if (g_slot.compare_exchange_strong(mine, nullptr))
                return 0;
        } else {
            std::lock_guard<std::mutex> lock(g_queueMutex);
            for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
                if (*it == &c) {
                    g_queue.erase(it);
                    g_pending.fetch_sub(1);
                    return 0;
                }
            }
        }
    }
    int ui = g_uiState.load();
    if (ui == kBlocked) {
        KickUi();
    } else if (ui == kElsewhere && !g_wakePosted.exchange(true)) {
        QCoreApplication::postEvent(g_dispatcher, new QEvent(kWakeEvent), Qt::HighEventPriority);
    }

    if (g_spin.load(std::memory_order_relaxed)) {
        const auto until = Clock::now() + std::chrono::microseconds(t_senderSpinUs);
        bool answered = true;
        for (int i = 0; c.state.load(std::memory_order_acquire) != kDone; ++i) {
            if ((i & 15) == 15 && Clock::now() > until) {
                answered = false;
                break;
            }
            CpuRelax();
        }
        t_senderSpinUs = answered ? std::min(kSenderSpinMaxUs, t_senderSpinUs * 2)
                                  : std::max(kSenderSpinMinUs, t_senderSpinUs * 3 / 4);
    }
    int expected = kPending;
    if (c.state.compare_exchange_strong(expected, kSleeping)) {
        while (c.state.load(std::memory_order_acquire) != kDone)
            posix::FutexWait(&c.state, kSleeping, -1);
    }
    return c.result;
}

// WaitForSingleObject on the UI thread: serve sent calls until the handle is signalled.
bool UiWaitHook(HANDLE hHandle, DWORD dwMilliseconds, DWORD* pResult) {
    if (!t_isUiThread)
        return false;
    const bool infinite = dwMilliseconds == INFINITE;
    const auto deadline = Clock::now() + std::chrono::milliseconds(infinite ? 0 : dwMilliseconds);
    for (;;) {
        ServeSentCalls(false);
        if (IsSignalled(hHandle)) {
            *pResult = WAIT_OBJECT_0;
            return true;
        }
        long long remainingUs = -1;
        if (!infinite) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                *pResult = WAIT_TIMEOUT;
                return true;
            }
            remainingUs = left.count();
        }
        int kick = g_uiKick.load();
        g_uiState.store(kBlocked);
        if (!AnyPending() && !IsSignalled(hHandle))
            posix::FutexWait(&g_uiKick, kick, remainingUs);
        g_uiState.store(kElsewhere);
    }
}

// UI thread, the queue found empty: spins a while for the next call, looking.
void SpinForNextCall() {
    g_uiState.store(kLooking);
    const auto until = Clock::now() + std::chrono::microseconds(g_uiSpinUs);
    for (int i = 0; !AnyPending(std::memory_order_relaxed); ++i) {
        if ((i & 15) == 15 && Clock::now() > until) {
            g_uiSpinUs = std::max(kUiSpinMinUs, g_uiSpinUs * 3 / 4);
            return;
        }
        CpuRelax();
    }
    g_uiSpinUs = std::min(kUiSpinMaxUs, g_uiSpinUs * 2);
}

// UI thread, the queue found empty right after waking a sender: sleeps on the futex senders
// kick until that sender (or another) sends, or the wait is over.
void AwaitWokenSender() {
    const auto until = Clock::now() + kUiWaitAfterWake;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
        if (left.count() <= 0 || AnyPending())
            return;
        int kick = g_uiKick.load();
        g_uiState.store(kBlocked);
        if (!AnyPending())
            posix::FutexWait(&g_uiKick, kick, left.count());
        g_uiState.store(kLooking);
    }
}

} // namespace

bool IsUiThread() {
    if (g_started)
        return t_isUiThread;
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void StartMessaging() {
    if (g_started)
        return;
    t_isUiThread = true;
    g_dispatcher = new Dispatcher;
    g_started = true;
    g_spin.store(GetAllowedCpuCount() > 1);
    g_running.store(true);
    SetSignalListener(&KickUi);
    SetWaitHook(&UiWaitHook);
}

void StopMessaging() {
    if (!g_started)
        return;
    g_running.store(false);
    // Calls that raced with the flag still complete, with 0.
    while (SentCall* c = Pop())
        Complete(c, 0);
    SetWaitHook(nullptr);
    SetSignalListener(nullptr);
    delete g_dispatcher;
    g_dispatcher = nullptr;
    g_started = false;
    t_isUiThread = false;
}

void ServeSentCalls(bool bounded) {
    const auto sliceEnd = Clock::now() + kEventLoopSlice;
    bool wokeSender = false;
    for (;;) {
        SentCall* c = Pop();
        if (c == nullptr) {
            if (wokeSender)
                AwaitWokenSender();
            else if (g_spin.load(std::memory_order_relaxed))
                SpinForNextCall();
            g_uiState.store(kElsewhere);
            if (!AnyPending())
                return;
            wokeSender = false;
            continue;
        }
        g_uiState.store(kElsewhere);
        LRESULT result = Run(c);
        if (bounded && Clock::now() > sliceEnd) {
            // Back to the event loop, which resumes the serving once it has had its turn.
            g_wakePosted.store(true);
            Complete(c, result);
            g_dispatcher->ResumeLater();
            return;
        }
        // Looking again before the sender learns it is done, so that its next send finds us here.
        g_uiState.store(kLooking);
        wokeSender = Complete(c, result);
    }
}

LRESULT CallOnUiThread(const std::function<LRESULT()>& fn) {
    if (IsUiThread())
        return fn();
    SentCall c;
    c.task = &fn;
    return HandOver(c);
}

LRESULT SendFromOtherThread(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    SentCall c;
    c.hwnd = hWnd;
    c.msg = nMsg;
    c.wParam = wParam;
    c.lParam = lParam;
    return HandOver(c);
}

bool QueuePostedMessage(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    if (!g_running.load() || g_dispatcher == nullptr)
        return false;
    QCoreApplication::postEvent(g_dispatcher, new PostedMessageEvent(hWnd, nMsg, wParam, lParam));
    return true;
}

} // namespace orlemo::ui
