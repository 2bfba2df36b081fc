// The progress bar during one command: one position per piece of 1,024 bytes and one more for
// the read that ends the copy, one write per non-empty piece, then 0 and hidden.
#include "tests/commands/CommandFixture.h"

#include "res/Resource.h"

namespace orlemo::commands::test {
namespace {

using E = TraceEvent;

struct ProgressCase {
  const char* label;
  size_t nBytes;
  std::vector<TraceEvent> events;
};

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
  void ExpectBarDone()
  {
    EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
    EXPECT_EQ(m_pDlg->m_progress.GetPos(), 0);
  }
};

TEST_P(ProgressTest, Compress)
{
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

TEST_P(ProgressTest, Decompress)
{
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
    EXPECT_EQ(m_trace.Events(), c.events);
    ExpectBarDone();
    EXPECT_EQ(ReadFile("C:\\data\\out.bin"), bytes);
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orlemo::commands::test
