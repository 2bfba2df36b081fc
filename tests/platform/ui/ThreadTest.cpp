// Threads and waits: the suspended start, time-outs, and who deletes the thread object. The
// waits run on the UI thread (through the layer's wait) and on a plain worker.
#include "platform/core/Thread.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

// Atomic because the thread functions write it while the test's thread reads it. Both globals are
// shared by the tests and are reset in SetUp.
std::atomic<int> g_runs{0};
std::atomic<bool> g_release{false};

UINT CountRun(LPVOID) {
    g_runs.fetch_add(1);
    return 0;
}

// Runs until the test sets g_release, so a test must do that before an unlimited wait. The run is
// counted only at the end.
UINT RunUntilReleased(LPVOID) {
    while (!g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_runs.fetch_add(1);
    return 0;
}

// The kernel's ids of this process's threads.
std::set<std::string> Tasks() {
    std::set<std::string> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tasks.insert(entry.path().filename().string());
    return tasks;
}

// The thread that AfxBeginThread started after the tasks before were taken: its kernel id, or
// "" unless exactly one thread is new.
std::string NewTask(const std::set<std::string>& before) {
    std::string found;
    for (const std::string& task : Tasks()) {
        if (before.count(task) != 0)
            continue;
        if (!found.empty())
            return "";
        found = task;
    }
    return found;
}

// Waits until the thread with kernel id task has gone: whatever it was to do, it has done.
bool WaitForTaskEnd(const std::string& task) {
    const std::string path = "/proc/self/task/" + task;
    return orlemo::test::WaitFor([&] { return !std::filesystem::exists(path); }, 60000);
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_runs = 0;
        g_release = false;
        m_baseline = orlemo::LiveThreadObjects();
        // A run-time that starts a thread of its own with the process's first other thread
        // (ThreadSanitizer's background thread) has started it before a test looks for the one
        // task that AfxBeginThread adds.
        std::thread([] {}).join();
    }
    int m_baseline = 0;
};

TEST_F(ThreadTest, SuspendedThreadDoesNotRunBeforeResume) {
    CWinThread* t =
        AfxBeginThread(CountRun, nullptr, THREAD_PRIORITY_ABOVE_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    // Has to be cleared while the thread is still suspended. Once it runs it may end at once and
    // delete the object, and t->m_hThread would then be read from freed memory.
    t->m_bAutoDelete = FALSE;
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 100), WAIT_TIMEOUT);
    EXPECT_EQ(g_runs.load(), 0);
    // The return value is the suspend count before the call: 1 for a thread created suspended.
    EXPECT_EQ(ResumeThread(t->m_hThread), 1u);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_runs.load(), 1);
    delete t;
}

TEST_F(ThreadTest, WaitTimesOutWhileTheThreadRuns) {
    CWinThread* t =
        AfxBeginThread(RunUntilReleased, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;
    t->ResumeThread();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // A worker's wait (no message serving) times out too.
    DWORD workerResult = 0;
    // join() comes before the result is read, so the plain DWORD needs no lock.
    std::thread worker([&] { workerResult = WaitForSingleObject(t->m_hThread, 20); });
    worker.join();
    EXPECT_EQ(workerResult, WAIT_TIMEOUT);
    // Without this the thread would not end and the next wait would run out its 5 seconds.
    g_release = true;
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
    // The handle of an ended thread stays signalled while its object lives.
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, 0), WAIT_OBJECT_0);
    delete t;
}

TEST_F(ThreadTest, AutoDeletingObjectGoesAwayWhenTheFunctionReturns) {
    CWinThread* t = AfxBeginThread(CountRun, nullptr);
    ASSERT_NE(t, nullptr);
    // From here on t may already be deleted, so the test watches the object count and does not
    // touch the pointer. CountRun counts before it returns, so the run is visible once the object
    // is gone.
    EXPECT_TRUE(orlemo::test::WaitFor([&] { return orlemo::LiveThreadObjects() == m_baseline; }));
    EXPECT_EQ(g_runs.load(), 1);
}

// The object stays once its thread has gone altogether, not only once its handle signalled.
TEST_F(ThreadTest, ObjectWithoutAutoDeleteOutlivesItsThread) {
    const std::set<std::string> before = Tasks();
    CWinThread* t = AfxBeginThread(CountRun, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    const std::string task = NewTask(before);
    ASSERT_NE(task, "");
    t->m_bAutoDelete = FALSE;
    ResumeThread(t->m_hThread);
    EXPECT_EQ(WaitForSingleObject(t->m_hThread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(WaitForTaskEnd(task));
    EXPECT_EQ(orlemo::LiveThreadObjects(), m_baseline + 1);
    delete t;
    EXPECT_EQ(orlemo::LiveThreadObjects(), m_baseline);
}

// The thread held at its gate ends without running the function once its object goes.
TEST_F(ThreadTest, DeletingASuspendedThreadsObjectNeverRunsIt) {
    const std::set<std::string> before = Tasks();
    CWinThread* t = AfxBeginThread(CountRun, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    const std::string task = NewTask(before);
    ASSERT_NE(task, "");
    t->m_bAutoDelete = FALSE;
    delete t;
    ASSERT_TRUE(WaitForTaskEnd(task));
    EXPECT_EQ(g_runs.load(), 0);
}

// Each call reports failure by its own value: WAIT_FAILED, all bits set as a DWORD, and a null
// object.
TEST_F(ThreadTest, BadHandlesFail) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(ResumeThread(nullptr), (DWORD)-1);
    EXPECT_EQ(AfxBeginThread(nullptr, nullptr), nullptr);
}

} // namespace
