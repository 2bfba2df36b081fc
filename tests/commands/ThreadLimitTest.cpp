// The commands under a limit on threads (as prlimit --nproc or a cgroup's pids.max sets it;
// here the platform's seam, which also bites as root): the job still runs, its pool and its
// inflate on the worker's own thread, and no failure of any kind ends the program.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"
#include "tests/support/ThreadLimit.h"

#include <stdexcept>
#include <system_error>

namespace orlemo::commands::test {
namespace {

using orlemo::test::ThreadLimit;

class ThreadLimitTest : public CommandTest {};

// Only the job's own thread may start: the compress pool and the reader's inflate get none,
// and both commands still give the bytes back (before, the pool's std::system_error aborted
// the program with exit 134 and a temporary file left behind).
TEST_F(ThreadLimitTest, BothCommandsWorkWhenOnlyTheJobsThreadStarts) {
    const std::string bytes = MakeBytes(6 << 20, 5);
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\big.bin", bytes);
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("big.bin");
        AnswerSaveWith("C:\\data\\big.zg");
        {
            ThreadLimit limit(1);
            Command(IDC_COMPRESS);
            ASSERT_TRUE(WaitUntil([] { return GetJobCount() == 0; }));
        }
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty());
        EXPECT_EQ(Extract("C:\\data\\big.zg"), bytes);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());

        ShowFolder("C:\\data");
        SelectRow("big.zg");
        AnswerSaveWith("C:\\data\\back.bin");
        {
            ThreadLimit limit(1);
            Command(IDC_DECOMPRESS);
            ASSERT_TRUE(WaitUntil([] { return GetJobCount() == 0; }));
        }
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty());
        EXPECT_EQ(ReadFile("C:\\data\\back.bin"), bytes);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

// No thread at all: the click says why nothing happens, and nothing is written.
TEST_F(ThreadLimitTest, AJobWhoseThreadCannotStartSaysSo) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.bin", "bytes");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.bin");
        AnswerSaveWith("C:\\data\\a.zg");
        {
            ThreadLimit limit(0);
            Command(IDC_COMPRESS);
        }
        WaitForJobs();
        ASSERT_EQ(m_responder.BoxTexts().size(), 1u);
        EXPECT_EQ(m_responder.BoxTexts()[0].rfind("压缩失败:C:\\data\\a.bin\n", 0), 0u)
            << m_responder.BoxTexts()[0];
        EXPECT_FALSE(Exists("C:\\data\\a.zg"));
    });
}

// Whatever the work throws, the ladder turns it into the job's failure: one box, no archive,
// no temporary file, and the program goes on. The throw comes from the trace of a written
// piece, on the worker, in the middle of the copy.
TEST_F(ThreadLimitTest, AnyExceptionFailsTheJobAndNeverEndsTheProgram) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.bin", MakeBytes(3 << 20, 2));
    struct Row {
        const char* m_pszName;
        std::function<void()> m_throw;
    };
    const Row rows[] = {
        {"std::system_error", [] { throw std::system_error(EAGAIN, std::generic_category()); }},
        {"std::runtime_error", [] { throw std::runtime_error("library failure"); }},
        {"an int", [] { throw 42; }},
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        for (const Row& row : rows) {
            SCOPED_TRACE(row.m_pszName);
            const size_t nBoxes = m_responder.BoxTexts().size();
            std::atomic<int> nWrites{0};
            m_trace.m_onEvent = [&](const TraceEvent& e) {
                if (e.kind == TraceEvent::Write && ++nWrites == 100)
                    row.m_throw();
            };
            SelectRow("a.bin");
            AnswerSaveWith("C:\\data\\a.zg");
            Command(IDC_COMPRESS);
            WaitForJobs();
            m_trace.m_onEvent = nullptr;
            const std::vector<std::string> boxes = m_responder.BoxTexts();
            ASSERT_EQ(boxes.size(), nBoxes + 1);
            EXPECT_EQ(boxes.back(), "压缩失败:C:\\data\\a.bin\n内部错误(代码 1)");
            EXPECT_FALSE(Exists("C:\\data\\a.zg"));
            EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        }
    });
}

} // namespace
} // namespace orlemo::commands::test
