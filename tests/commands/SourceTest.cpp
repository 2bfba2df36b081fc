// What the commands accept as the file they read: a regular file, opened without waiting and
// refused before the save dialog when it cannot be used, and for a compress one that stays as
// it was checked until its last byte is read.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace orlemo::commands::test {
namespace {

const char kOld[] = "the old content";
const char kNotRegularCompress[] = "不是普通文件,无法压缩!";
const char kNotRegularDecompress[] = "不是普通文件,无法解压!";

class SourceTest : public CommandTest {
protected:
    void Run(const std::string& row, UINT nCommand, const std::string& target) {
        ShowFolder("C:\\data");
        SelectRow(row);
        AnswerSaveWith(target);
        Command(nCommand);
        WaitForJobs();
    }
};

struct SpecialSource {
    const char* row;
    UINT nCommand;
    const char* text;
    bool bRootOnly; // makes a device node
};

// A FIFO without a writer would block a plain open for reading until one comes, a device
// never ends or fails every write: each must be refused at once, with no save dialog.
TEST_F(SourceTest, ASourceThatIsNotARegularFileIsRefusedBeforeTheSaveDialog) {
    MakeFolder("C:\\data");
    const std::string data = Host("C:\\data");
    ASSERT_EQ(mkfifo((data + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((data + "/fifo.zg").c_str(), 0600), 0);
    ASSERT_EQ(mknod((data + "/socket").c_str(), S_IFSOCK | 0600, 0), 0);
    ASSERT_EQ(symlink("/dev/zero", (data + "/zero").c_str()), 0);
    ASSERT_EQ(symlink("/dev/full", (data + "/full.zg").c_str()), 0);
    const bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(mknod((data + "/null.zg").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        ASSERT_EQ(mknod((data + "/loop").c_str(), S_IFBLK | 0600, makedev(7, 0)), 0);
    }
    const SpecialSource kCases[] = {
        {"fifo", IDC_COMPRESS, kNotRegularCompress, false},
        {"socket", IDC_COMPRESS, kNotRegularCompress, false},
        {"zero", IDC_COMPRESS, kNotRegularCompress, false},
        {"fifo.zg", IDC_DECOMPRESS, kNotRegularDecompress, false},
        {"full.zg", IDC_DECOMPRESS, kNotRegularDecompress, false},
        {"null.zg", IDC_DECOMPRESS, kNotRegularDecompress, true},
        {"loop", IDC_COMPRESS, kNotRegularCompress, true},
    };
    WriteFile("C:\\data\\out", kOld);
    RunInDialog([&] {
        for (const SpecialSource& c : kCases) {
            if (c.bRootOnly && !bRoot)
                continue;
            SCOPED_TRACE(c.row);
            const size_t nBoxes = m_responder.BoxTexts().size();
            Run(c.row, c.nCommand, "C:\\data\\out");
            const std::vector<std::string> boxes = m_responder.BoxTexts();
            ASSERT_EQ(boxes.size(), nBoxes + 1);
            EXPECT_EQ(boxes.back(), c.text);
            EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
        }
        EXPECT_TRUE(m_responder.Prompts(ui::Prompt::FileDialog).empty());
        EXPECT_TRUE(m_trace.Events().empty()) << "nothing was copied";
        EXPECT_EQ(ReadFile("C:\\data\\out"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(SourceTest, AnUnreadableSourceIsRefusedBeforeTheSaveDialog) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may read any file";
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\secret.txt", "abc");
    ASSERT_EQ(chmod(Host("C:\\data\\secret.txt").c_str(), 0), 0);
    RunInDialog([&] {
        Run("secret.txt", IDC_COMPRESS, "C:\\data\\secret.zg");
        EXPECT_EQ(m_responder.BoxTexts(),
                  std::vector<std::string>{"压缩失败:C:\\data\\secret.txt\n拒绝访问"});
        EXPECT_TRUE(m_responder.Prompts(ui::Prompt::FileDialog).empty());
        EXPECT_FALSE(Exists("C:\\data\\secret.zg"));
    });
}

// A regular file that gives more bytes than its length (a file that never ends, a kernel file
// of length 0): the copy stops at the first piece past the length, and the job fails.
TEST_F(SourceTest, ASourceLongerThanItsLengthStopsTheCopyAndFails) {
    MakeFolder("C:\\data");
    ASSERT_EQ(symlink("/proc/self/status", Host("C:\\data\\status").c_str()), 0);
    RunInDialog([&] {
        Run("status", IDC_COMPRESS, "C:\\data\\status.zg");
        EXPECT_EQ(m_responder.BoxTexts(),
                  std::vector<std::string>{"文件在压缩过程中被修改,请重试!"});
        EXPECT_FALSE(Exists("C:\\data\\status.zg"));
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        for (const TraceEvent& e : m_trace.Events())
            EXPECT_NE(e.kind, TraceEvent::Write) << "no byte past the length is written";
    });
}

struct SourceChange {
    const char* label;
    // Changes the source at host while its copy runs.
    void (*change)(const std::string& host);
    const char* text;
};
void PrintTo(const SourceChange& c, std::ostream* os) {
    *os << c.label;
}

constexpr size_t kSourceSize = 256 * 1024;
// Far in the past, so that any write gives the source a new modification time.
const timespec kOldTimes[2] = {{1000000000, 0}, {1000000000, 0}};

void Rewrite(const std::string& host, const std::string& bytes, int nFlags) {
    int fd = open(host.c_str(), O_WRONLY | nFlags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
}

const SourceChange kChanges[] = {
    {"Truncated", [](const std::string& h) { ASSERT_EQ(truncate(h.c_str(), 1000), 0); },
     "文件在压缩过程中被修改,请重试!"},
    {"Extended", [](const std::string& h) { Rewrite(h, MakeBytes(5000, 7), O_APPEND); },
     "文件在压缩过程中被修改,请重试!"},
    {"RewrittenToTheSameLength",
     [](const std::string& h) { Rewrite(h, MakeBytes(kSourceSize, 8), 0); },
     "文件在压缩过程中被修改,请重试!"},
    // Another file of the same length and time takes the name: only which file it is differs.
    {"Replaced",
     [](const std::string& h) {
         std::string other = h + ".new";
         ASSERT_TRUE(orlemo::test::WriteHostFile(other, MakeBytes(kSourceSize, 9)));
         ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), kOldTimes, 0), 0);
         ASSERT_EQ(rename(other.c_str(), h.c_str()), 0);
     },
     "文件在压缩过程中被修改,请重试!"},
    {"GrownPastFourGiB",
     [](const std::string& h) { ASSERT_EQ(truncate(h.c_str(), (4LL << 30) + 1), 0); },
     "文件在压缩过程中被修改,请重试!"},
};

class ChangedSourceTest : public SourceTest, public ::testing::WithParamInterface<SourceChange> {};

TEST_P(ChangedSourceTest, FailsAndLeavesTheTargetAsItWas) {
    const SourceChange& c = GetParam();
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.bin", MakeBytes(kSourceSize));
    const std::string host = Host("C:\\data\\a.bin");
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), kOldTimes, 0), 0);
    WriteFile("C:\\data\\a.zg", kOld);
    std::atomic<bool> bChanged{false};
    m_trace.m_onEvent = [&](const TraceEvent& e) {
        if (e.kind == TraceEvent::Write && !bChanged.exchange(true))
            c.change(host);
    };
    RunInDialog([&] {
        Run("a.bin", IDC_COMPRESS, "C:\\data\\a.zg");
        EXPECT_TRUE(bChanged);
        EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{c.text});
        EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
        EXPECT_EQ(ReadFile("C:\\data\\a.zg"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
    m_trace.m_onEvent = nullptr;
}

// A source edited while the save dialog is open has not changed during the compress: the
// archive holds the bytes it has when the copy begins.
TEST_F(SourceTest, ASourceChangedWhileTheSaveDialogIsOpenIsCompressedAsItIsThen) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "before the dialog");
    const std::string host = Host("C:\\data\\a.txt");
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), kOldTimes, 0), 0);
    m_responder.m_fileAnswer = [&](const ui::Prompt&) {
        Rewrite(host, " and after", O_APPEND);
        ui::Answer answer;
        answer.result = IDOK;
        answer.path = "C:\\data\\a.zg";
        return answer;
    };
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        Command(IDC_COMPRESS);
        WaitForJobs();
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());
        EXPECT_EQ(Extract("C:\\data\\a.zg"), "before the dialog and after");
    });
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSourceTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orlemo::commands::test
