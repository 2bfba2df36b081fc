// The decompress command's click and the save dialog its worker builds from the stored name.
#include "tests/support/CommandFixture.h"

#include "browser/PathGlobals.h"
#include "res/Resource.h"

namespace orlemo::commands::test {
namespace {

using OnDecompressRefusalTest = CommandTest;

// Drives the decompress command through the dialog and checks what the user is shown. Rows that
// cannot be decompressed must give a message and no save dialog; the table-driven test archives
// content under a chosen stored name and checks the name and filter the save dialog then offers.
// The tests build their files first, show the folder, select a row and send the command.
// WaitForJobs must come before the save dialog is checked, because a worker raises it and not the
// UI thread.
TEST_F(OnDecompressRefusalTest, FolderRowsAndOtherExtensionsAreRefused) {
    MakeFolder("C:\\data");
    MakeFolder("C:\\data\\sub");
    MakeArchive("C:\\data\\archive.ZG", "C:\\data\\a.txt", "x");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        for (const char* row : {"sub", "..", "archive.ZG"}) {
            SelectRow(row);
            Command(IDC_DECOMPRESS);
        }
        WaitForJobs();
        // One box per row, in the order of the loop. The archive itself is refused because the
        // extension is compared with its case: .ZG is not .zg.
        EXPECT_EQ(m_responder.BoxTexts(),
                  (std::vector<std::string>{"请选择一个文件!", "请选择一个文件!",
                                            "请选择*.zg格式的压缩文件!"}));
        EXPECT_TRUE(m_responder.Prompts(ui::Prompt::FileDialog).empty());
        // The refusal leaves the last row's full path in the shared buffer.
        EXPECT_EQ(LoadPathBuffer(g_szSelectedPath), CString("C:\\data\\archive.ZG"));
    });
}

struct OfferCase {
    const char* label;
    // The name written into the archive's entry, which need not resemble the archive's own file
    // name.
    std::string storedName;
    std::string offeredName;
    std::string filter;
};
void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.label;
}

// The last component is split at its last dot: old.tar.gz offers old.tar with the filter *.gz.
// Without a dot the whole component is offered and the pattern is a bare *.
const OfferCase kOffers[] = {
    {"FullPath", "C:\\data\\report.txt", "report", "(*.txt)|*.txt|All Files (*.*)|*.*||"},
    {"NoExtension", "C:\\data\\notes", "notes", "(*)|*|All Files (*.*)|*.*||"},
    {"TwoDots", "old.tar.gz", "old.tar", "(*.gz)|*.gz|All Files (*.*)|*.*||"},
    // A name longer than the 100 bytes of the first read is read whole.
    {"LongFolder", "C:\\" + std::string(150, 'd') + "\\report.txt", "report",
     "(*.txt)|*.txt|All Files (*.*)|*.*||"},
    {"LongBaseName", "C:\\data\\" + std::string(120, 'n') + ".log", std::string(120, 'n'),
     "(*.log)|*.log|All Files (*.*)|*.*||"},
    {"CjkName", "C:\\资料\\报告书.文本", "报告书", "(*.文本)|*.文本|All Files (*.*)|*.*||"},
    // Separators in the stored name never choose a folder: only the last component counts.
    {"ClimbingName", "..\\..\\etc/passwd", "passwd", "(*)|*|All Files (*.*)|*.*||"},
};

class OnDecompressOfferTest : public CommandTest,
                              public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OnDecompressOfferTest, OffersBaseNameAndExtensionFilter) {
    const OfferCase& c = GetParam();
    MakeFolder("C:\\data");
    MakeArchive("C:\\data\\x.zg", c.storedName, "content");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("x.zg");
        Command(IDC_DECOMPRESS);
        WaitForJobs();
        EXPECT_EQ(LoadPathBuffer(g_szSelectedPath), CString("C:\\data\\x.zg"));
        std::vector<ui::Prompt> dialogs = m_responder.Prompts(ui::Prompt::FileDialog);
        // An assertion that ends the callback, since dialogs[0] below needs an element.
        ASSERT_EQ(dialogs.size(), 1u);
        const ui::Prompt& save = dialogs[0];
        EXPECT_FALSE(save.openDialog);
        // The worker raises the dialog, yet the main window must own it.
        EXPECT_FALSE(save.onUiThread);
        EXPECT_EQ(save.owner, m_pDlg->m_hWnd);
        EXPECT_EQ(save.title, "请输入将生成的解压文件名");
        EXPECT_EQ(save.defaultName, c.offeredName);
        EXPECT_EQ(save.defaultExt, "");
        EXPECT_EQ(save.flags, (DWORD)(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        EXPECT_EQ(save.filter, c.filter);
        EXPECT_TRUE(m_responder.BoxTexts().empty());
    });
}

INSTANTIATE_TEST_SUITE_P(StoredNames, OnDecompressOfferTest, ::testing::ValuesIn(kOffers),
                         [](const auto& info) { return std::string(info.param.label); });

// The menu's command must reach the same save dialog as the button's. Only the count is checked
// here, as the offered name does not depend on the way in.
TEST_F(OnDecompressRefusalTest, MenuCommandDecompressesToo) {
    MakeFolder("C:\\data");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "x");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("x.zg");
        Command(ID_MENU_DECOMPRESS, false);
        WaitForJobs();
        EXPECT_EQ(m_responder.Prompts(ui::Prompt::FileDialog).size(), 1u);
    });
}

} // namespace
} // namespace orlemo::commands::test
