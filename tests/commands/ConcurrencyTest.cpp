// Several commands at once, and the dialog's end while a command runs.
#include "tests/support/CommandFixture.h"

#include "archive/ZipReader.h"
#include "archive/ZipWriter.h"
#include "res/Resource.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <set>

namespace orlemo::commands::test {
namespace {

using ConcurrencyTest = CommandTest;

// Answers each save dialog by the name it offers.
std::function<ui::Answer(const ui::Prompt&)> AnswerByOfferedName() {
    return [](const ui::Prompt& prompt) {
        ui::Answer answer;
        answer.result = IDOK;
        answer.path = prompt.defaultExt == "zg" ? "C:\\data\\" + prompt.defaultName + ".zg"
                                                : "C:\\data\\" + prompt.defaultName + ".out";
        return answer;
    };
}

TEST_F(ConcurrencyTest, TwoJobsAtOnceEachWriteTheirOwnFile) {
    MakeFolder("C:\\data");
    std::string a = MakeBytes(3 << 20, 1), b = MakeBytes(2 << 20, 2), c = MakeBytes(1 << 20, 3);
    WriteFile("C:\\data\\a.txt", a);
    WriteFile("C:\\data\\b.txt", b);
    MakeArchive("C:\\data\\c.zg", "C:\\data\\c.txt", c);
    m_responder.m_fileAnswer = AnswerByOfferedName();

    // The first job to write waits, with its first piece, until every job has begun its copy,
    // so that all three copies overlap.
    std::mutex mutex;
    std::condition_variable started;
    std::set<DWORD> threads;
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        std::unique_lock<std::mutex> lock(mutex);
        if (e.kind == TraceEvent::Show) {
            threads.insert(e.dwThreadID);
            started.notify_all();
        } else if (e.kind == TraceEvent::Write) {
            started.wait_for(lock, std::chrono::seconds(20), [&] { return threads.size() == 3; });
        }
    };

    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        Command(IDC_COMPRESS);
        SelectRow("b.txt");
        Command(IDC_COMPRESS);
        SelectRow("c.zg");
        Command(IDC_DECOMPRESS);
        WaitForJobs();

        EXPECT_EQ(threads.size(), 3u);
        EXPECT_TRUE(Extract("C:\\data\\a.zg") == a);
        EXPECT_EQ(StoredName("C:\\data\\a.zg"), "C:\\data\\a.txt");
        EXPECT_TRUE(Extract("C:\\data\\b.zg") == b);
        EXPECT_EQ(StoredName("C:\\data\\b.zg"), "C:\\data\\b.txt");
        EXPECT_TRUE(ReadFile("C:\\data\\c.out") == c);
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());

        // The bar is hidden once, at the very end, after the last job's position 0.
        std::vector<TraceEvent> events = m_trace.Events();
        size_t nHides = 0;
        for (const TraceEvent& e : events)
            nHides += e.kind == TraceEvent::Hide;
        EXPECT_EQ(nHides, 1u);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back().kind, TraceEvent::Hide);
        EXPECT_EQ(events[events.size() - 2], (TraceEvent{TraceEvent::Pos, 0, 0}));
        EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(ConcurrencyTest, ASecondClickDoesNotChangeTheFirstJobsFiles) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "first");
    WriteFile("C:\\data\\b.txt", "second");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // The first worker's dialog is answered only after the second click has rewritten the
        // path globals.
        bool bSecondClicked = false;
        m_responder.m_fileAnswer = [&](const ui::Prompt& prompt) {
            if (!bSecondClicked) {
                bSecondClicked = true;
                SelectRow("b.txt");
                Command(IDC_COMPRESS);
            }
            return AnswerByOfferedName()(prompt);
        };
        SelectRow("a.txt");
        Command(IDC_COMPRESS);
        WaitForJobs();
        EXPECT_EQ(Extract("C:\\data\\a.zg"), "first");
        EXPECT_EQ(StoredName("C:\\data\\a.zg"), "C:\\data\\a.txt");
        EXPECT_EQ(Extract("C:\\data\\b.zg"), "second");
    });
}

TEST_F(ConcurrencyTest, ClosingTheDialogStopsARunningJob) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\big.bin", MakeBytes(64 << 20));
    WriteFile("C:\\data\\big.zg", "the old archive");
    AnswerSaveWith("C:\\data\\big.zg");
    std::atomic<int> nWrites{0};
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        if (e.kind == TraceEvent::Write)
            ++nWrites;
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("big.bin");
        Command(IDC_COMPRESS);
        ASSERT_TRUE(WaitUntil([&] { return nWrites > 10; }));
        // RunInDialog closes the dialog now, which must stop and await the job.
    });
    EXPECT_EQ(GetJobCount(), 0u);
    EXPECT_LT(nWrites.load(), (64 << 20) / 1024) << "the job ran to its end";
    EXPECT_EQ(ReadFile("C:\\data\\big.zg"), "the old archive");
    EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    // The one box is the question before the end; the stopped job itself says nothing.
    EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{"有任务正在进行，确定要退出吗?"});
}

TEST_F(ConcurrencyTest, ClosingTheDialogDoesNotWaitForAWorkerStuckInACall) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\big.bin", MakeBytes(1 << 20));
    WriteFile("C:\\data\\big.zg", "the old archive");
    AnswerSaveWith("C:\\data\\big.zg");
    // The first written piece stands for a read that never returns: it holds the worker, with
    // its temporary file made, until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool bStuck = false, bReleased = false;
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        std::unique_lock<std::mutex> lock(mutex);
        if (e.kind != TraceEvent::Write || bStuck)
            return;
        bStuck = true;
        changed.notify_all();
        changed.wait(lock, [&] { return bReleased; });
    };
    auto isStuck = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return bStuck;
    };
    // A named temporary file, as a file system without unnamed files gives, is the one that
    // must be removed by name while its worker is stuck.
    orlemo::tempfile::UseUnnamedFiles(false);
    // The dialog object outlives its window, as the program's does until the program ends: the
    // stuck worker still points at it.
    auto pDlg = std::make_unique<CMainDlg>();
    std::chrono::steady_clock::time_point closed;
    RunInDialog(*pDlg, [&] {
        ShowFolder("C:\\data");
        SelectRow("big.bin");
        Command(IDC_COMPRESS);
        EXPECT_TRUE(WaitUntil(isStuck));
        EXPECT_EQ(TempFilesIn("C:\\data").size(), 1u);
        closed = std::chrono::steady_clock::now();
    });
    // The close gave up on the worker, which is still stuck: a close that waited for it would
    // never have returned. How long it waited is the figure below, not a check (a busy machine
    // makes any wait longer).
    printf("[          ] the dialog ended %.3f s after the close began\n",
           std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count());
    EXPECT_EQ(GetJobCount(), 0u);
    EXPECT_EQ(GetLeftBehindJobCount(), 1u) << "the stuck worker was left behind";
    EXPECT_TRUE(TempFilesIn("C:\\data").empty()) << "its temporary file went first";
    {
        std::lock_guard<std::mutex> lock(mutex);
        bReleased = true;
        changed.notify_all();
    }
    // Woken, it stops at its next piece and can no longer put its archive in place.
    EXPECT_TRUE(WaitUntil([] { return GetLeftBehindJobCount() == 0; }));
    EXPECT_EQ(ReadFile("C:\\data\\big.zg"), "the old archive");
    EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{"有任务正在进行，确定要退出吗?"});
    m_pDlg = nullptr;
    m_trace.m_onEvent = nullptr;
    orlemo::tempfile::UseUnnamedFiles(true);
}

TEST_F(ConcurrencyTest, CancelEndsTheCompressPoolAndLeavesTheOldArchive) {
    // The pool of every core, and of one worker with the rest of the input still unread.
    const char* const pools[] = {nullptr, "1"};
    const char* pszSaved = std::getenv("ORLEMO_COMPRESS_THREADS");
    const std::string saved = pszSaved != nullptr ? pszSaved : "";
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\big.bin", MakeBytes(64 << 20));
    AnswerSaveWith("C:\\data\\big.zg");
    std::atomic<int> nWrites{0};
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        if (e.kind == TraceEvent::Write)
            ++nWrites;
    };
    for (const char* pszPool : pools) {
        SCOPED_TRACE(pszPool != nullptr ? pszPool : "every core");
        if (pszPool != nullptr)
            setenv("ORLEMO_COMPRESS_THREADS", pszPool, 1);
        else
            unsetenv("ORLEMO_COMPRESS_THREADS");
        WriteFile("C:\\data\\big.zg", "the old archive");
        nWrites = 0;
        RunInDialog([&] {
            ShowFolder("C:\\data");
            SelectRow("big.bin");
            Command(IDC_COMPRESS);
            // Well past the first blocks, so that workers are busy when the stop comes.
            ASSERT_TRUE(WaitUntil([&] { return nWrites > 4096; }));
            Command(IDC_CANCEL_JOB);
            WaitForJobs();
            EXPECT_LT(nWrites.load(), (64 << 20) / 1024) << "the job ran to its end";
            EXPECT_EQ(ReadFile("C:\\data\\big.zg"), "the old archive");
            EXPECT_TRUE(TempFilesIn("C:\\data").empty());
            EXPECT_TRUE(m_responder.BoxTexts().empty()) << "a stopped job shows no message";
        });
    }
    if (pszSaved != nullptr)
        setenv("ORLEMO_COMPRESS_THREADS", saved.c_str(), 1);
    else
        unsetenv("ORLEMO_COMPRESS_THREADS");
}

TEST_F(ConcurrencyTest, CancelEndsTheInflatePoolAndLeavesTheOldOutput) {
    MakeFolder("C:\\data");
    const std::string bytes = MakeBytes(64 << 20);
    {
        // The pool's archive, whose block index the reader inflates on a pool of its own.
        CZipWriter writer("C:\\data\\big.zg", false);
        writer.SetThreadCount(4);
        ZipFileInfo info;
        writer.BeginEntry("C:\\data\\big.bin", &info, 9);
        writer.WriteEntryData(bytes.data(), (DWORD)bytes.size());
        writer.CloseArchive();
        CZipReader reader("C:\\data\\big.zg");
        reader.OpenEntry();
        ASSERT_TRUE(reader.IsInflatingBlocks());
    }
    WriteFile("C:\\data\\big.bin", "the old output");
    AnswerSaveWith("C:\\data\\big.bin");
    std::atomic<int> nWrites{0};
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        if (e.kind == TraceEvent::Write)
            ++nWrites;
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("big.zg");
        Command(IDC_DECOMPRESS);
        // Well past the first blocks, so that the pool is busy when the stop comes.
        ASSERT_TRUE(WaitUntil([&] { return nWrites > 4096; }));
        const auto stopped = std::chrono::steady_clock::now();
        Command(IDC_CANCEL_JOB);
        WaitForJobs();
        // How long the stop took is a figure, not a check: a busy machine makes it longer.
        printf("[          ] the job ended %.3f s after 取消\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
        EXPECT_LT(nWrites.load(), (64 << 20) / 1024) << "the job ran to its end";
        EXPECT_EQ(ReadFile("C:\\data\\big.bin"), "the old output");
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        EXPECT_TRUE(m_responder.BoxTexts().empty()) << "a stopped job shows no message";
    });
    m_trace.m_onEvent = nullptr;
}

} // namespace
} // namespace orlemo::commands::test
