// The program started with a path, as a file manager starts it ("orlemo FILE", "orlemo
// FOLDER"): the application object's InitInstance with the real main window, offscreen, the
// command line set as UiRuntime sets it. A file opens its folder with its row selected, an
// archive also brings up the decompress save dialog, a folder opens itself; a path the drives
// cannot show gives the usual start and says why.
#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "archive/ZipWriter.h"
#include "tests/app/DialogRunner.h"
#include "tests/support/UiTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace orlemo;
using namespace orlemo::apptest;

namespace {

std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}

// C: and D: in one temporary folder, with a folder beside them that no drive holds:
//   c/  zroot.txt  -dash.txt  zlink.txt -> ../out/secret.txt
//       docs/  a.txt  zz.txt  zarch.zg (one entry "inside.txt")  upper.ZG
//       dir.zg/  a.txt
//       odd/  "z\xff\xfe.txt"  "zz  "
//       syntax/  "z?*|.txt"      colon/  "z:b.txt"  a:b/  zz.txt
//       long/AAA.../BBB.../CCC.../zz.txt    (a folder whose DOS path exceeds 259 bytes)
//   d/  deep/  zz.txt
//   out/  secret.txt  link-to-docs -> ../c/docs
class StartTree {
public:
    StartTree() {
        m_drives.Map({{'C', "c"}, {'D', "d"}});
        for (const char* folder :
             {"c/docs", "c/dir.zg", "c/odd", "c/syntax", "c/colon", "c/colon/a:b", "d/deep", "out"})
            MakeFolder(folder);
        m_long = "c/long/" + Repeat('A', 100) + "/" + Repeat('B', 100) + "/" + Repeat('C', 60);
        MakeFolder("c/long");
        MakeFolder(m_long.substr(0, m_long.size() - 61 - 101));
        MakeFolder(m_long.substr(0, m_long.size() - 61));
        MakeFolder(m_long);
        for (const std::string& file :
             {std::string("c/zroot.txt"), std::string("c/-dash.txt"), std::string("c/docs/a.txt"),
              std::string("c/docs/zz.txt"), std::string("c/docs/upper.ZG"),
              std::string("c/dir.zg/a.txt"), std::string("c/syntax/z?*|.txt"),
              std::string("c/colon/z:b.txt"), std::string("c/odd/z\xff\xfe.txt"),
              std::string("c/odd/zz  "), std::string("c/colon/a:b/zz.txt"), m_long + "/zz.txt",
              std::string("d/deep/zz.txt"), std::string("out/secret.txt")})
            EXPECT_TRUE(test::WriteHostFile(Host(file), "text")) << file;
        EXPECT_EQ(symlink("../out/secret.txt", Host("c/zlink.txt").c_str()), 0);
        EXPECT_EQ(symlink("../c/docs", Host("out/link-to-docs").c_str()), 0);
        CZipWriter writer("C:\\docs\\zarch.zg", false);
        ZipFileInfo info;
        writer.BeginEntry("inside.txt", &info, 9);
        writer.WriteEntryData("restored", 8);
        writer.CloseArchive();
    }

    std::string Host(const std::string& rel) const { return m_drives.Host(rel); }
    const std::string& Root() const { return m_drives.Root(); }
    const std::string& LongFolder() const { return m_long; }

private:
    void MakeFolder(const std::string& rel) const {
        EXPECT_EQ(mkdir(Host(rel).c_str(), 0755), 0) << rel;
    }

    test::TempDrives m_drives{"start"};
    std::string m_long;
};

// What the window shows.
struct Shown {
    std::string selector;              // the selector's text
    std::vector<std::string> selected; // the selected rows' names
    std::string firstRow;              // row 0's name
    bool operator==(const Shown& o) const {
        return selector == o.selector && selected == o.selected && firstRow == o.firstRow;
    }
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    os << "selector \"" << s.selector << "\", selected {";
    for (const std::string& name : s.selected)
        os << " \"" << name << "\"";
    return os << " }, row 0 \"" << s.firstRow << "\"";
}

CMainDlg* ShownMainDialog() {
    auto* pDlg = dynamic_cast<CMainDlg*>(AfxGetMainWnd());
    return pDlg != nullptr && pDlg->m_hWnd != nullptr && pDlg->IsWindowVisible() ? pDlg : nullptr;
}

Shown ShownBy(CMainDlg& dlg) {
    Shown shown;
    shown.selector = WindowText(dlg.m_comboDrive.m_hWnd);
    for (int i = dlg.m_listFiles.GetNextItem(-1, LVNI_SELECTED); i >= 0;
         i = dlg.m_listFiles.GetNextItem(i, LVNI_SELECTED))
        shown.selected.push_back(std::string(dlg.m_listFiles.GetItemText(i, 0)));
    if (dlg.m_listFiles.GetItemCount() > 0)
        shown.firstRow = dlg.m_listFiles.GetItemText(0, 0);
    return shown;
}

// Runs the program's start-up with args as its command line until the window shows what
// settled() accepts (at most five seconds), lets it run a little longer, so that a late change
// shows, then closes it. Returns what the window showed last.
Shown RunStart(const std::vector<std::string>& args,
               const std::function<bool(CMainDlg&, const Shown&)>& settled) {
    ui::SetCommandLine(args);
    Shown last;
    bool bSettled = false;
    QTimer::singleShot(0, [&] {
        bSettled = test::WaitFor([&] {
            CMainDlg* pDlg = ShownMainDialog();
            // A wait on the UI thread would run sent calls, a job's restart of the listing
            // among them, which deletes the thread being looked at.
            if (pDlg == nullptr || pDlg->m_pListThread == nullptr ||
                !IsSignalled(pDlg->m_pListThread->m_hThread))
                return false;
            last = ShownBy(*pDlg);
            return settled(*pDlg, last);
        });
        test::WaitFor([] { return false; }, 150);
        if (CMainDlg* pDlg = ShownMainDialog())
            last = ShownBy(*pDlg);
        if (CWnd* pMain = AfxGetMainWnd())
            pMain->PostMessage(WM_COMMAND, IDCANCEL, 0);
    });
    CMainApp app;
    EXPECT_FALSE(app.InitInstance());
    ui::SetCommandLine({});
    EXPECT_TRUE(bSettled) << "the window never settled; it showed " << last;
    return last;
}

struct StartCase {
    const char* name;
    std::vector<std::string> args; // "@" at the start of an argument stands for the folder
    const char* cwd;               // the process's working folder below the folder, or nullptr
    const char* selector;          // the folder the window opens
    const char* row;               // the row selected; nullptr: the listing's own, row 0
    const char* box;               // the message shown ("@" as in args), or nullptr for none
    bool bSaveDialog;              // the decompress save dialog is offered
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

std::string WithRoot(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text)
        out += c == '@' ? root : std::string(1, c);
    return out;
}

const std::string kLongArg =
    "@/c/long/" + Repeat('A', 100) + "/" + Repeat('B', 100) + "/" + Repeat('C', 60) + "/zz.txt";

const StartCase kStartCases[] = {
    {"a file opens its folder with its row",
     {"@/c/docs/zz.txt"},
     nullptr,
     "C:\\docs",
     "zz.txt",
     nullptr,
     false},
    {"a file on another drive", {"@/d/deep/zz.txt"}, nullptr, "D:\\deep", "zz.txt", nullptr, false},
    {"a file at a drive root", {"@/c/zroot.txt"}, nullptr, "C:\\", "zroot.txt", nullptr, false},
    {"a folder opens it", {"@/c/docs"}, nullptr, "C:\\docs", nullptr, nullptr, false},
    {"a folder with a trailing slash", {"@/c/docs/"}, nullptr, "C:\\docs", nullptr, nullptr, false},
    {"a drive's own folder opens its root", {"@/d"}, nullptr, "D:\\", nullptr, nullptr, false},
    {"a folder named like an archive opens it",
     {"@/c/dir.zg"},
     nullptr,
     "C:\\dir.zg",
     nullptr,
     nullptr,
     false},
    {"a path through a linked folder outside the drives",
     {"@/out/link-to-docs/zz.txt"},
     nullptr,
     "C:\\docs",
     "zz.txt",
     nullptr,
     false},
    {"a link to a file outside selects the link",
     {"@/c/zlink.txt"},
     nullptr,
     "C:\\",
     "zlink.txt",
     nullptr,
     false},
    {"dot components resolve",
     {"@/c/odd/../docs/./zz.txt"},
     nullptr,
     "C:\\docs",
     "zz.txt",
     nullptr,
     false},
    {"a name holding DOS wildcards",
     {"@/c/syntax/z?*|.txt"},
     nullptr,
     "C:\\syntax",
     "z?*|.txt",
     nullptr,
     false},
    {"a name holding a colon",
     {"@/c/colon/z:b.txt"},
     nullptr,
     "C:\\colon",
     "z:b.txt",
     nullptr,
     false},
    {"a name that is not UTF-8",
     {"@/c/odd/z\xff\xfe.txt"},
     nullptr,
     "C:\\odd",
     "z\xff\xfe.txt",
     nullptr,
     false},
    {"a name ending in spaces", {"@/c/odd/zz  "}, nullptr, "C:\\odd", "zz  ", nullptr, false},
    {"a folder holding a colon",
     {"@/c/colon/a:b/zz.txt"},
     nullptr,
     "C:\\colon\\a:b",
     "zz.txt",
     nullptr,
     false},
    {"relative to the working folder", {"docs/zz.txt"}, "c", "C:\\docs", "zz.txt", nullptr, false},
    {"a name like an option after --",
     {"--", "-dash.txt"},
     "c",
     "C:\\",
     "-dash.txt",
     nullptr,
     false},
    {"options before the path are passed over",
     {"-x", "@/c/docs/zz.txt", "@/d/deep/zz.txt"},
     nullptr,
     "C:\\docs",
     "zz.txt",
     nullptr,
     false},
    {"an archive offers its save dialog",
     {"@/c/docs/zarch.zg"},
     nullptr,
     "C:\\docs",
     nullptr,
     nullptr,
     true},
    {"an upper-case extension is no archive",
     {"@/c/docs/upper.ZG"},
     nullptr,
     "C:\\docs",
     "upper.ZG",
     nullptr,
     false},
    {"outside every drive",
     {"@/out/secret.txt"},
     nullptr,
     "C:\\",
     nullptr,
     "路径不在任何驱动器中: @/out/secret.txt",
     false},
    {"a file that is not there",
     {"@/c/docs/none.txt"},
     nullptr,
     "C:\\",
     nullptr,
     "找不到文件: @/c/docs/none.txt",
     false},
    {"a folder that is not there",
     {"@/c/none/zz.txt"},
     nullptr,
     "C:\\",
     nullptr,
     "找不到文件: @/c/none/zz.txt",
     false},
    {"a folder too long for a path", {kLongArg}, nullptr, "C:\\", nullptr, "路径太长!", false},
};

class StartPathTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPathTest, WindowOpensWhereThePathLeads) {
    const StartCase& c = GetParam();
    StartTree tree;
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(WithRoot(arg, tree.Root()));
    char szOldCwd[4096];
    ASSERT_NE(getcwd(szOldCwd, sizeof(szOldCwd)), nullptr);
    if (c.cwd != nullptr) {
        ASSERT_EQ(chdir(tree.Host(c.cwd).c_str()), 0);
    }
    test::RecordingResponder recorder;

    Shown shown = RunStart(args, [&](CMainDlg&, const Shown& now) {
        if (now.selector != c.selector || now.selected.empty())
            return false;
        if (c.row != nullptr && now.selected != std::vector<std::string>{c.row})
            return false;
        if (c.bSaveDialog && recorder.Prompts(ui::Prompt::FileDialog).empty())
            return false;
        return c.box == nullptr || !recorder.BoxTexts().empty();
    });
    EXPECT_EQ(chdir(szOldCwd), 0);

    EXPECT_EQ(shown.selector, c.selector);
    if (c.row != nullptr) {
        EXPECT_EQ(shown.selected, std::vector<std::string>{c.row}) << shown;
    } else if (!c.bSaveDialog) {
        EXPECT_EQ(shown.selected, std::vector<std::string>{shown.firstRow}) << shown;
    }
    std::vector<std::string> boxes = recorder.BoxTexts();
    if (c.box != nullptr) {
        EXPECT_EQ(boxes, std::vector<std::string>{WithRoot(c.box, tree.Root())});
    } else {
        EXPECT_TRUE(boxes.empty()) << boxes.size() << " boxes, the first: " << boxes.front();
    }
    EXPECT_EQ(recorder.Prompts(ui::Prompt::FileDialog).size(), c.bSaveDialog ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, StartPathTest, ::testing::ValuesIn(kStartCases), test::RowName());

// The archive's save dialog is the decompress command's own: it opens in the archive's folder
// with the entry's name, and the file chosen there is written.
TEST(StartArchiveTest, SaveDialogDecompressesTheArchive) {
    StartTree tree;
    test::RecordingResponder recorder;
    recorder.QueueAnswer(IDOK, "C:\\docs\\restored.txt");
    std::string out = tree.Host("c/docs/restored.txt");
    RunStart({tree.Host("c/docs/zarch.zg")}, [&](CMainDlg&, const Shown& now) {
        return now.selector == "C:\\docs" && test::ReadHostFile(out) == "restored";
    });
    std::vector<ui::Prompt> dialogs = recorder.Prompts(ui::Prompt::FileDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(dialogs[0].openDialog);
    EXPECT_EQ(dialogs[0].title, "请输入将生成的解压文件名");
    EXPECT_EQ(dialogs[0].defaultName, "inside");
    EXPECT_EQ(dialogs[0].initialDir, "C:\\docs");
    EXPECT_EQ(test::ReadHostFile(out), "restored");
    EXPECT_TRUE(recorder.BoxTexts().empty());
}

// How the command line becomes the file to open.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    const char* file; // nullptr: no file (FileNew)
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

const ParseCase kParseCases[] = {
    {"nothing", {}, nullptr},
    {"one path", {"/home/u/a.zg"}, "/home/u/a.zg"},
    {"the first of two paths", {"a.txt", "b.txt"}, "a.txt"},
    {"options only", {"-x", "--long"}, nullptr},
    {"an option, then a path", {"-x", "a.txt"}, "a.txt"},
    {"a dash alone is a name", {"-"}, "-"},
    {"after -- a dash starts a name", {"--", "-a.txt"}, "-a.txt"},
    {"a second -- is a name", {"--", "--"}, "--"},
    {"an empty argument names nothing", {"", "a.txt"}, "a.txt"},
    {"bytes as given", {"/tmp/z\xff\n.zg"}, "/tmp/z\xff\n.zg"},
};

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, FirstNameIsTheFileToOpen) {
    const ParseCase& c = GetParam();
    ui::SetCommandLine(c.args);
    CMainApp app;
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    ui::SetCommandLine({});
    if (c.file == nullptr) {
        EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileNew);
        EXPECT_TRUE(info.m_strFileName.IsEmpty());
    } else {
        EXPECT_EQ(info.m_nShellCommand, CCommandLineInfo::FileOpen);
        EXPECT_EQ(std::string(info.m_strFileName), c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ParseCommandLineTest, ::testing::ValuesIn(kParseCases),
                         test::RowName());

} // namespace
