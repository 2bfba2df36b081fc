// Rows whose names hold DOS path syntax or bytes that are not UTF-8: "打开", a rename and "删除"
// through the dialog's handlers act on exactly the row's entry, and every other file of the
// fixture stays as it was: "victim" beside the rows, "dvictim" and the folder behind drive D:.
#include "tests/browser/fileops/FileOpsFixture.h"

#include "platform/core/Drives.h"
#include "platform/shell/Shell.h"
#include "tests/support/HostileNames.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace fileopstest {
namespace {

using orlemo::ui::Answer;
using orlemo::ui::Prompt;

class HostileNameTest : public FileOpsTest {
protected:
    void SetUp() override {
        FileOpsTest::SetUp();
        fs::create_directories(m_root + "/d/inner");
        orlemo::drives::SetMap({{'C', m_root + "/c"}, {'D', m_root + "/d"}});
        WriteFile("C:\\victim", "victim beside the rows");
        WriteFile("C:\\data\\victim", "victim in a folder");
        std::ofstream(m_root + "/d/dvictim") << "victim on D";
        std::ofstream(m_root + "/d/inner/kept") << "the folder behind D:";
        for (const orlemo::test::HostileName& h : orlemo::test::HostileNames())
            std::ofstream(m_root + "/c/" + h.name, std::ios::binary) << h.why;
        // Every question is answered Yes, every other box OK.
        m_responder.SetHandler([](const Prompt& p) {
            Answer answer;
            answer.result = (p.kind == Prompt::MessageBox && (p.type & MB_YESNO)) ? IDYES : IDOK;
            return answer;
        });
    }

    // Every entry under the temporary folder by its path below it, with its bytes ("/" for a
    // folder).
    std::map<std::string, std::string> Tree() const { return orlemo::test::ReadHostTree(m_root); }
};

TEST_F(HostileNameTest, EachRowIsOpenedRenamedAndDeletedAsTheEntryItShows) {
    RunInDialog([&] {
        ShowFolder("C:\\");
        for (const orlemo::test::HostileName& h : orlemo::test::HostileNames()) {
            SCOPED_TRACE(h.why);
            const std::string rel = "/c/" + h.name;
            // A name that starts with "." is hidden and has no row.
            if (h.name[0] == '.')
                continue;
            ASSERT_GE(RowOf(h.name), 0);
            const auto before = Tree();
            ASSERT_EQ(before.at(rel), h.why);

            // 打开: the desktop is asked to open exactly this entry's host path.
            size_t nOpens = m_responder.Prompts(Prompt::ShellExecute).size();
            Select({h.name});
            Command(IDC_OPEN);
            std::vector<Prompt> opens = m_responder.Prompts(Prompt::ShellExecute);
            ASSERT_EQ(opens.size(), nOpens + 1);
            EXPECT_EQ(opens.back().file, "C:\\" + h.name);
            std::vector<std::string> argv;
            ASSERT_TRUE(orlemo::shell::OpenCommand(opens.back().file.c_str(), argv));
            EXPECT_EQ(argv.back(), m_root + rel);

            // A rename moves exactly this entry.
            EXPECT_EQ(NotifyEndEdit(RowOf(h.name), "renamed"), 0);
            auto renamed = before;
            renamed.erase(rel);
            renamed["/c/renamed"] = h.why;
            EXPECT_EQ(Tree(), renamed);
            fs::rename(m_root + "/c/renamed", m_root + rel);
            ShowFolder("C:\\");

            // 删除 removes exactly this entry.
            Select({h.name});
            Command(IDC_DELETE);
            WaitForListing();
            auto deleted = before;
            deleted.erase(rel);
            EXPECT_EQ(Tree(), deleted);
            EXPECT_EQ(RowOf(h.name), -1);
        }
        // No operation reported a failure on the way (the listing's own icon lookups are the
        // listing tests' business).
        for (const std::string& text : BoxTexts()) {
            if (text != "111" && text != "222") {
                EXPECT_EQ(text.rfind("确定要删除", 0), 0u) << text;
            }
        }
    });
}

} // namespace
} // namespace fileopstest
