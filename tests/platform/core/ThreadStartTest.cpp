// Thread starts that the host refuses, the joinable thread, and the thread counts the layer
// derives from the CPUs the process may run on.
#include "platform/core/Afx.h"
#include "tests/support/ThreadLimit.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using orlemo::test::ThreadLimit;

UINT Nothing(LPVOID) {
    return 0;
}

// Each start up to the limit goes ahead and every later one is refused, for both kinds of
// thread alike; lifting the limit lets them start again.
TEST(ThreadStartLimit, StartsPastTheLimitFailWithoutThrowing) {
    std::atomic<int> nRan{0};
    {
        ThreadLimit limit(2);
        orlemo::CJoinableThread first, second, third;
        EXPECT_EQ(first.Start([&] { ++nRan; }), 0);
        CWinThread* pThread = AfxBeginThread(Nothing, nullptr, THREAD_PRIORITY_NORMAL, 0, 0);
        EXPECT_NE(pThread, nullptr);
        EXPECT_EQ(second.Start([&] { ++nRan; }), EAGAIN);
        EXPECT_FALSE(second.IsStarted());
        EXPECT_EQ(AfxBeginThread(Nothing, nullptr), nullptr);
        EXPECT_EQ(third.Start([&] { ++nRan; }), EAGAIN);
        first.Join();
        EXPECT_EQ(nRan.load(), 1);
    }
    orlemo::CJoinableThread again;
    EXPECT_EQ(again.Start([&] { ++nRan; }), 0);
    again.Join();
    again.Join(); // twice is harmless
    EXPECT_EQ(nRan.load(), 2);
}

TEST(ThreadStartLimit, AThreadRefusedAtOnceRunsNothing) {
    ThreadLimit limit(0);
    bool bRan = false;
    orlemo::CJoinableThread thread;
    EXPECT_EQ(thread.Start([&] { bRan = true; }), EAGAIN);
    thread.Join();
    EXPECT_FALSE(bRan);
}

// The CPUs a thread may run on, read on a thread pinned to nCpus of them.
UINT AllowedOnPinnedThread(unsigned nCpus) {
    UINT nSeen = 0;
    std::thread pinned([&] {
        cpu_set_t all;
        CPU_ZERO(&all);
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t some;
        CPU_ZERO(&some);
        unsigned nTaken = 0;
        for (int i = 0; i < CPU_SETSIZE && nTaken < nCpus; ++i) {
            if (CPU_ISSET(i, &all)) {
                CPU_SET(i, &some);
                ++nTaken;
            }
        }
        ASSERT_EQ(nTaken, nCpus);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof some, &some), 0);
        nSeen = orlemo::GetAllowedCpuCount();
    });
    pinned.join();
    return nSeen;
}

TEST(AllowedCpus, FollowTheAffinityMaskNotTheMachine) {
    EXPECT_EQ(AllowedOnPinnedThread(1), 1u);
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned nAll = static_cast<unsigned>(CPU_COUNT(&all));
    EXPECT_EQ(orlemo::GetAllowedCpuCount(), nAll);
    if (nAll >= 2) {
        EXPECT_EQ(AllowedOnPinnedThread(2), 2u);
    }
}

// ORLEMO_COMPRESS_THREADS sizes the compress command's pool when it holds a whole number from
// 0 to 256; anything else leaves it at the CPUs allowed.
TEST(CompressThreadCount, EnvironmentOrTheCpusAllowed) {
    const UINT nAllowed = orlemo::GetAllowedCpuCount();
    struct Row {
        const char* m_pszValue; // null: unset
        UINT m_nExpected;       // 0xFFFFFFFF: the CPUs allowed
    };
    const Row rows[] = {
        {nullptr, 0xFFFFFFFF}, {"3", 3},           {"0", 0},         {"256", 256},
        {"257", 0xFFFFFFFF},   {"-1", 0xFFFFFFFF}, {"", 0xFFFFFFFF}, {"2x", 0xFFFFFFFF},
    };
    const char* pszSaved = std::getenv("ORLEMO_COMPRESS_THREADS");
    const std::string saved = pszSaved != nullptr ? pszSaved : "";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszValue != nullptr ? row.m_pszValue : "(unset)");
        if (row.m_pszValue != nullptr)
            setenv("ORLEMO_COMPRESS_THREADS", row.m_pszValue, 1);
        else
            unsetenv("ORLEMO_COMPRESS_THREADS");
        EXPECT_EQ(orlemo::GetCompressThreadCount(),
                  row.m_nExpected == 0xFFFFFFFF ? nAllowed : row.m_nExpected);
    }
    if (pszSaved != nullptr)
        setenv("ORLEMO_COMPRESS_THREADS", saved.c_str(), 1);
    else
        unsetenv("ORLEMO_COMPRESS_THREADS");
}

} // namespace
