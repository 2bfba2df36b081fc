// SHGetFileInfo and the system image list, SHFileOperation's deletion, and ShellExecute, each
// over drives mapped to a fresh temporary folder.
#include "platform/core/Drives.h"
#include "platform/shell/Shell.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/Seam.h"
#include "platform/ui/controls/ImageListData.h"
#include "tests/support/ThreadLimit.h"
#include "tests/support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Calls the shell functions with drive-letter names and checks the outcome through host paths in
// the temporary folder behind C:. The base fixture makes that folder and the current directory
// C:\, and derived fixtures add sample files or a replacement xdg-open, so they run the base SetUp
// first. Existence is tested with lstat, which sees a symbolic link itself: a dangling link still
// exists, and a link counts as deleted only when it is gone. The file kept outside C: shows
// whether a deletion followed a link.
bool Exists(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0;
}

void WriteFile(const std::string& host, const std::string& text = "x") {
    orlemo::test::WriteHostFile(host, text);
}

std::string ReadFile(const std::string& host) {
    return orlemo::test::ReadHostFile(host);
}

// C: is a fresh folder, D: a drive whose folder is missing (not ready); "outside" is a folder
// beside C: that no drive maps.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.IsValid());
        root = temp.Root();
        c = root + "/c";
        outside = root + "/outside";
        ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        WriteFile(outside + "/keep.txt", "keep");
        // The folder named for D: is never created, which is what makes that drive not ready.
        temp.Map({{'C', "c"}, {'D', "missing"}}, false);
        ASSERT_TRUE(SetCurrentDirectory("C:\\"));
    }

    // Makes one level only, so parents come first: "tree" before "tree/sub". A failed assertion
    // leaves just this helper, not the calling test.
    void MakeFolder(const std::string& rel) { ASSERT_EQ(mkdir((c + "/" + rel).c_str(), 0755), 0); }

    orlemo::test::TempDrives temp{"shell"};
    std::string root, c, outside;
};

class SHGetFileInfoTest : public ShellTest {
protected:
    void SetUp() override {
        // Must come first: it fills in root and c, from which the paths below are built.
        ShellTest::SetUp();
        MakeFolder("sub");
        WriteFile(c + "/sub/inner.txt");
        WriteFile(c + "/a.txt");
        WriteFile(c + "/B.TXT");
        WriteFile(c + "/noext");
        WriteFile(c + "/.profile");
        ASSERT_EQ(symlink(outside.c_str(), (c + "/linkdir").c_str()), 0);
        // Nothing creates "gone", so this link has no target, while linkdir leads to a real
        // folder.
        ASSERT_EQ(symlink((root + "/gone").c_str(), (c + "/dangling").c_str()), 0);
    }

    // The icon index SHGetFileInfo gives, or -1 when it fails.
    static int IconOf(const char* path, UINT flags = 0) {
        SHFILEINFO info{};
        // A marker other than -1, so a call that succeeds without filling in the index is not
        // mistaken for one that failed.
        info.iIcon = -7;
        const DWORD_PTR r = SHGetFileInfo(path, 0, &info, sizeof info,
                                          SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_SMALLICON | flags);
        if (r == 0)
            return -1;
        EXPECT_NE(info.hIcon, nullptr);
        // With SHGFI_ICON the caller owns the icon handle and has to destroy it.
        DestroyIcon(info.hIcon);
        return info.iIcon;
    }
};

TEST_F(SHGetFileInfoTest, SystemImageListHandleComesWithTheFixedIndexes) {
    SHFILEINFO info{};
    const DWORD_PTR h =
        SHGetFileInfo("C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
    ASSERT_NE(h, 0u);
    auto himl = reinterpret_cast<HIMAGELIST>(h);
    EXPECT_GE(ImageList_GetImageCount(himl), 4);
    EXPECT_EQ(info.iIcon, SYSIMAGE_DRIVE);
    // The same list every time, also for large icons.
    EXPECT_EQ(SHGetFileInfo("sub", 0, &info, sizeof info, SHGFI_SYSICONINDEX), h);
    EXPECT_EQ(info.iIcon, SYSIMAGE_FOLDER);
    // A holder that forgets to detach cannot destroy it.
    {
        CImageList holder;
        // There is no Detach, so the destructor of holder tries to destroy the shared list at the
        // end of this scope. The checks below need the list to outlive that and the explicit
        // ImageList_Destroy.
        holder.Attach(himl);
    }
    EXPECT_FALSE(ImageList_Destroy(himl));
    EXPECT_GE(ImageList_GetImageCount(himl), 4);
    EXPECT_FALSE(himl->Icon(SYSIMAGE_OPENFOLDER).isNull());
}

TEST_F(SHGetFileInfoTest, IconIndexesByKind) {
    // Most names end in a backslash, which does not make them folders: the kind comes from what is
    // on disk, so "noext\" is a file. A link to a folder counts as a folder and a dangling one as
    // a file. The index for inner.txt is asked for at run time, through a.txt, because it depends
    // on the extension and is not one of the fixed ones.
    struct {
        const char* path;
        UINT flags;
        int expected; // -1: the call fails
    } const cases[] = {
        {"C:\\", 0, SYSIMAGE_DRIVE},
        {"C:\\", SHGFI_OPENICON, SYSIMAGE_DRIVE},
        {"C:", 0, SYSIMAGE_DRIVE},
        {"D:\\", 0, SYSIMAGE_DRIVE}, // mapped but not ready: still a drive
        {"Q:\\", 0, -1},             // not mapped
        {"sub\\", 0, SYSIMAGE_FOLDER},
        {"sub\\", SHGFI_OPENICON, SYSIMAGE_OPENFOLDER},
        {"C:\\sub", 0, SYSIMAGE_FOLDER},
        {"linkdir\\", 0, SYSIMAGE_FOLDER},
        {"noext\\", 0, SYSIMAGE_FILE},
        {".profile\\", 0, SYSIMAGE_FILE},
        {"dangling\\", 0, SYSIMAGE_FILE},
        {"sub\\inner.txt\\", 0, IconOf("a.txt")},
        {"missing.txt\\", 0, -1}, // a name that no longer exists
        {"missing.txt\\", SHGFI_OPENICON, -1},
        {"a.txt\\x", 0, -1},
        {"", 0, -1},
    };
    // Inside the loop c is the table row and hides the fixture's folder path of the same name.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.flags ? " open" : ""));
        EXPECT_EQ(IconOf(c.path, c.flags), c.expected);
    }
    // One extension, one lookup and one index, whatever the case of the name.
    const int txt = IconOf("a.txt\\");
    // Without this check, three failed lookups would compare equal at -1 and the next two lines
    // would pass.
    EXPECT_GE(txt, 0);
    EXPECT_EQ(IconOf("B.TXT\\"), txt);
    EXPECT_EQ(IconOf("B.TXT\\", SHGFI_OPENICON), txt);
}

TEST_F(SHGetFileInfoTest, RelativeNamesResolveAgainstTheCurrentDirectory) {
    // inner.txt lies in sub, so it is not found from C:\. After the directory change it is found
    // and a.txt no longer is.
    EXPECT_EQ(IconOf("inner.txt\\"), -1);
    ASSERT_TRUE(SetCurrentDirectory("C:\\sub"));
    EXPECT_GE(IconOf("inner.txt\\"), 0);
    EXPECT_EQ(IconOf("a.txt\\"), -1);
    EXPECT_EQ(IconOf("..\\"), SYSIMAGE_DRIVE); // the parent of C:\sub is the root
    SHFILEINFO info{};
    ASSERT_NE(SHGetFileInfo("inner.txt\\", 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
    // The trailing backslash given in the path is not part of the display name.
    EXPECT_STREQ(info.szDisplayName, "inner.txt");
}

TEST_F(SHGetFileInfoTest, FileAttributesNameTheKindWithoutTheDisk) {
    SHFILEINFO info{};
    // No "nowhere" exists in the fixture; SHGFI_USEFILEATTRIBUTES makes the attribute argument
    // decide, so the call succeeds with the folder index.
    ASSERT_NE(SHGetFileInfo("nowhere\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                            SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES),
              0u);
    EXPECT_EQ(info.iIcon, SYSIMAGE_FOLDER);
    // A record too small for the fields is refused.
    EXPECT_EQ(SHGetFileInfo("C:\\", 0, &info, 8, SHGFI_SYSICONINDEX), 0u);
}

// Deletes the names (a NUL after each, one more at the end) as the browser does.
int Delete(const std::vector<std::string>& names, UINT func = FO_DELETE) {
    std::string from;
    for (const std::string& n : names) {
        from += n;
        from += '\0';
    }
    // The list ends at an empty name: {"a", "b"} becomes a, NUL, b, NUL, NUL. The std::string
    // keeps embedded NULs, and pFrom points into it, so it has to live until the call returns.
    from += '\0';
    SHFILEOPSTRUCT op{};
    op.wFunc = func;
    op.fFlags = FOF_NOCONFIRMATION;
    op.pFrom = from.c_str();
    return SHFileOperation(&op);
}

TEST_F(ShellTest, DeletesAFolderWithAllItHoldsButNothingItsLinksPointTo) {
    MakeFolder("tree");
    MakeFolder("tree/sub");
    MakeFolder("tree/sub/deep");
    WriteFile(c + "/tree/a.txt");
    WriteFile(c + "/tree/sub/deep/c.txt");
    WriteFile(c + "/tree/.hidden");
    // One link leads to a folder and the next to a file, both outside the tree. A recursive delete
    // that followed the first would remove keep.txt.
    ASSERT_EQ(symlink(outside.c_str(), (c + "/tree/sub/to_outside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (c + "/tree/keep_link").c_str()), 0);
    EXPECT_EQ(Delete({"tree"}), 0);
    EXPECT_FALSE(Exists(c + "/tree"));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
}

TEST_F(ShellTest, ALinkToAFolderIsRemovedItselfAndItsTargetSurvives) {
    for (const char* name : {"link", "link\\", "C:\\link"}) {
        SCOPED_TRACE(name);
        // Made anew in each round, since the round before deleted it. The spelling with a trailing
        // backslash matters because on the host "link/" resolves to the target folder rather than
        // the link.
        ASSERT_EQ(symlink(outside.c_str(), (c + "/link").c_str()), 0);
        EXPECT_EQ(Delete({name}), 0);
        EXPECT_FALSE(Exists(c + "/link"));
        EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
    }
}

TEST_F(ShellTest, DeletesWhatItCanAndReportsAnyFailure) {
    WriteFile(c + "/one.txt");
    WriteFile(c + "/three.txt");
    // The missing name stands in the middle, so the loss of three.txt proves that the deletion
    // went on after the failure.
    EXPECT_NE(Delete({"one.txt", "missing.txt", "three.txt"}), 0);
    EXPECT_FALSE(Exists(c + "/one.txt"));
    EXPECT_FALSE(Exists(c + "/three.txt"));
    // For a single missing name the result is the host's errno value.
    EXPECT_EQ(Delete({"missing.txt"}), ENOENT);
    EXPECT_NE(Delete({"one.txt\\x"}), 0);
}

TEST_F(ShellTest, NeverDeletesTheShownFolderOrTheOneAboveIt) {
    MakeFolder("data");
    MakeFolder("data/inner");
    WriteFile(c + "/data/inner/stays.txt");
    ASSERT_TRUE(SetCurrentDirectory("C:\\data\\inner"));
    // From C:\data\inner these names lead to C:\data or to the current folder itself. The last
    // one, "inner\..\.", goes down and up again and ends where it began, although no second inner
    // exists.
    for (const char* name : {"..", "..\\", ".", "C:\\data\\inner\\..", "inner\\..\\."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Delete({name}), EINVAL);
        // Deleting either folder would take this file with it, so one check covers both.
        EXPECT_TRUE(Exists(c + "/data/inner/stays.txt"));
    }
}

TEST_F(ShellTest, NeverDeletesADriveRoot) {
    WriteFile(c + "/stays.txt");
    for (const char* name : {"C:\\", "C:", "..", "C:\\.."}) {
        SCOPED_TRACE(name);
        EXPECT_NE(Delete({name}), 0);
        EXPECT_TRUE(Exists(c + "/stays.txt"));
    }
    WriteFile(c + "/x.txt");
    // An operation other than deletion is refused with EINVAL, and the source file stays.
    EXPECT_EQ(Delete({"x.txt"}, FO_COPY), EINVAL);
    EXPECT_TRUE(Exists(c + "/x.txt"));
}

// DeleteListedEntry removes an entry only as the kind its row was listed as. Each row makes
// "x" in C: as the entry is now, and deletes it as a folder row or a file row.
struct ListedKindCase {
    const char* name;
    const char* now; // "file", "folder" (holding precious.txt), "link-folder", "link-file",
                     // "dangling"
    BOOL bListedAsFolder;
    int result; // 0: x is gone; DELETE_KIND_CHANGED: x is as it was
};
void PrintTo(const ListedKindCase& c, std::ostream* os) {
    *os << c.name;
}

const ListedKindCase kListedKinds[] = {
    {"FileRowNowAFolder", "folder", FALSE, DELETE_KIND_CHANGED},
    {"FolderRowNowAFile", "file", TRUE, DELETE_KIND_CHANGED},
    {"FileRowNowALinkToAFolder", "link-folder", FALSE, DELETE_KIND_CHANGED},
    {"FolderRowNowALinkToAFile", "link-file", TRUE, DELETE_KIND_CHANGED},
    {"FolderRowNowADanglingLink", "dangling", TRUE, DELETE_KIND_CHANGED},
    {"FileRowStillAFile", "file", FALSE, 0},
    {"FolderRowStillAFolder", "folder", TRUE, 0},
    {"FolderRowALinkToAFolder", "link-folder", TRUE, 0},
    {"FileRowALinkToAFile", "link-file", FALSE, 0},
    {"FileRowADanglingLink", "dangling", FALSE, 0},
};

class ListedKindTest : public ShellTest, public ::testing::WithParamInterface<ListedKindCase> {};

TEST_P(ListedKindTest, DeletesOnlyTheKindItWasListedAs) {
    const ListedKindCase& k = GetParam();
    const std::string x = c + "/x";
    const std::string now = k.now;
    if (now == "file") {
        WriteFile(x, "file");
    } else if (now == "folder") {
        MakeFolder("x");
        WriteFile(x + "/precious.txt", "precious");
    } else if (now == "link-folder") {
        ASSERT_EQ(symlink(outside.c_str(), x.c_str()), 0);
    } else if (now == "link-file") {
        ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), x.c_str()), 0);
    } else {
        ASSERT_EQ(symlink((outside + "/gone").c_str(), x.c_str()), 0);
    }
    EXPECT_EQ(DeleteListedEntry("C:\\x", k.bListedAsFolder), k.result);
    EXPECT_EQ(Exists(x), k.result != 0);
    if (now == "folder" && k.result != 0) {
        EXPECT_EQ(ReadFile(x + "/precious.txt"), "precious");
    }
    // A link goes itself, never what it points to.
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListedKindTest, ::testing::ValuesIn(kListedKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, DeleteListedEntryRefusesWhatSHFileOperationRefuses) {
    MakeFolder("data");
    WriteFile(c + "/data/stays.txt");
    ASSERT_TRUE(SetCurrentDirectory("C:\\data"));
    EXPECT_EQ(DeleteListedEntry("missing.txt", FALSE), ENOENT);
    EXPECT_EQ(DeleteListedEntry("..", TRUE), EINVAL);
    EXPECT_EQ(DeleteListedEntry(".", TRUE), EINVAL);
    EXPECT_EQ(DeleteListedEntry("C:\\", TRUE), EBUSY);
    EXPECT_EQ(DeleteListedEntry("", FALSE), ENOENT);
    EXPECT_TRUE(Exists(c + "/data/stays.txt"));
    // A relative name is an entry of the current folder.
    EXPECT_EQ(DeleteListedEntry("stays.txt", FALSE), 0);
    EXPECT_FALSE(Exists(c + "/data/stays.txt"));
}

TEST_F(ShellTest, ShellExecuteAsksTheResponderAndStartsNothing) {
    HINSTANCE r = nullptr;
    std::vector<orlemo::ui::Prompt> prompts;
    {
        orlemo::test::RecordingResponder responder;
        // The queued answer becomes the return value of ShellExecute. No report.txt is created in
        // this test, so with a responder in place the file need not exist.
        responder.QueueAnswer(77);
        r = ShellExecute(nullptr, nullptr, "C:\\data\\report.txt", "explore", "C:\\data",
                         SW_SHOWDEFAULT);
        // Copied out before the responder goes, so that the checks can run after the scope.
        prompts = responder.Prompts();
    }
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), 77);
    ASSERT_EQ(prompts.size(), 1u);
    const orlemo::ui::Prompt& p = prompts[0];
    EXPECT_EQ(p.kind, orlemo::ui::Prompt::ShellExecute);
    // The null operation is recorded as an empty string.
    EXPECT_EQ(p.operation, "");
    EXPECT_EQ(p.file, "C:\\data\\report.txt");
    EXPECT_EQ(p.parameters, "explore");
    EXPECT_EQ(p.directory, "C:\\data");
    EXPECT_EQ(p.showCmd, SW_SHOWDEFAULT);
}

TEST_F(ShellTest, OpenCommandIsXdgOpenWithTheHostPath) {
    MakeFolder("data");
    WriteFile(c + "/data/report.txt");
    std::vector<std::string> argv;
    ASSERT_TRUE(orlemo::shell::OpenCommand("C:\\data\\report.txt", argv));
    EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", c + "/data/report.txt"}));
    ASSERT_TRUE(SetCurrentDirectory("C:\\data"));
    ASSERT_TRUE(orlemo::shell::OpenCommand("report.txt", argv));
    // A relative name is made absolute through the current directory before it is put in the
    // command.
    EXPECT_EQ(argv[1], c + "/data/report.txt");
    EXPECT_FALSE(orlemo::shell::OpenCommand("gone.txt", argv));
}

// A stand-in xdg-open on PATH writes its arguments and folder to a file.
class ShellExecuteRunTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        bin = root + "/bin";
        log = root + "/opened.log";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        const std::string script = bin + "/xdg-open";
        // Logs the argument count, the working folder and then one argument a line. The text goes
        // to a .part file that is renamed at the end, so a log that exists is complete and
        // WaitForLog can poll for its name alone.
        WriteFile(script,
                  "#!/bin/sh\n{ echo \"$#\"; pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"" +
                      log + ".part\" && mv \"" + log + ".part\" \"" + log + "\"\n");
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        // Put in front, so this xdg-open is found before an installed one, while the old entries
        // still supply mv for the script.
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        ShellTest::TearDown();
    }

    // The log, once the stand-in has written it.
    std::string WaitForLog() {
        orlemo::test::WaitFor([&] { return Exists(log); }, 60000);
        return ReadFile(log);
    }

    std::string bin, log, oldPath;
};

TEST_F(ShellExecuteRunTest, PassesTheNameAsOneArgumentWithoutAShell) {
    MakeFolder("data");
    // Quotes, a semicolon and two forms of command substitution: a shell that parsed this name
    // would split it or run touch and id.
    const std::string name = "it's a \"report\"; $(touch pwned) `id`.txt";
    WriteFile(c + "/data/" + name);
    const HINSTANCE r = ShellExecute(nullptr, nullptr, ("C:\\data\\" + name).c_str(), "explore",
                                     "C:\\data", SW_SHOWDEFAULT);
    // By the Windows convention, values above 32 mean success and smaller ones are error codes.
    EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
    // The count is 1, so the parameter "explore" is not passed on. The second line shows that the
    // directory argument became the working folder.
    const std::string expected = "1\n" + c + "/data\n" + c + "/data/" + name + "\n";
    EXPECT_EQ(WaitForLog(), expected);
    EXPECT_FALSE(Exists(c + "/data/pwned"));
    EXPECT_FALSE(Exists(root + "/pwned"));
}

// Under a limit on threads the program is still started, and the call returns at once: no
// thread can wait for it, so this test reaps it itself.
TEST_F(ShellExecuteRunTest, AThreadLimitStillStartsTheProgram) {
    WriteFile(c + "/report.txt");
    HINSTANCE r = nullptr;
    {
        orlemo::test::ThreadLimit limit(0);
        r = ShellExecute(nullptr, nullptr, "C:\\report.txt", nullptr, "C:\\", SW_SHOWDEFAULT);
    }
    EXPECT_GT(reinterpret_cast<intptr_t>(r), 32);
    EXPECT_EQ(WaitForLog(), "1\n" + c + "\n" + c + "/report.txt\n");
    // Every child this process has left, the started program among them, ends and is reaped.
    int nReaped = 0;
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid > 0)
            ++nReaped;
        else if (errno != EINTR)
            break;
    }
    EXPECT_GE(nReaped, 1) << "the started program was left for this test to reap";
}

// A desktop without xdg-open (xdg-utils not installed): nothing can open the file, and the
// caller hears so at once.
TEST_F(ShellExecuteRunTest, NoOpenerOnThePathIsNoAssociation) {
    WriteFile(c + "/report.txt");
    setenv("PATH", (root + "/empty").c_str(), 1);
    const HINSTANCE r =
        ShellExecute(nullptr, nullptr, "C:\\report.txt", nullptr, "C:\\", SW_SHOWDEFAULT);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), SE_ERR_NOASSOC);
    std::string file;
    EXPECT_FALSE(orlemo::shell::TakeOpenFailure(1, file)) << "no window to tell: nothing kept";
}

// Whether this process has a child, running or ended and not yet reaped.
bool HasChild() {
    siginfo_t info = {};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// A started stand-in is a child of this process until it has written the log and been reaped;
// so once ShellExecute has returned, no child and then no log mean that nothing was started.
TEST_F(ShellExecuteRunTest, AMissingFileStartsNothing) {
    // A program an earlier test started is reaped once it ends.
    ASSERT_TRUE(orlemo::test::WaitFor([] { return !HasChild(); }, 60000));
    const HINSTANCE r =
        ShellExecute(nullptr, nullptr, "C:\\gone.txt", nullptr, nullptr, SW_SHOWDEFAULT);
    EXPECT_EQ(reinterpret_cast<intptr_t>(r), SE_ERR_FNF);
    EXPECT_FALSE(HasChild());
    EXPECT_FALSE(Exists(log));
}

} // namespace
