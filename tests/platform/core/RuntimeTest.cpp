// Run-time functions: _splitpath, _mbscmp, DosRename.
#include "tests/platform/core/CoreFixture.h"

#include <cerrno>

namespace {

// Checks that _splitpath cuts a path at the right places and keeps within its buffers, that
// _mbscmp orders by unsigned bytes, and that DosRename moves files without replacing any. The
// first two are pure string functions and need no fixture. The rename tests run on CoreTest's
// mapped drives and look at the result on the host side. DosRename reports through its return
// value, 0 or -1, with the reason in errno.
struct SplitCase {
    const char* name;
    const char* path;
    const char* drive;
    const char* dir;
    const char* fname;
    const char* ext;
};

// In each row the four parts joined together give the path back, with the colon, the separators
// and the dot kept. The extension begins at the last dot after the last separator: "report.tar.gz"
// gives ".gz", the dot in "data.d" does not count, and ".bashrc" is all extension with an empty
// name.
const SplitCase kSplitCases[] = {
    {"full path", "C:\\data\\report.txt", "C:", "\\data\\", "report", ".txt"},
    {"forward slashes", "C:/data/report.txt", "C:", "/data/", "report", ".txt"},
    {"last dot only", "report.tar.gz", "", "", "report.tar", ".gz"},
    {"dot in a folder only", "C:\\data.d\\report", "C:", "\\data.d\\", "report", ""},
    {"leading dot", "C:\\.bashrc", "C:", "\\", "", ".bashrc"},
    {"trailing dot", "a.", "", "", "a", "."},
    {"root", "C:\\", "C:", "\\", "", ""},
    {"drive alone", "C:", "C:", "", "", ""},
    {"folder with trailing separator", "dir\\sub\\", "", "dir\\sub\\", "", ""},
    {"relative", "sub\\x.zg", "", "sub\\", "x", ".zg"},
    {"UTF-8", "C:\\中文\\文件.zg", "C:", "\\中文\\", "文件", ".zg"},
    {"empty", "", "", "", "", ""},
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

} // namespace

TEST_P(SplitPathTest, Parts) {
    const SplitCase& c = GetParam();
    // _splitpath is not told any sizes, so its callers must provide buffers of these lengths.
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, c.drive);
    EXPECT_STREQ(dir, c.dir);
    EXPECT_STREQ(fname, c.fname);
    EXPECT_STREQ(ext, c.ext);
    // Any part may be left out.
    char only[_MAX_EXT];
    _splitpath(c.path, nullptr, nullptr, nullptr, only);
    EXPECT_STREQ(only, c.ext);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitPathTest, ::testing::ValuesIn(kSplitCases),
                         orlemo::test::RowName());

// A part that is too long loses its tail, with the last place of the buffer kept for the
// terminator. The extension is still found in the full path, not in the shortened name.
TEST(SplitPath, OverlongPartsAreCutToTheirBuffers) {
    std::string name(300, 'n');
    std::string path = "C:\\" + name + ".txt";
    char fname[_MAX_FNAME];
    char ext[_MAX_EXT];
    _splitpath(path.c_str(), nullptr, nullptr, fname, ext);
    EXPECT_EQ(std::string(fname), std::string(_MAX_FNAME - 1, 'n'));
    EXPECT_STREQ(ext, ".txt");
}

TEST(MbsCmp, ByteWiseAndCaseSensitive) {
    auto cmp = [](const char* a, const char* b) {
        return _mbscmp(reinterpret_cast<const unsigned char*>(a),
                       reinterpret_cast<const unsigned char*>(b));
    };
    EXPECT_EQ(cmp("..", ".."), 0);
    EXPECT_EQ(cmp("", ""), 0);
    EXPECT_NE(cmp(".zg", ".ZG"), 0);
    EXPECT_LT(cmp("A", "a"), 0);
    // A string that is the beginning of another sorts before it.
    EXPECT_LT(cmp("a", "ab"), 0);
    // 0xe4 is 228 as an unsigned byte and so comes after "z", which is 122. As a signed char it
    // would be -28 and come first.
    EXPECT_GT(cmp("\xe4\xb8\xad", "z"), 0) << "bytes compare unsigned";
}

TEST_F(CoreTest, RenameInTheCurrentFolder) {
    MakeDir("c/sub");
    WriteHostFile("c/sub/a.txt", "A");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    // Both names are relative, and both are resolved against the current folder.
    ASSERT_EQ(DosRename("a.txt", "b.txt"), 0);
    EXPECT_FALSE(HostExists("c/sub/a.txt"));
    EXPECT_EQ(ReadHostFile("c/sub/b.txt"), "A");
    // Folders rename too, and names may be full paths on another mapped drive of the same disk.
    MakeDir("c/sub/folder");
    EXPECT_EQ(DosRename("folder", "C:/sub/renamed"), 0);
    EXPECT_TRUE(HostExists("c/sub/renamed"));
    EXPECT_EQ(DosRename("C:\\sub\\b.txt", "D:\\moved.txt"), 0);
    EXPECT_EQ(ReadHostFile("d/moved.txt"), "A");
}

// The host's own rename would silently replace an existing file, so DosRename has to refuse that
// itself.
TEST_F(CoreTest, RenameNeverReplacesAndReportsWhy) {
    WriteHostFile("c/a.txt", "A");
    WriteHostFile("c/b.txt", "B");
    MakeDir("c/dir");
    struct Row {
        const char* why;
        const char* from;
        const char* to;
        int err;
    } rows[] = {
        {"target exists", "C:\\a.txt", "C:\\b.txt", EEXIST},
        {"folder target exists", "C:\\a.txt", "C:\\dir", EEXIST},
        {"missing source", "C:\\none.txt", "C:\\c.txt", ENOENT},
        {"unmapped drive", "Q:\\a.txt", "C:\\c.txt", ENOENT},
        {"target folder missing", "C:\\a.txt", "C:\\nodir\\c.txt", ENOENT},
    };
    for (const Row& r : rows) {
        // Cleared for each row, so that a value left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(DosRename(r.from, r.to), -1) << r.why;
        EXPECT_EQ(errno, r.err) << r.why;
    }
    EXPECT_EQ(ReadHostFile("c/a.txt"), "A");
    EXPECT_EQ(ReadHostFile("c/b.txt"), "B");
}

TEST_F(CoreTest, RenameRefusesAFileInUse) {
    WriteHostFile("c/open.txt", "x");
    {
        // Even a file opened with shareDenyNone may not be renamed. POSIX would allow renaming an
        // open file, so the refusal rests on DosRename's own check.
        CFile f("C:\\open.txt", CFile::modeRead | CFile::shareDenyNone);
        errno = 0;
        EXPECT_EQ(DosRename("C:\\open.txt", "C:\\other.txt"), -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_TRUE(HostExists("c/open.txt"));
    }
    // The end of the scope has closed the file, and the very same call now succeeds.
    EXPECT_EQ(DosRename("C:\\open.txt", "C:\\other.txt"), 0);
}
