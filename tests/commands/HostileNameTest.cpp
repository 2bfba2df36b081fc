// Rows whose names hold DOS path syntax or bytes that are not UTF-8: compress and decompress
// through the dialog's handlers read exactly the row's entry, and every other file of the
// fixture stays as it was: "victim" beside the rows, "dvictim" and the folder behind drive D:.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"
#include "tests/support/HostileNames.h"
#include "tests/support/TestSupport.h"

namespace orlemo::commands::test {
namespace {

class HostileNameTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        MakeFolder("C:\\data");
        MakeFolder("D:\\inner");
        WriteFile("C:\\victim", "victim beside the rows");
        WriteFile("C:\\victim.zg", "an archive victim");
        WriteFile("C:\\data\\victim", "victim in a folder");
        WriteFile("D:\\dvictim", "victim on D");
        WriteFile("D:\\inner\\kept", "the folder behind D:");
    }

    std::map<std::string, std::string> Tree() const { return orlemo::test::ReadHostTree(m_root); }

    // Runs nCommand on the row name, its save dialog answered with target.
    void Run(const std::string& name, UINT nCommand, const std::string& target) {
        ShowFolder("C:\\");
        SelectRow(name);
        AnswerSaveWith(target);
        Command(nCommand);
        WaitForJobs();
    }
};

TEST_F(HostileNameTest, EachRowIsCompressedAndDecompressedAsTheEntryItShows) {
    std::vector<orlemo::test::HostileName> names;
    for (const orlemo::test::HostileName& h : orlemo::test::HostileNames()) {
        // A name that starts with "." is hidden and has no row; the archive's name needs room
        // for ".zg".
        if (h.name[0] != '.' && h.name.size() + 3 <= 255)
            names.push_back(h);
    }
    for (const orlemo::test::HostileName& h : names) {
        WriteFile("C:\\" + h.name, std::string("source: ") + h.why);
        MakeArchive("C:\\" + h.name + ".zg", "C:\\stored.txt", std::string("entry: ") + h.why);
    }
    RunInDialog([&] {
        for (const orlemo::test::HostileName& h : names) {
            SCOPED_TRACE(h.why);
            const auto before = Tree();

            Run(h.name, IDC_COMPRESS, "C:\\data\\out.zg");
            EXPECT_EQ(Extract("C:\\data\\out.zg"), std::string("source: ") + h.why);
            auto compressed = before;
            compressed["/c/data/out.zg"] = ReadFile("C:\\data\\out.zg");
            EXPECT_EQ(Tree(), compressed);

            Run(h.name + ".zg", IDC_DECOMPRESS, "C:\\data\\out.txt");
            EXPECT_EQ(ReadFile("C:\\data\\out.txt"), std::string("entry: ") + h.why);
            auto decompressed = compressed;
            decompressed["/c/data/out.txt"] = ReadFile("C:\\data\\out.txt");
            EXPECT_EQ(Tree(), decompressed);

            ASSERT_EQ(unlink(Host("C:\\data\\out.zg").c_str()), 0);
            ASSERT_EQ(unlink(Host("C:\\data\\out.txt").c_str()), 0);
        }
        EXPECT_TRUE(m_responder.BoxTexts().empty())
            << ::testing::PrintToString(m_responder.BoxTexts());
    });
}

} // namespace
} // namespace orlemo::commands::test
