// Compress, then decompress, through both commands: the same bytes come back, the entry keeps
// the source's full path, and the list shows each new file once its command has ended.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

namespace orlemo::commands::test {
namespace {

// Runs a compress and then a decompress of its result in one dialog session, so the archive is
// made by the command and not by the fixture. The second half depends on the first: the archive
// must exist and have a row before it can be selected. Source, archive and restored file have
// different names, so the final comparison cannot read the source by mistake.
struct RoundTripCase {
    const char* label;
    std::string name; // the file in C:\data
    size_t nBytes;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.label;
}

// The sizes cover no piece at all, less than one piece, whole pieces only, and a short last piece:
// 5000 is four times 1024 plus 904.
const RoundTripCase kCases[] = {
    {"Empty", "empty.txt", 0},         {"Small", "small.txt", 100},
    {"OneMiB", "one.bin", 1 << 20},    {"HundredMiB", "hundred.bin", 100u << 20},
    {"CjkName", "年度报告.txt", 5000},
};

class RoundTripTest : public CommandTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, BytesComeBackUnderTheConfirmedName) {
    const RoundTripCase& c = GetParam();
    // Cuts at the last dot, so one.bin gives the base one, from which the archive and restored
    // names are built.
    std::string base = c.name.substr(0, c.name.rfind('.'));
    std::string source = "C:\\data\\" + c.name;
    std::string archive = "C:\\data\\" + base + ".zg";
    std::string restored = "C:\\data\\" + base + "-restored.txt";
    MakeFolder("C:\\data");
    std::string bytes = MakeBytes(c.nBytes, 7);
    WriteFile(source, bytes);

    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow(c.name);
        AnswerSaveWith(archive);
        Command(IDC_COMPRESS);
        WaitForJobs();
        ASSERT_TRUE(Exists(archive));
        EXPECT_EQ(StoredName(archive), source);
        EXPECT_TRUE(HasRow(base + ".zg")) << "the list shows the new archive";

        SelectRow(base + ".zg");
        AnswerSaveWith(restored);
        Command(IDC_DECOMPRESS);
        WaitForJobs();
        std::vector<ui::Prompt> dialogs = m_responder.Prompts(ui::Prompt::FileDialog);
        // The responder keeps the dialogs of both commands: index 0 is the compress, index 1 the
        // decompress.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].defaultName, base);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, up to
        // 100 MiB each.
        EXPECT_TRUE(ReadFile(restored) == bytes) << "the restored bytes differ";
        EXPECT_TRUE(HasRow(base + "-restored.txt")) << "the list shows the restored file";
        EXPECT_TRUE(m_responder.BoxTexts().empty());
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTripTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace orlemo::commands::test
