// Messages across threads: sends run on the UI thread and return the procedure's result,
// posts keep their order, and the UI thread keeps serving sends while it waits.
#include "platform/core/Thread.h"
#include "platform/ui/Messaging.h"
#include "platform/ui/QtWindow.h"
#include "platform/ui/WinApp.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

// Runs message traffic between worker threads and the UI thread against a ProbeWindow, which
// answers, records and notes calls on the wrong thread. Senders check their own replies and count
// mismatches in a SendJob; posted numbers collect in a vector. The test body is itself the UI
// thread, so it must serve sends while it waits, through WaitFor, WaitForSingleObject or an event
// loop. Joining a worker that is still sending would leave both threads waiting for each other.
constexpr UINT WM_TEST_ECHO = WM_USER + 1;   // returns wParam * 2
constexpr UINT WM_TEST_SLOW = WM_USER + 2;   // sleeps 20 ms, then returns 7
constexpr UINT WM_TEST_RECORD = WM_USER + 3; // records wParam

// A window whose procedure records what it ran and on which thread.
class ProbeWindow : public orlemo::ui::Window {
public:
    ProbeWindow() : Window(new QWidget) { m_bOwnsWidget = true; }
    LRESULT Proc(UINT msg, WPARAM w, LPARAM l) override {
        // Checked ahead of the switch, so messages passed on to the base class count too. The flag
        // is never reset: one wrong call fails the test.
        if (QThread::currentThread() != qApp->thread())
            offUiThread = true;
        switch (msg) {
        case WM_TEST_ECHO:
            return (LRESULT)(w * 2);
        case WM_TEST_SLOW:
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Set after the sleep and just before the reply, so a sender that finds it true on
            // return really waited for the handler.
            slowDone = true;
            return 7;
        case WM_TEST_RECORD: {
            // The tests read the vector under the same mutex.
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back((int)w);
            return 0;
        }
        default:
            return Window::Proc(msg, w, l);
        }
    }
    std::atomic<bool> offUiThread{false};
    std::atomic<bool> slowDone{false};
    std::mutex mutex;
    std::vector<int> recorded;
};

// Shared between a test and its thread. It lives on the test's stack, so the thread must have
// ended before the test returns.
struct SendJob {
    HWND hwnd;
    int count;
    std::atomic<int> mismatches{0};
};

UINT SendEchoes(LPVOID p) {
    auto* job = static_cast<SendJob*>(p);
    for (int i = 0; i < job->count; ++i) {
        // Each reply depends on its own i, so a result handed to the wrong sender or message shows
        // up: i = 3 must give 6.
        if (SendMessage(job->hwnd, WM_TEST_ECHO, (WPARAM)i, 0) != (LRESULT)(2 * i))
            job->mismatches.fetch_add(1);
    }
    return 0;
}

// Numbers the posts from 0 to count - 1, so that the receiver can tell loss and reordering apart
// from success.
UINT PostSequence(LPVOID p) {
    auto* job = static_cast<SendJob*>(p);
    for (int i = 0; i < job->count; ++i)
        PostMessage(job->hwnd, WM_TEST_RECORD, (WPARAM)i, 0);
    return 0;
}

// A plain event loop, as the dialog's, until flag is set (by a worker).
void RunEventLoopUntil(const std::atomic<bool>& flag) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (flag.load())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
}

class MessagingTest : public ::testing::Test {
protected:
    // Held by pointer so that a test can destroy the window midway.
    std::unique_ptr<ProbeWindow> m_window = std::make_unique<ProbeWindow>();
    HWND hwnd() { return m_window.get(); }

    // Starts fn on a thread the test owns and waits for.
    CWinThread* Start(AFX_THREADPROC fn, void* param) {
        CWinThread* t = AfxBeginThread(fn, param, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
        // Must be cleared while the thread is still suspended. A quick thread could otherwise end
        // and delete its object before the caller waits on m_hThread. The caller deletes it
        // instead.
        t->m_bAutoDelete = FALSE;
        t->ResumeThread();
        return t;
    }
};

TEST_F(MessagingTest, SendFromAWorkerBlocksUntilTheHandlerRanOnTheUiThread) {
    // 0 means no reply yet, which works because the slow handler returns 7.
    std::atomic<LRESULT> result{0};
    std::atomic<bool> doneBeforeReturn{false};
    std::thread worker([&] {
        result = SendMessage(hwnd(), WM_TEST_SLOW, 0, 0);
        doneBeforeReturn = m_window->slowDone.load();
    });
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return result.load() != 0; }));
    // result is stored before doneBeforeReturn, so only the join guarantees that the second value
    // has been written.
    worker.join();
    EXPECT_EQ(result.load(), 7);
    EXPECT_TRUE(doneBeforeReturn.load());
    EXPECT_FALSE(m_window->offUiThread.load());
}

TEST_F(MessagingTest, SendOnTheUiThreadCallsTheProcedureDirectly) {
    EXPECT_EQ(SendMessage(hwnd(), WM_TEST_ECHO, 21, 0), 42);
    // A null handle has no procedure to call, so the answer is 0 and not 42.
    EXPECT_EQ(SendMessage(nullptr, WM_TEST_ECHO, 21, 0), 0);
}

TEST_F(MessagingTest, UiWaitForASendingThreadServesItsSends) {
    SendJob job{hwnd(), 20000};
    CWinThread* t = Start(SendEchoes, &job);
    // The UI thread does not enter its event loop here: the wait itself must serve the sends.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(job.mismatches.load(), 0);
    EXPECT_FALSE(m_window->offUiThread.load());
    delete t;
}

TEST_F(MessagingTest, WaitWithTimeOutStillServesSends) {
    SendJob job{hwnd(), 500};
    CWinThread* t = Start(SendEchoes, &job);
    DWORD r = WAIT_TIMEOUT;
    // Repeats a 10 ms wait until the thread ends, at most 500 times, or about five seconds. Sends
    // must be served across these short waits, or the thread never finishes.
    for (int i = 0; i < 500 && r == WAIT_TIMEOUT; ++i)
        r = WaitForSingleObject(t->m_hThread, 10);
    EXPECT_EQ(r, WAIT_OBJECT_0);
    EXPECT_EQ(job.mismatches.load(), 0);
    delete t;
}

TEST_F(MessagingTest, SeveralSendersAtOnce) {
    SendJob a{hwnd(), 3000}, b{hwnd(), 3000}, c{hwnd(), 3000};
    CWinThread* ta = Start(SendEchoes, &a);
    CWinThread* tb = Start(SendEchoes, &b);
    CWinThread* tc = Start(SendEchoes, &c);
    // Waiting in turn is enough: a thread that ended earlier leaves its handle signalled, so its
    // wait returns at once.
    for (CWinThread* t : {ta, tb, tc}) {
        EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
        delete t;
    }
    EXPECT_EQ(a.mismatches + b.mismatches + c.mismatches, 0);
}

TEST_F(MessagingTest, TheEventLoopKeepsRunningWhileSendsStream) {
    // A worker that sends without pause, as a long listing or a compression's progress does,
    // until the window's timer (its repaints) has fired five times, or a minute passed (a bound
    // on a failure only: on a busy machine the five ticks may take seconds).
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        WPARAM i = 0;
        while (ticks.load() < 5 && std::chrono::steady_clock::now() < until)
            SendMessage(hwnd(), WM_TEST_ECHO, i++, 0);
        stop = true;
    });
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    RunEventLoopUntil(stop);
    worker.join();
    EXPECT_GE(ticks.load(), 5);
}

// Messaging started while the process may run on one CPU only, where neither side spins: a
// stream of sends still completes, each with its own answer, whether the UI thread serves it
// from a wait or from its event loop.
TEST_F(MessagingTest, SendsStreamOnASingleCpu) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    orlemo::ui::StopMessaging();
    orlemo::ui::StartMessaging();

    SendJob fromWait{hwnd(), 5000};
    CWinThread* t = Start(SendEchoes, &fromWait);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    delete t;

    SendJob fromLoop{hwnd(), 5000};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SendEchoes(&fromLoop);
        done = true;
    });
    RunEventLoopUntil(done);
    worker.join();

    orlemo::ui::StopMessaging();
    EXPECT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
    orlemo::ui::StartMessaging();
    EXPECT_EQ(fromWait.mismatches.load(), 0);
    EXPECT_EQ(fromLoop.mismatches.load(), 0);
    EXPECT_FALSE(m_window->offUiThread.load());
}

TEST_F(MessagingTest, PostsArriveInTheirOrder) {
    SendJob job{hwnd(), 2000};
    CWinThread* t = Start(PostSequence, &job);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    delete t;
    // Posted messages wait for the event loop; the wait above ran none of them.
    {
        std::lock_guard<std::mutex> lock(m_window->mutex);
        EXPECT_TRUE(m_window->recorded.empty());
    }
    // These 100 come from the UI thread after the worker's 0 to 1999 are queued, so the order must
    // hold across both posters.
    for (int i = 2000; i < 2100; ++i)
        PostMessage(hwnd(), WM_TEST_RECORD, (WPARAM)i, 0);
    EXPECT_TRUE(orlemo::test::WaitFor([&] {
        // Locked only inside the predicate. Holding the mutex while events run would deadlock,
        // since the handler takes it on this same thread.
        std::lock_guard<std::mutex> lock(m_window->mutex);
        return m_window->recorded.size() == 2100;
    }));
    std::lock_guard<std::mutex> lock(m_window->mutex);
    // Each value must equal its index, which rules out loss, duplicates and reordering at once.
    for (int i = 0; i < (int)m_window->recorded.size(); ++i)
        ASSERT_EQ(m_window->recorded[i], i);
}

TEST_F(MessagingTest, WindowFunctionsFromAWorkerActOnTheUiThread) {
    m_window->Widget()->resize(120, 40);
    struct Result {
        // Each flag starts as the opposite of what is expected, so a call that never ran can't
        // pass.
        BOOL enabledBefore = FALSE, enabledAfter = TRUE, visible = FALSE;
        RECT client{};
        char text[16] = "";
    } r;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ShowWindow(hwnd(), SW_SHOW);
        r.visible = IsWindowVisible(hwnd());
        r.enabledBefore = IsWindowEnabled(hwnd());
        EnableWindow(hwnd(), FALSE);
        r.enabledAfter = IsWindowEnabled(hwnd());
        GetClientRect(hwnd(), &r.client);
        SetWindowText(hwnd(), "标题");
        GetWindowText(hwnd(), r.text, sizeof r.text);
        ShowWindow(hwnd(), SW_HIDE);
        // Set last, so the UI thread keeps serving calls until the worker has made them all. The
        // plain fields of r are read after the join.
        done = true;
    });
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(r.visible);
    EXPECT_TRUE(r.enabledBefore);
    EXPECT_FALSE(r.enabledAfter);
    EXPECT_EQ(r.client.right, 120);
    EXPECT_EQ(r.client.bottom, 40);
    EXPECT_STREQ(r.text, "标题");
    EXPECT_FALSE(m_window->Widget()->isVisible());
    EXPECT_FALSE(m_window->offUiThread.load());
}

TEST_F(MessagingTest, MessagesToADestroyedWindowAnswerZero) {
    // Keeps the bare handle, since hwnd() would return null once the window is gone.
    HWND gone = hwnd();
    m_window.reset();
    EXPECT_FALSE(IsWindow(gone));
    // Starts at -1 because 0 is the expected answer and couldn't also mean "not yet".
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(gone, WM_TEST_ECHO, 5, 0); });
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(PostMessage(gone, WM_TEST_ECHO, 5, 0)); // queued, then dropped
    // The predicate is never true, so events run for the full 20 ms and the queued message gets
    // its chance to be delivered.
    orlemo::test::WaitFor([] { return false; }, 20);
    m_window = std::make_unique<ProbeWindow>();
}

} // namespace
