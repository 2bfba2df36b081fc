// The program ended from outside mid-job, as a desktop's logout (SIGTERM), a closed terminal
// (SIGHUP), Ctrl+C (SIGINT) or kill -9 ends it: the folder holds afterwards exactly what it held
// before (the archive and the old target, byte for byte), whatever state the job was in.
#include "archive/ZipWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Row {
    const char* name;
    int nSignal;
    const char* mode; // orlemo-jobhost's MODE
    bool bHidden;     // hidden temporary names instead of unnamed files
    // How the program ends: its exit status, or (nExitStatus -1) killed by nSignal.
    int nExitStatus;
};

// Deterministic bytes that deflate a little, so that extraction has many pieces to write.
std::string Entry() {
    std::string bytes(4 << 20, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = (char)((i % 7 == 0) ? 'a' + (x >> 28) : (x >> 16));
    }
    return bytes;
}

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.name;
}

class SignalTest : public ::testing::TestWithParam<Row> {};

// Starts the job host, waits for its "copying", sends the signal, and waits for its end.
// Returns the wait status; the time from the signal to the end goes to *pMs.
int RunAndSignal(const std::string& root, const Row& r, long long* pMs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {ORLEMO_JOBHOST, root, "C:\\data\\a.zg", "C:\\data\\out.bin",
                                     r.mode};
    if (r.bHidden)
        args.push_back("hidden");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int err = posix_spawn(&pid, ORLEMO_JOBHOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        return -1;
    }
    // "copying" arrives once the job has its output open and has written to it.
    std::string seen;
    char buf[256];
    pollfd pfd = {out[0], POLLIN, 0};
    while (seen.find("copying\n") == std::string::npos && poll(&pfd, 1, 120000) > 0) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, size_t(n));
    }
    EXPECT_NE(seen.find("copying\n"), std::string::npos) << seen;
    auto sent = std::chrono::steady_clock::now();
    kill(pid, r.nSignal);
    int status = 0;
    // A generous bound, not a measure: a program that never ends fails here.
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(50000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        ADD_FAILURE() << "the program did not end";
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    *pMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sent)
               .count();
    close(out[0]);
    return status;
}

TEST_P(SignalTest, TheFolderHoldsWhatItHeldBefore) {
    const Row& r = GetParam();
    orlemo::test::TempDrives drives("signal");
    ASSERT_TRUE(drives.IsValid());
    drives.Map({{'C', "c"}});
    ASSERT_EQ(mkdir(drives.Host("c/data").c_str(), 0755), 0);
    {
        CZipWriter writer("C:\\data\\a.zg", false);
        ZipFileInfo info;
        writer.BeginEntry("C:\\data\\out.bin", &info, 1);
        std::string entry = Entry();
        writer.WriteEntryData(entry.data(), DWORD(entry.size()));
        writer.CloseArchive();
    }
    ASSERT_TRUE(orlemo::test::WriteHostFile(drives.Host("c/data/out.bin"), "the old file"));
    auto before = orlemo::test::ReadHostTree(drives.Host("c"));

    long long llMs = 0;
    int status = RunAndSignal(drives.Host("c"), r, &llMs);
    std::printf("%s: ended %lld ms after the signal\n", r.name, llMs);
    if (r.nExitStatus < 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.nSignal) << status;
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), r.nExitStatus);
    }
    auto after = orlemo::test::ReadHostTree(drives.Host("c"));
    EXPECT_TRUE(after == before) << "entries before: " << before.size()
                                 << ", after: " << after.size();
}

// The program's own end (exit 0) when its UI thread runs; the signal's deadline (128 + the
// signal) when it does not; kill -9 cannot be caught, and an unnamed output needs nothing.
INSTANTIATE_TEST_SUITE_P(
    Ends, SignalTest,
    ::testing::Values(Row{"SigtermWhileCopying", SIGTERM, "run", false, 0},
                      Row{"SighupWhileCopying", SIGHUP, "run", false, 0},
                      Row{"SigintWhileCopying", SIGINT, "run", false, 0},
                      Row{"SigtermWhileCopyingToAHiddenName", SIGTERM, "run", true, 0},
                      Row{"SigtermWithTheWorkerStuck", SIGTERM, "stuck", true, 0},
                      Row{"SigtermWithTheWindowHung", SIGTERM, "ui-stuck", true, 128 + SIGTERM},
                      Row{"KillWhileCopying", SIGKILL, "run", false, -1},
                      Row{"KillWithTheWorkerStuck", SIGKILL, "stuck", false, -1}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

} // namespace
