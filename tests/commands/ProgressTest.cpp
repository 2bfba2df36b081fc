// The progress bar during one command: one position per piece of 1,024 bytes and one more for
// the read that ends the copy, one write per non-empty piece, then 0 and hidden.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

namespace orlemo::commands::test {
namespace {

using E = TraceEvent;

// Compares the exact events of a compress and of a decompress with one table, so both commands
// must report alike for the same content size. Each case makes a source of that size, runs the
// command through the dialog, waits for the worker, then checks the trace, the bar's final state
// and the output bytes. The last test runs no command: it calls BeginJobProgress, StepJobProgress
// and EndJobProgress itself for two overlapping jobs, which allows sizes of several GiB without a
// file.
struct ProgressCase {
    const char* label;
    size_t nBytes;
    // The whole trace in order: a missing, extra or swapped event fails the case.
    std::vector<TraceEvent> events;
};
void PrintTo(const ProgressCase& c, std::ostream* os) {
    *os << c.label;
}

// A piece's position comes before its write. 2048 bytes are read as 1024, 1024 and 0, so position
// 2048 appears twice. 1500 bytes are read as 1024 and 476, and the short piece ends the copy
// without a repeat. For an empty source the first 0 is the read that ends the copy, the second the
// reset.
const ProgressCase kCases[] = {
    {"TwoFullPieces",
     2048,
     {{E::Show, 0, 0},
      {E::Range, 2048, 0},
      {E::Pos, 1024, 0},
      {E::Write, 1024, 0},
      {E::Pos, 2048, 0},
      {E::Write, 1024, 0},
      {E::Pos, 2048, 0},
      {E::Pos, 0, 0},
      {E::Hide, 0, 0}}},
    {"ShortLastPiece",
     1500,
     {{E::Show, 0, 0},
      {E::Range, 1500, 0},
      {E::Pos, 1024, 0},
      {E::Write, 1024, 0},
      {E::Pos, 1500, 0},
      {E::Write, 476, 0},
      {E::Pos, 0, 0},
      {E::Hide, 0, 0}}},
    {"Empty",
     0,
     {{E::Show, 0, 0}, {E::Range, 0, 0}, {E::Pos, 0, 0}, {E::Pos, 0, 0}, {E::Hide, 0, 0}}},
};

class ProgressTest : public CommandTest, public ::testing::WithParamInterface<ProgressCase> {
protected:
    // Asks the control itself, while the trace tells only what was sent to it. It needs the
    // dialog's window, so call it inside RunInDialog.
    void ExpectBarDone() {
        EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
        EXPECT_EQ(m_pDlg->m_progress.GetPos(), 0);
    }
};

TEST_P(ProgressTest, Compress) {
    const ProgressCase& c = GetParam();
    MakeFolder("C:\\data");
    std::string bytes = MakeBytes(c.nBytes);
    WriteFile("C:\\data\\src.bin", bytes);
    AnswerSaveWith("C:\\data\\src.zg");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("src.bin");
        Command(IDC_COMPRESS);
        WaitForJobs();
        EXPECT_EQ(m_trace.Events(), c.events);
        ExpectBarDone();
        EXPECT_EQ(Extract("C:\\data\\src.zg"), bytes);
    });
}

TEST_P(ProgressTest, Decompress) {
    const ProgressCase& c = GetParam();
    MakeFolder("C:\\data");
    std::string bytes = MakeBytes(c.nBytes);
    MakeArchive("C:\\data\\src.zg", "C:\\data\\src.bin", bytes);
    AnswerSaveWith("C:\\data\\out.bin");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("src.zg");
        Command(IDC_DECOMPRESS);
        WaitForJobs();
        // Range and positions count the entry's content, not the archive's length, which also
        // covers the stored name.
        EXPECT_EQ(m_trace.Events(), c.events);
        ExpectBarDone();
        EXPECT_EQ(ReadFile("C:\\data\\out.bin"), bytes);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The bar's owner and its scale, driven directly: the newest job owns the bar, the older one
// gets it back with its own range and position, and sizes of 2 GiB and more are halved until
// they fit a signed 32-bit value.
using ProgressOwnerTest = CommandTest;

TEST_F(ProgressOwnerTest, NewestJobOwnsTheBarAndLargeSizesAreScaled) {
    RunInDialog([&] {
        CProgressCtrl& bar = m_pDlg->m_progress;
        // 3221225472 is above the largest signed 32-bit value, 2147483647, so it is halved once to
        // 1610612736.
        const ULONGLONG kThreeGiB = 3ull << 30;
        CCommandJob older, newer;
        BeginJobProgress(&older, bar, kThreeGiB);
        StepJobProgress(&older, bar, kThreeGiB - 1024);
        // Start values that GetRange must overwrite, or the checks below fail.
        int nLower = -1, nUpper = -1;
        bar.GetRange(nLower, nUpper);
        EXPECT_EQ(nLower, 0);
        EXPECT_EQ(nUpper, (int)(kThreeGiB / 2));
        // The position is halved as often as the range: 3221224448 becomes 1610612224.
        EXPECT_EQ(bar.GetPos(), (int)((kThreeGiB - 1024) / 2));
        EXPECT_TRUE(bar.IsWindowVisible());

        // 4294967295 halves to 2147483647 with the remainder dropped, which just fits, so one
        // halving is enough.
        BeginJobProgress(&newer, bar, 0xFFFFFFFFull);
        StepJobProgress(&newer, bar, 0xFFFFFFFFull);
        StepJobProgress(&older, bar, kThreeGiB); // not the owner any more: nothing is sent
        EXPECT_EQ(bar.GetPos(), 0x7FFFFFFF);
        // The bar passes back to the older job without being reset or hidden. It shows 1610612736,
        // from the step made while the newer job owned it, so a step without ownership must still
        // be remembered.
        EndJobProgress(&newer, bar);
        EXPECT_EQ(bar.GetPos(), (int)(kThreeGiB / 2)) << "the older job's latest position";
        EXPECT_TRUE(bar.IsWindowVisible());
        EndJobProgress(&older, bar);
        EXPECT_FALSE(bar.IsWindowVisible());
        EXPECT_EQ(bar.GetPos(), 0);

        // The older job's step while it was not the owner has no entry here. The return of the bar
        // is a Range followed by a Pos, with no second Show, and only the end of the last job
        // sends 0 and Hide.
        EXPECT_EQ(m_trace.Events(), (std::vector<TraceEvent>{{E::Show, 0, 0},
                                                             {E::Range, kThreeGiB / 2, 0},
                                                             {E::Pos, (kThreeGiB - 1024) / 2, 0},
                                                             {E::Show, 0, 0},
                                                             {E::Range, 0x7FFFFFFF, 0},
                                                             {E::Pos, 0x7FFFFFFF, 0},
                                                             {E::Range, kThreeGiB / 2, 0},
                                                             {E::Pos, kThreeGiB / 2, 0},
                                                             {E::Pos, 0, 0},
                                                             {E::Hide, 0, 0}}));
    });
}

} // namespace
} // namespace orlemo::commands::test
