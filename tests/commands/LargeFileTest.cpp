// Sources of 4 GiB and more through the real commands: each is compressed in the dialog, the
// archive passes the peers (unzip -t, 7z t, bsdtar -xOf | cmp, Python's zipfile), and the
// decompress command gives the source back byte for byte, the bar counting all the way.
// These tests write and read several GiB: CTest label "large".
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace orlemo::commands::test {
namespace {

constexpr unsigned long long kGiB = 1ull << 30;
constexpr int kJobWaitMs = 1800 * 1000; // several GiB on two busy cores

// What the bar is told, kept small: the range, the last position, and whether a position ever
// went back (a count that wrapped would).
class BarWatcher : public ui::MessageWatcher {
public:
    void Follow(HWND hProgress) { m_hProgress.store(hProgress); }
    void OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (hWnd != m_hProgress.load())
            return;
        if (message == PBM_SETRANGE32) {
            m_llRange = (long long)lParam;
            m_llLast = 0;
        } else if (message == PBM_SETPOS) {
            // 0 is the bar's reset when the job ends; any other step back is a count that wrapped.
            const long long llPos = (long long)wParam;
            if (llPos < m_llLast.load() && llPos != 0)
                m_bBackwards = true;
            m_llLast = llPos;
            if (llPos > m_llMax.load())
                m_llMax = llPos;
        }
    }
    void Reset() {
        m_llRange = 0;
        m_llLast = 0;
        m_llMax = 0;
        m_bBackwards = false;
    }
    std::atomic<HWND> m_hProgress{nullptr};
    std::atomic<long long> m_llRange{0}, m_llLast{0}, m_llMax{0};
    std::atomic<bool> m_bBackwards{false};
};

enum Kind { kZeros, kIncompressible };

struct LargeCase {
    const char* label;
    unsigned long long ullSize;
    Kind kind;
    bool bPeers; // the peers read this archive too
};
void PrintTo(const LargeCase& c, std::ostream* os) {
    *os << c.label;
}

// A sparse file of zeros, or xorshift bytes that no deflate can shrink.
bool MakeSource(const std::string& host, const LargeCase& c) {
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool bOk = true;
    if (c.kind == kZeros) {
        bOk = ftruncate(fd, (off_t)c.ullSize) == 0;
    } else {
        std::vector<unsigned long long> buf(1 << 20); // 8 MiB
        unsigned long long x = 0x9E3779B97F4A7C15ull;
        for (unsigned long long left = c.ullSize; left > 0 && bOk;) {
            for (auto& w : buf) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                w = x;
            }
            size_t n = (size_t)std::min<unsigned long long>(left, buf.size() * 8);
            bOk = write(fd, buf.data(), n) == (ssize_t)n;
            left -= n;
        }
    }
    return close(fd) == 0 && bOk;
}

// The bytes a case writes at most: the source (none for the sparse zeros), the archive (about the
// source's size when it does not compress) and the output, with a GiB to spare for the other
// tests that run beside.
unsigned long long BytesNeeded(const LargeCase& c) {
    const unsigned long long ullArchive = c.kind == kZeros ? c.ullSize / 256 : c.ullSize;
    const unsigned long long ullSource = c.kind == kZeros ? 0 : c.ullSize;
    return ullSource + ullArchive + c.ullSize + kGiB;
}

// The bytes free to this user on the file system holding host, or 0 when they cannot be read.
unsigned long long BytesFree(const std::string& host) {
    struct statvfs vfs;
    if (statvfs(host.c_str(), &vfs) != 0)
        return 0;
    return (unsigned long long)vfs.f_bavail * vfs.f_frsize;
}

// Prints how long each step took since the last, for the record of what these tests cost (no
// test asserts a duration).
class StepClock {
public:
    void Step(const char* pszStep) {
        const auto now = std::chrono::steady_clock::now();
        std::printf("[large] %-12s %6.1f s\n", pszStep,
                    std::chrono::duration<double>(now - m_last).count());
        std::fflush(stdout);
        m_last = now;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// Runs a shell command line; true when it exits with 0.
bool Sh(const std::string& line) {
    const std::string command = "bash -o pipefail -c '" + line + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool Have(const char* tool) {
    return Sh(std::string("command -v ") + tool);
}

// Runs the shell lines at the same time (each peer reads the whole archive on one core) from a
// script in the folder dir; returns whether each exited with 0.
std::vector<bool> ShAll(const std::vector<std::string>& lines, const std::string& dir) {
    std::string script = "set -o pipefail\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        script += "{ ( " + lines[i] + " ) >/dev/null 2>&1; echo $? > \"" + dir + "/status." +
                  std::to_string(i) + "\"; } &\n";
    }
    script += "wait\n";
    const std::string path = dir + "/peers.sh";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return std::vector<bool>(lines.size(), false);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    std::vector<bool> ok;
    if (std::system(("bash \"" + path + "\"").c_str()) != 0)
        return std::vector<bool>(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
        FILE* st = std::fopen((dir + "/status." + std::to_string(i)).c_str(), "r");
        int nStatus = -1;
        if (st != nullptr) {
            if (std::fscanf(st, "%d", &nStatus) != 1)
                nStatus = -1;
            std::fclose(st);
        }
        ok.push_back(nStatus == 0);
    }
    return ok;
}

const char kPythonCheck[] = "import sys, zipfile, zlib\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "(i,) = z.infolist()\n"
                            "assert i.file_size == int(sys.argv[2]), i.file_size\n"
                            "n = 0\n"
                            "with z.open(i) as f:\n"
                            "    while b := f.read(1 << 24):\n"
                            "        n += len(b)\n"
                            "assert n == i.file_size\n";

class LargeFileTest : public CommandTest, public ::testing::WithParamInterface<LargeCase> {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The fixture's trace keeps every piece; millions of them are not wanted here.
        SetCommandTrace(nullptr);
        ui::SetMessageWatcher(&m_bar);
    }

    void RunCommand(const std::string& row, UINT nID, const std::string& target) {
        ShowFolder("C:\\data");
        SelectRow(row);
        AnswerSaveWith(target);
        m_bar.Follow(m_pDlg->m_progress.m_hWnd);
        m_bar.Reset();
        Command(nID);
        EXPECT_TRUE(WaitUntil([] { return GetJobCount() == 0; }, kJobWaitMs));
        WaitForListing();
    }

    // The bar ran from 0 to its full range without going back, for ullSize bytes.
    void ExpectFullBar(unsigned long long ullSize) {
        unsigned nShift = 0;
        while ((ullSize >> nShift) > 0x7FFFFFFF)
            ++nShift;
        EXPECT_EQ(m_bar.m_llRange.load(), (long long)(ullSize >> nShift));
        EXPECT_EQ(m_bar.m_llMax.load(), (long long)(ullSize >> nShift));
        EXPECT_FALSE(m_bar.m_bBackwards.load());
    }

    // The peers read the archive at once, each its own way: unzip's and 7-Zip's tests, bsdtar's
    // extraction compared with the source, Python's zipfile read to the end (its CRC-32 check).
    void CheckWithPeers(const std::string& zg, const std::string& src, unsigned long long ullSize) {
        WriteFile("C:\\check.py", kPythonCheck);
        struct Peer {
            const char* tool;
            std::string line;
        };
        const Peer peers[] = {
            {"unzip", "unzip -tqq \"" + zg + "\""},
            {"7z", "7z t \"" + zg + "\""},
            {"bsdtar", "bsdtar -xOf \"" + zg + "\" | cmp - \"" + src + "\""},
            {"python3",
             "python3 \"" + Host("C:\\check.py") + "\" \"" + zg + "\" " + std::to_string(ullSize)},
        };
        std::vector<std::string> lines;
        std::vector<const char*> tools;
        for (const Peer& peer : peers) {
            if (!Have(peer.tool))
                continue;
            tools.push_back(peer.tool);
            lines.push_back(peer.line);
        }
        const std::vector<bool> ok = ShAll(lines, Host("C:\\"));
        for (size_t i = 0; i < tools.size(); ++i)
            EXPECT_TRUE(ok[i]) << tools[i] << " refused the archive";
    }

    BarWatcher m_bar;
};

TEST_P(LargeFileTest, CompressedPassesThePeersAndComesBack) {
    const LargeCase& c = GetParam();
    MakeFolder("C:\\data");
    const std::string src = Host("C:\\data\\src.bin");
    const std::string zg = Host("C:\\data\\src.zg");
    const std::string out = Host("C:\\data\\out.bin");
    // A machine without the room cannot run the case; a full disk in the middle of it would only
    // say so later, as a failure of the commands.
    const unsigned long long ullFree = BytesFree(Host("C:\\data"));
    if (ullFree < BytesNeeded(c)) {
        GTEST_SKIP() << c.label << " needs " << BytesNeeded(c) / kGiB
                     << " GiB free, the file system has " << ullFree / kGiB << " GiB";
    }
    StepClock clock;
    ASSERT_TRUE(MakeSource(src, c)) << "no room for " << c.label;
    clock.Step("source");

    RunInDialog([&] {
        RunCommand("src.bin", IDC_COMPRESS, "C:\\data\\src.zg");
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());
        ExpectFullBar(c.ullSize);
    });
    clock.Step("compress");
    ASSERT_TRUE(Exists("C:\\data\\src.zg"));
    if (c.kind == kIncompressible) {
        EXPECT_GT(std::filesystem::file_size(zg), c.ullSize) << "stored blocks: it grew";
    }

    if (c.bPeers) {
        CheckWithPeers(zg, src, c.ullSize);
        clock.Step("peers");
    }

    RunInDialog([&] {
        RunCommand("src.zg", IDC_DECOMPRESS, "C:\\data\\out.bin");
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());
        ExpectFullBar(c.ullSize);
    });
    clock.Step("decompress");
    ASSERT_TRUE(Exists("C:\\data\\out.bin"));
    EXPECT_EQ(std::filesystem::file_size(out), c.ullSize);
    EXPECT_TRUE(Sh("cmp \"" + src + "\" \"" + out + "\"")) << "the bytes came back";
    clock.Step("cmp");
}

// About the format's limit: 4 GiB - 1, the first size that a 32-bit field cannot tell from
// "see the ZIP64 field", then 4 GiB, the one after, and well beyond; and one source that does
// not compress, so that the archive passes 4 GiB although the source does not. The peers read
// the two archives whose layouts differ (the first size in the ZIP64 field; both sizes there,
// the compressed one past 4 GiB); the others go through both commands and cmp, which keeps the
// label within its few minutes on two cores.
const LargeCase kCases[] = {
    {"Zeros4GiBLess1", 4 * kGiB - 1, kZeros, true},
    {"Zeros4GiB", 4 * kGiB, kZeros, false},
    {"Zeros4GiBPlus1", 4 * kGiB + 1, kZeros, false},
    {"Zeros6GiB", 6 * kGiB, kZeros, false},
    {"Incompressible4GiBLess1", 4 * kGiB - 1, kIncompressible, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, LargeFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orlemo::commands::test
