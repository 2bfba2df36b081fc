// The compress command's click: which path it takes, which name it offers, what it refuses.
#include "tests/support/CommandFixture.h"

#include "browser/PathGlobals.h"
#include "res/Resource.h"

namespace orlemo::commands::test {
namespace {

// Pairs of shown text and pattern split by bars, with a double bar at the end. The test compares
// the whole string, so a changed separator fails it too.
const char kSaveFilter[] = "(*.zg)|*.zg|All Files (*.*)|*.*||";
// Shared by the click cases and the test of overlong paths, and compared in full with the text of
// the box.
const char kQuestion[] = "本文件已经是压缩文件,要继续压缩吗?";

struct CompressClickCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* label;
    const char* folder;       // the folder shown
    const char* row;          // the file row selected
    int nAnswer;              // answer to the ".zg" question
    bool bQuestion;           // the question is asked
    const char* offeredName;  // nullptr: no save dialog, no worker
    const char* selectedPath; // g_szSelectedPath afterwards
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const CompressClickCase& c, std::ostream* os) {
    *os << c.label;
}

// The offered name is the file name without its last extension. After a yes to the question it is
// that base twice: "old.tar.zg" gives "old.tar", then "old.tarold.tar". "BACKUP.ZG" brings no
// question, because the extension is compared with its case. In a drive root the path gets no
// second backslash: "D:\" and "a.txt" give "D:\a.txt".
const CompressClickCase kCases[] = {
    {"InFolder", "C:\\data", "report.txt", IDYES, false, "report", "C:\\data\\report.txt"},
    {"InDriveRoot", "D:\\", "a.txt", IDYES, false, "a", "D:\\a.txt"},
    {"ArchiveAgainYes", "C:\\data", "backup.zg", IDYES, true, "backupbackup",
     "C:\\data\\backup.zg"},
    {"ArchiveAgainNo", "C:\\data", "backup.zg", IDNO, true, nullptr, "C:\\data\\backup.zg"},
    {"UpperCaseExtension", "C:\\data", "BACKUP.ZG", IDYES, false, "BACKUP", "C:\\data\\BACKUP.ZG"},
    {"LastExtensionCounts", "C:\\data", "old.tar.zg", IDYES, true, "old.tarold.tar",
     "C:\\data\\old.tar.zg"},
    {"NoExtension", "C:\\data", "notes", IDYES, false, "notes", "C:\\data\\notes"},
};

class OnCompressTest : public CommandTest,
                       public ::testing::WithParamInterface<CompressClickCase> {};

TEST_P(OnCompressTest, OffersTheNameAndKeepsThePath) {
    const CompressClickCase& c = GetParam();
    MakeFolder("C:\\data");
    for (const char* name : {"report.txt", "backup.zg", "BACKUP.ZG", "old.tar.zg", "notes"})
        WriteFile(std::string("C:\\data\\") + name, "x");
    WriteFile("D:\\a.txt", "x");
    // Has an effect only in the cases that ask the question; the IDYES of the others is never
    // used.
    m_responder.m_nQuestionAnswer = c.nAnswer;

    RunInDialog([&] {
        ShowFolder(c.folder);
        SelectRow(c.row);
        Command(IDC_COMPRESS);
        // The save dialog is opened by the worker, so the recorded prompts are complete only once
        // the jobs have ended.
        WaitForJobs();

        // Checked ahead of the early return below, so it covers the answer no as well: the path is
        // kept even when nothing gets compressed.
        EXPECT_EQ(LoadPathBuffer(g_szSelectedPath), CString(c.selectedPath));
        std::vector<ui::Prompt> boxes = m_responder.Prompts(ui::Prompt::MessageBox);
        if (c.bQuestion) {
            // A failed ASSERT leaves only the lambda, which is enough to keep boxes[0] from being
            // read when the list is empty.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, kQuestion);
            EXPECT_EQ(boxes[0].caption, "继续压缩");
            EXPECT_EQ(boxes[0].type, (UINT)(MB_ICONQUESTION | MB_YESNO));
            EXPECT_EQ(boxes[0].owner, m_pDlg->m_hWnd);
        } else {
            EXPECT_TRUE(boxes.empty());
        }

        std::vector<ui::Prompt> dialogs = m_responder.Prompts(ui::Prompt::FileDialog);
        // After a no there is neither a dialog nor an offered name to compare, so the remaining
        // checks are skipped.
        if (c.offeredName == nullptr) {
            EXPECT_TRUE(dialogs.empty());
            return;
        }
        EXPECT_EQ(LoadPathBuffer(g_szArchiveName), CString(c.offeredName));
        ASSERT_EQ(dialogs.size(), 1u);
        const ui::Prompt& save = dialogs[0];
        EXPECT_FALSE(save.openDialog);
        EXPECT_FALSE(save.onUiThread) << "the save dialog belongs to the worker";
        EXPECT_EQ(save.owner, m_pDlg->m_hWnd);
        EXPECT_EQ(save.title, "请输入将生成的压缩文件名");
        EXPECT_EQ(save.defaultName, c.offeredName);
        EXPECT_EQ(save.defaultExt, "zg");
        EXPECT_EQ(save.flags, (DWORD)(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        EXPECT_EQ(save.filter, kSaveFilter);
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, OnCompressTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

using OnCompressRefusalTest = CommandTest;

TEST_F(OnCompressRefusalTest, FolderAndParentRowsAreNotFiles) {
    MakeFolder("C:\\data");
    MakeFolder("C:\\data\\sub");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        // A marker that no row here could produce. Finding it unchanged at the end shows that a
        // refused click leaves the stored path alone.
        StorePathBuffer(g_szSelectedPath, "C:\\before");
        for (const char* row : {"sub", ".."}) {
            SelectRow(row);
            Command(IDC_COMPRESS);
        }
        WaitForJobs();
        EXPECT_EQ(m_responder.BoxTexts(),
                  (std::vector<std::string>{"请选择一个文件!", "请选择一个文件!"}));
        EXPECT_TRUE(m_responder.Prompts(ui::Prompt::FileDialog).empty());
        EXPECT_EQ(LoadPathBuffer(g_szSelectedPath), CString("C:\\before"));
    });
}

TEST_F(OnCompressRefusalTest, NoSelectedRowDoesNothing) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "x");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("");
        Command(IDC_COMPRESS);
        Command(IDC_DECOMPRESS);
        WaitForJobs();
        // Without a kind, Prompts covers message boxes and file dialogs alike, so both commands
        // must stay silent.
        EXPECT_TRUE(m_responder.Prompts().empty());
    });
}

TEST_F(OnCompressRefusalTest, PathsThatDoNotFitAreRefused) {
    // A folder of 200 bytes and a name of 100: 304 bytes with "C:\" and the backslash.
    std::string folder = "C:\\" + std::string(200, 'd');
    MakeFolder(folder);
    WriteFile(folder + "\\" + std::string(96, 'f') + ".txt", "x");
    // A base name of 130 bytes fits, but twice over it does not.
    std::string doubled = std::string(130, 'b') + ".zg";
    WriteFile("C:\\" + doubled, "x");
    RunInDialog([&] {
        ShowFolder(folder);
        SelectRow(std::string(96, 'f') + ".txt");
        Command(IDC_COMPRESS);
        Command(IDC_DECOMPRESS);
        ShowFolder("C:\\");
        SelectRow(doubled);
        Command(IDC_COMPRESS);
        WaitForJobs();
        // The boxes come in click order: compress and decompress each refuse the long path, then
        // the second file passes the path check, gets the question, and is refused when its
        // doubled base reaches 260 bytes.
        EXPECT_EQ(m_responder.BoxTexts(),
                  (std::vector<std::string>{"路径太长!", "路径太长!", kQuestion, "路径太长!"}));
        EXPECT_TRUE(m_responder.Prompts(ui::Prompt::FileDialog).empty());
    });
}

TEST_F(OnCompressRefusalTest, ButtonAndMenuCommandBothCompress) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "x");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        Command(IDC_COMPRESS);
        WaitForJobs();
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        Command(ID_MENU_COMPRESS, false);
        WaitForJobs();
        std::vector<ui::Prompt> dialogs = m_responder.Prompts(ui::Prompt::FileDialog);
        // The prompts of both clicks add up in one list, so the second entry belongs to the menu
        // command.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[1].title, "请输入将生成的压缩文件名");
    });
}

} // namespace
} // namespace orlemo::commands::test
