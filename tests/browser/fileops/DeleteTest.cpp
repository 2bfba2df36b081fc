// "删除": one question per selected row, in row order; what a No, a failing row, a folder, a
// link, the parent row and an entry that changed its kind since it was listed do.
#include "tests/browser/fileops/FileOpsFixture.h"

#include <filesystem>
#include <fstream>
#include <memory>

namespace fileopstest {
namespace {

using orlemo::ui::Answer;
using orlemo::ui::Prompt;

class DeleteTest : public FileOpsTest {
protected:
    void SetUp() override {
        FileOpsTest::SetUp();
        // Each file holds its own name, so a later ReadFile shows both that a file was kept and
        // that its content is untouched.
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            WriteFile(std::string("C:\\data\\") + name, name);
    }

    // Answers each question with the next of answers (IDYES when they run out), after running
    // beforeAnswer with the question's text; every other box with OK.
    void AnswerQuestions(std::vector<int> answers,
                         std::function<void(const std::string&)> beforeAnswer = nullptr) {
        // A std::function may be copied, and a lambda that isn't mutable can't change what it
        // captured by value. Through the shared pointer all copies of the handler use up one
        // common queue.
        auto pending = std::make_shared<std::vector<int>>(std::move(answers));
        m_responder.SetHandler([pending, beforeAnswer](const Prompt& p) {
            Answer answer;
            answer.result = IDOK;
            // Error reports and refusals end here with OK and take no answer from the queue.
            if (p.kind != Prompt::MessageBox || !(p.type & MB_YESNO))
                return answer;
            // This runs while the question is still open from the dialog's point of view, so a
            // test can change the disk between question and deletion.
            if (beforeAnswer)
                beforeAnswer(p.text);
            answer.result = IDYES;
            // With {IDYES, IDNO} the first question gets Yes, the second No, and a third would get
            // the Yes set above.
            if (!pending->empty()) {
                answer.result = pending->front();
                pending->erase(pending->begin());
            }
            return answer;
        });
    }
};

TEST_F(DeleteTest, AsksOnceForEachRowInRowOrderAndDeletesAll) {
    AnswerQuestions({IDYES, IDYES, IDYES});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // Selected in another order than the rows'.
        Select({"c.txt", "a.txt", "b.txt"});
        Command(IDC_DELETE);
        WaitForListing();

        std::vector<Prompt> boxes = m_responder.Prompts(Prompt::MessageBox);
        // Exactly three boxes also means that no error was reported and no entry was asked about
        // twice.
        ASSERT_EQ(boxes.size(), 3u);
        const char* expected[] = {"确定要删除a.txt吗?", "确定要删除b.txt吗?", "确定要删除c.txt吗?"};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(boxes[i].text, expected[i]);
            EXPECT_EQ(boxes[i].caption, "文件删除");
            // 否 is the default: Enter or Space on the question keeps the entry.
            EXPECT_EQ(boxes[i].type, (UINT)(MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2));
            EXPECT_EQ(boxes[i].owner, m_pDlg->m_hWnd);
        }
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_FALSE(Exists("C:\\data\\b.txt"));
        EXPECT_FALSE(Exists("C:\\data\\c.txt"));
        EXPECT_EQ(ReadFile("C:\\data\\d.txt"), "d.txt");
        // The listing restarted in the same folder.
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "d.txt"}));
        EXPECT_EQ(CurrentDirectory(), "C:\\data");
    });
}

TEST_F(DeleteTest, NoStopsAtOnceWithoutRestartingTheListing) {
    // A third question would be answered with Yes and cost c.txt, so the survival of c.txt below
    // shows that the No ended the whole run.
    AnswerQuestions({IDYES, IDNO});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"a.txt", "b.txt", "c.txt"});
        Command(IDC_DELETE);
        // Had a listing been started, it would be finished after this wait, so the stale row below
        // means that none was.
        WaitForListing();

        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"确定要删除a.txt吗?", "确定要删除b.txt吗?"}));
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "b.txt");
        EXPECT_EQ(ReadFile("C:\\data\\c.txt"), "c.txt");
        // The list was not listed again: it still shows the deleted row.
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "a.txt", "b.txt", "c.txt", "d.txt"}));
    });
}

TEST_F(DeleteTest, AFailingRowIsReportedOnceAndTheOthersAreDeleted) {
    // b.txt disappears while its question is open, so its deletion fails.
    AnswerQuestions({}, [this](const std::string& text) {
        // The file goes away after the dialog has asked about it and before it gets its Yes, so
        // the row is valid when asked and gone when deleted.
        if (text == "确定要删除b.txt吗?")
            std::filesystem::remove(Host("C:\\data\\b.txt"));
    });
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"a.txt", "b.txt", "c.txt"});
        // Sent as the menu sends it, so this test also covers the second way to the delete
        // command.
        Command(ID_MENU_DELETE, false);
        WaitForListing();

        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"确定要删除a.txt吗?", "确定要删除b.txt吗?",
                                            "删除文件出错,请检查!", "确定要删除c.txt吗?"}));
        std::vector<Prompt> boxes = m_responder.Prompts(Prompt::MessageBox);
        // The low four bits of a box's type hold its set of buttons, so the mask leaves out any
        // icon or default-button flag.
        EXPECT_EQ(boxes[2].type & 0xF, (UINT)MB_OK);
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_FALSE(Exists("C:\\data\\c.txt"));
        // The listing restarts although one row failed; b.txt is missing because the test removed
        // it.
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "d.txt"}));
    });
}

TEST_F(DeleteTest, AFolderGoesWithEverythingInIt) {
    MakeFolder("C:\\data\\tree\\sub\\deeper");
    WriteFile("C:\\data\\tree\\one.txt");
    WriteFile("C:\\data\\tree\\sub\\deeper\\two.txt");
    AnswerQuestions({IDYES});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"tree"});
        Command(IDC_DELETE);
        WaitForListing();
        // One question covers the whole tree; the entries inside it aren't asked about.
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"确定要删除tree吗?"}));
        EXPECT_FALSE(Exists("C:\\data\\tree"));
        EXPECT_EQ(RowOf("tree"), -1);
        // a.txt was row 2 behind ".." and "tree", and moves up to row 1 once the folder is gone.
        EXPECT_EQ(RowOf("a.txt"), 1);
    });
}

TEST_F(DeleteTest, ALinkToAFolderOutsideGoesButNotWhatItPointsTo) {
    std::filesystem::create_directories(Outside() + "/kept/inner");
    { std::ofstream(Outside() + "/kept/inner/precious.txt") << "precious"; }
    // The link stands for a folder with content. A deletion that followed it would empty the
    // target outside the drive.
    std::filesystem::create_directory_symlink(Outside() + "/kept", Host("C:\\data\\link"));
    AnswerQuestions({IDYES});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"link"});
        Command(IDC_DELETE);
        WaitForListing();
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"确定要删除link吗?"}));
        // Exists looks at the link itself, so a link left behind would be noticed even if its
        // target were gone.
        EXPECT_FALSE(Exists("C:\\data\\link"));
        EXPECT_EQ(RowOf("link"), -1);
    });
    EXPECT_TRUE(std::filesystem::exists(Outside() + "/kept/inner/precious.txt"));
}

// The entry behind a row changes while its question is open. Delete acts on the kind it asked
// about: another kind is left as it is, the user is told, and the folder is listed again; the
// same kind is deleted as before.
struct SwapCase {
    const char* name;
    bool bListedAsFolder; // 0x (the first row) is a folder when listed, otherwise a file
    const char* becomes;  // "folder" (holding precious.txt), "file", "link-folder" (to a folder
                          // outside holding precious.txt)
    bool bDeleted;
};
void PrintTo(const SwapCase& c, std::ostream* os) {
    *os << c.name;
}

const SwapCase kSwaps[] = {
    {"FileBecameAFolder", false, "folder", false},
    {"FolderBecameAFile", true, "file", false},
    {"FileBecameALinkToAFolder", false, "link-folder", false},
    {"FileBecameAnotherFile", false, "file", true},
    {"FolderBecameAnotherFolder", true, "folder", true},
};

class DeleteSwapTest : public DeleteTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(DeleteSwapTest, DeletesOnlyTheKindItAskedAbout) {
    const SwapCase& c = GetParam();
    if (c.bListedAsFolder)
        MakeFolder("C:\\data\\0x");
    else
        WriteFile("C:\\data\\0x", "listed");
    std::filesystem::create_directories(Outside() + "/kept");
    { std::ofstream(Outside() + "/kept/precious.txt") << "precious"; }
    const std::string becomes = c.becomes;
    AnswerQuestions({IDYES, IDYES}, [&](const std::string& text) {
        if (text != "确定要删除0x吗?")
            return;
        std::filesystem::remove_all(Host("C:\\data\\0x"));
        if (becomes == "folder")
            WriteFile("C:\\data\\0x\\precious.txt", "precious");
        else if (becomes == "file")
            WriteFile("C:\\data\\0x", "swapped in");
        else
            std::filesystem::create_directory_symlink(Outside() + "/kept", Host("C:\\data\\0x"));
    });
    RunInDialog([&] {
        ShowFolder("C:\\data");
        ASSERT_EQ(m_pDlg->m_listFiles.GetItemData(RowOf("0x")), c.bListedAsFolder ? 1u : 0u);
        // The row after it is still asked about and deleted.
        Select({"0x", "a.txt"});
        Command(IDC_DELETE);
        WaitForListing();

        std::vector<std::string> expected = {"确定要删除0x吗?"};
        if (!c.bDeleted)
            expected.push_back("列表中的项目已被更改,未删除: 0x");
        expected.push_back("确定要删除a.txt吗?");
        EXPECT_EQ(BoxTexts(), expected);
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_EQ(Exists("C:\\data\\0x"), !c.bDeleted);
        if (!c.bDeleted && becomes == "folder") {
            EXPECT_EQ(ReadFile("C:\\data\\0x\\precious.txt"), "precious");
        }
        if (!c.bDeleted && becomes == "file") {
            EXPECT_EQ(ReadFile("C:\\data\\0x"), "swapped in");
        }
        // Listed again: the row shows the entry's kind as it is now.
        ASSERT_EQ(RowOf("0x") >= 0, !c.bDeleted);
        if (!c.bDeleted) {
            EXPECT_EQ(m_pDlg->m_listFiles.GetItemData(RowOf("0x")), c.bListedAsFolder ? 0u : 1u);
        }
        EXPECT_EQ(RowOf("a.txt"), -1);
    });
    EXPECT_EQ(orlemo::test::ReadHostFile(Outside() + "/kept/precious.txt"), "precious");
}

INSTANTIATE_TEST_SUITE_P(Swaps, DeleteSwapTest, ::testing::ValuesIn(kSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

// A changed entry is listed again even when a later row's question is answered with No.
TEST_F(DeleteTest, AChangedEntryIsListedAgainAlsoAfterANo) {
    WriteFile("C:\\data\\0x", "listed");
    AnswerQuestions({IDYES, IDNO}, [&](const std::string& text) {
        if (text != "确定要删除0x吗?")
            return;
        std::filesystem::remove(Host("C:\\data\\0x"));
        WriteFile("C:\\data\\0x\\precious.txt", "precious");
    });
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"0x", "b.txt"});
        Command(IDC_DELETE);
        WaitForListing();
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"确定要删除0x吗?", "列表中的项目已被更改,未删除: 0x",
                                            "确定要删除b.txt吗?"}));
        EXPECT_EQ(ReadFile("C:\\data\\0x\\precious.txt"), "precious");
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "b.txt");
        EXPECT_TRUE(WaitUntil([&] {
            return RowOf("0x") >= 0 && m_pDlg->m_listFiles.GetItemData(RowOf("0x")) == 1u;
        }));
    });
}

TEST_F(DeleteTest, TheParentRowIsRefusedAndTheOthersGoOn) {
    // One answer is enough: the refusal of ".." is no Yes/No question and leaves the queue alone.
    AnswerQuestions({IDYES});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"..", "a.txt"});
        Command(IDC_DELETE);
        WaitForListing();
        // No question about "..": it is refused, and the next row is asked about.
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"不能删除上级目录!", "确定要删除a.txt吗?"}));
        // Deleting ".." would have meant the parent of C:\data, and with it this folder.
        EXPECT_TRUE(Exists("C:\\data"));
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "b.txt");
        EXPECT_EQ(Names(), (std::vector<std::string>{"..", "b.txt", "c.txt", "d.txt"}));
    });
}

TEST_F(DeleteTest, ANameOfTheLongestLengthIsDeleted) {
    // 255 bytes, the longest host name: its full path is longer than 259 bytes.
    std::string longName(251, 'n');
    // 251 + 4 = 255 bytes. "C:\data\" adds 8, which makes a full path of 263 bytes, a length at
    // which opening is refused but deletion has to work.
    longName += ".txt";
    WriteFile("C:\\data\\" + longName);
    AnswerQuestions({IDYES, IDYES});
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({"a.txt", longName});
        Command(IDC_DELETE);
        WaitForListing();
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"确定要删除a.txt吗?",
                                                        "确定要删除" + longName + "吗?"}));
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_FALSE(Exists("C:\\data\\" + longName));
        EXPECT_EQ(RowOf(longName), -1);
        EXPECT_EQ(ReadFile("C:\\data\\b.txt"), "b.txt");
    });
}

TEST_F(DeleteTest, NoSelectedRowAsksNothing) {
    RunInDialog([&] {
        ShowFolder("C:\\data");
        Select({});
        Command(IDC_DELETE);
        Command(ID_MENU_DELETE, false);
        WaitForListing();
        EXPECT_EQ(m_responder.Count(), 0u);
        // The parent row and the four files from SetUp.
        EXPECT_EQ(Names().size(), 5u);
    });
}

} // namespace
} // namespace fileopstest
