// The drive namespace: resolution, host translation, the current directory, attributes.
#include "tests/platform/core/CoreFixture.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using orlemo::drives::Drive;

namespace {

struct ResolveCase {
    const char* name;
    const char* input;
    const char* expected; // null: refused
};

// The expected values assume that C:\a\b is current, as the test sets it. Thus
// "..\..\..\..\file.txt" reaches the root after two steps and stays there, giving C:\file.txt. D:
// has had no folder chosen, so a name relative to it starts at its root.
const ResolveCase kResolveCases[] = {
    {"absolute", "C:\\x\\y", "C:\\x\\y"},
    {"forward slashes", "C:/x/y", "C:\\x\\y"},
    {"mixed separators", "C:\\x/y\\z", "C:\\x\\y\\z"},
    {"lower-case drive", "c:\\x", "C:\\x"},
    {"bare name", "file.txt", "C:\\a\\b\\file.txt"},
    {"dot", ".\\file.txt", "C:\\a\\b\\file.txt"},
    {"dot dot", "..\\file.txt", "C:\\a\\file.txt"},
    {"dot dot stops at the root", "..\\..\\..\\..\\file.txt", "C:\\file.txt"},
    {"absolute dot dot stops at the root", "C:\\x\\..\\..\\..\\y", "C:\\y"},
    {"rooted without drive", "\\file.txt", "C:\\file.txt"},
    {"drive-relative on the current drive", "C:file.txt", "C:\\a\\b\\file.txt"},
    {"drive-relative on another drive", "D:file.txt", "D:\\file.txt"},
    {"drive alone is its current folder", "C:", "C:\\a\\b"},
    {"other drive root", "D:\\", "D:\\"},
    {"doubled and trailing separators", "C:\\x\\\\y\\", "C:\\x\\y"},
    {"parent of the current folder", "..", "C:\\a"},
    {"UTF-8 name", "中文\\文件.zg", "C:\\a\\b\\中文\\文件.zg"},
    {"unmapped drive", "Q:\\x", nullptr},
    {"empty", "", nullptr},
    {"UNC name", "\\\\server\\share", nullptr},
};

// GoogleTest finds this overload through the argument's namespace and uses it to print a
// parameter; without it, a row would appear as raw bytes.
void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

// CoreTest already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second testing::Test base.
class ResolveTest : public CoreTest, public ::testing::WithParamInterface<ResolveCase> {};

} // namespace

TEST_P(ResolveTest, FullDosForm) {
    // The folder is created first because SetCurrentDirectoryA refuses a missing one.
    MakeDir("c/a/b");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a\\b"));
    const ResolveCase& c = GetParam();
    std::string full;
    bool ok = orlemo::drives::ToFullDos(c.input, full);
    if (!c.expected) {
        EXPECT_FALSE(ok) << full;
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(full, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveTest, ::testing::ValuesIn(kResolveCases),
                         orlemo::test::RowName());

TEST_F(CoreTest, HostTranslationBothWays) {
    orlemo::drives::SetMap({{'C', Host("c")}, {'E', Host("c/inner")}, {'Z', "/"}});
    struct Row {
        const char* dos;
        std::string host;
    } rows[] = {
        {"C:\\x\\y.txt", Host("c/x/y.txt")}, {"C:\\", Host("c")}, {"E:\\f", Host("c/inner/f")},
        {"Z:\\etc\\passwd", "/etc/passwd"},  {"Z:\\", "/"},
    };
    for (const Row& r : rows) {
        std::string host;
        ASSERT_TRUE(orlemo::drives::ToHost(r.dos, host)) << r.dos;
        EXPECT_EQ(host, r.host) << r.dos;
        // Back again: the drive whose folder is the longest prefix wins.
        EXPECT_EQ(orlemo::drives::ToDos(r.host), r.dos) << r.host;
    }
    EXPECT_EQ(orlemo::drives::ToDos(Host("c/inner")), "E:\\");
    // A match must end at a whole folder name. "inner2" merely begins with the letters of "inner",
    // so the path belongs to C:.
    EXPECT_EQ(orlemo::drives::ToDos(Host("c/inner2/x")), "C:\\inner2\\x");
    EXPECT_EQ(orlemo::drives::ToDos("relative/path"), "");
    // A backslash is legal in a host name but would read as a separator in the DOS form, so such a
    // path has no DOS form and the result is empty.
    EXPECT_EQ(orlemo::drives::ToDos(Host("c/back\\slash")), "");

    // Z: is gone from this map; with it, "/" would have held every absolute path.
    orlemo::drives::SetMap({{'C', Host("c")}});
    EXPECT_EQ(orlemo::drives::ToDos("/etc"), "") << "no drive holds it";
}

TEST_F(CoreTest, HostPathsWithLinksResolvedFindTheirDrive) {
    ASSERT_EQ(symlink(Host("c").c_str(), Host("c-link").c_str()), 0);
    orlemo::drives::SetMap({{'C', Host("c-link")}, {'Z', "/"}});
    EXPECT_EQ(orlemo::drives::ToDos(Host("c-link/x")), "C:\\x");
    EXPECT_EQ(orlemo::drives::ToDos(Host("c/x")), "C:\\x") << "the real path, as a dialog gives it";
    std::string host;
    ASSERT_TRUE(orlemo::drives::ToHost("C:\\x", host));
    EXPECT_EQ(host, Host("c-link/x")) << "forward translation keeps the mapped folder";
}

TEST_F(CoreTest, SetMapNormalizesAndOrdersLetters) {
    // One entry per rule: the lower-case letter becomes upper case and loses its trailing slashes,
    // the second C: gives way to the first, and the relative folder is dropped. Two drives remain,
    // sorted by letter although D was listed first.
    orlemo::drives::SetMap(
        {{'d', Host("d") + "//"}, {'C', Host("c")}, {'C', "/ignored"}, {'E', "relative"}});
    std::vector<Drive> map = orlemo::drives::Map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].letter, 'C');
    EXPECT_EQ(map[0].host, Host("c"));
    EXPECT_EQ(map[1].letter, 'D');
    EXPECT_EQ(map[1].host, Host("d"));
    char buf[MAX_PATH];
    // On success the result is the length without the NUL, 3 for "C:\".
    ASSERT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 3u);
    EXPECT_STREQ(buf, "C:\\");
}

TEST_F(CoreTest, EnvironmentReplacesTheDefaultMap) {
    const char* pOld = getenv("ORLEMO_DRIVES");
    // Copied before setenv, which may invalidate the pointer that getenv returned. The copy is put
    // back at the end, because the environment is shared by the whole process.
    std::string strOld = pOld ? pOld : "";
    setenv("ORLEMO_DRIVES", "C=/srv/data;D=/mnt/usb/", 1);
    // Changing the variable alone does not alter the map; ResetToDefault has to run after each
    // setenv.
    orlemo::drives::ResetToDefault();
    std::vector<Drive> map = orlemo::drives::Map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0].letter, 'C');
    EXPECT_EQ(map[0].host, "/srv/data");
    EXPECT_EQ(map[1].letter, 'D');
    EXPECT_EQ(map[1].host, "/mnt/usb");

    // Entries that are not "letter=absolute folder" are ignored.
    setenv("ORLEMO_DRIVES", "junk;E=relative;F=/ok", 1);
    orlemo::drives::ResetToDefault();
    map = orlemo::drives::Map();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].letter, 'F');
    char buf[MAX_PATH];
    GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_STREQ(buf, "F:\\") << "without C: the first drive is current";

    if (pOld)
        setenv("ORLEMO_DRIVES", strOld.c_str(), 1);
    else
        unsetenv("ORLEMO_DRIVES");
}

TEST_F(CoreTest, DefaultMapIsHomeRootAndMedia) {
    if (getenv("ORLEMO_DRIVES"))
        GTEST_SKIP() << "ORLEMO_DRIVES is set in this environment";
    if (geteuid() != 0)
        GTEST_SKIP() << "creating folders under /media needs root";
    // The process id keeps the folder apart from real users' media and from other test runs at the
    // same time.
    std::string strUser = "orlemo-test-" + std::to_string(getpid());
    std::string strMedia = "/media/" + strUser;
    // Two media mounted, and a folder that is no mount point.
    for (const char* name : {"usb-b", "usb-a", "left-behind"})
        std::filesystem::create_directories(strMedia + "/" + name);
    for (const char* name : {"usb-b", "usb-a"}) {
        if (mount("tmpfs", (strMedia + "/" + name).c_str(), "tmpfs", 0, "size=65536") != 0) {
            // usb-b is mounted first, so it is the only one that can be mounted when a step fails.
            // It must be released before remove_all, which would otherwise go into the mounted
            // file system.
            umount2((strMedia + "/usb-b").c_str(), MNT_DETACH);
            std::filesystem::remove_all(strMedia);
            GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
        }
    }
    std::string strOldHome = getenv("HOME") ? getenv("HOME") : "";
    std::string strOldUser = getenv("USER") ? getenv("USER") : "";
    setenv("HOME", Host("c").c_str(), 1);
    setenv("USER", strUser.c_str(), 1);
    orlemo::drives::ResetToDefault();
    // Map returns a copy, so it can be checked after the mounts and folders behind it are gone.
    std::vector<Drive> map = orlemo::drives::Map();
    // All cleanup comes before the first assertion, since a failed ASSERT leaves the test at once
    // and would leave the mounts and the changed environment behind.
    umount2((strMedia + "/usb-a").c_str(), MNT_DETACH);
    umount2((strMedia + "/usb-b").c_str(), MNT_DETACH);
    std::filesystem::remove_all(strMedia);
    setenv("HOME", strOldHome.c_str(), 1);
    setenv("USER", strOldUser.c_str(), 1);

    // Home takes C: and "/" takes Z:. The media follow in name order, usb-a before usb-b although
    // they were created the other way round, and left-behind gets no letter because nothing is
    // mounted on it.
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[0].letter, 'C');
    EXPECT_EQ(map[0].host, Host("c"));
    EXPECT_EQ(map[1].letter, 'D');
    EXPECT_EQ(map[1].host, strMedia + "/usb-a");
    EXPECT_EQ(map[2].letter, 'E');
    EXPECT_EQ(map[2].host, strMedia + "/usb-b");
    EXPECT_EQ(map[3].letter, 'Z');
    EXPECT_EQ(map[3].host, "/");
}

// The two results count differently: success gives the length without the NUL, and a short buffer
// gives the size needed with it. A caller can therefore compare the result with its buffer size: 6
// is less than 7 and fits, while 7 is more than 6 and does not.
TEST_F(CoreTest, GetCurrentDirectoryReturnConventions) {
    MakeDir("c/a/b");
    ASSERT_TRUE(SetCurrentDirectoryA("C:/a/b/"));
    char buf[16];
    memset(buf, 'x', sizeof buf);
    // "C:\a\b" is 6 bytes: a buffer of 7 holds it and its NUL.
    EXPECT_EQ(GetCurrentDirectoryA(7, buf), 6u);
    EXPECT_STREQ(buf, "C:\\a\\b");
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetCurrentDirectoryA(6, buf), 7u) << "too small: the size needed, NUL included";
    EXPECT_EQ(buf[0], 'x') << "nothing written";
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), 7u);
}

TEST_F(CoreTest, SetCurrentDirectoryRefusals) {
    MakeDir("c/a");
    WriteHostFile("c/file.txt", "x");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a"));
    // E: is mapped to a folder that is never created, which tells a drive without a folder apart
    // from a letter that is not mapped at all.
    orlemo::drives::SetMap({{'C', Host("c")}, {'D', Host("d")}, {'E', Host("missing")}});
    // Set again after the new map, so the loop starts from a known folder whatever SetMap does to
    // the current one.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a"));
    struct Row {
        const char* why;
        const char* path;
    } rows[] = {
        {"missing folder", "C:\\nope"},
        {"a file", "C:\\file.txt"},
        {"unmapped drive", "Q:\\"},
        {"drive whose folder is gone", "E:\\"},
        {"empty", ""},
    };
    for (const Row& r : rows) {
        EXPECT_FALSE(SetCurrentDirectoryA(r.path)) << r.why;
        char buf[MAX_PATH];
        GetCurrentDirectoryA(sizeof buf, buf);
        EXPECT_STREQ(buf, "C:\\a") << r.why << ": unchanged";
    }
    EXPECT_FALSE(SetCurrentDirectoryA(nullptr));

    // Relative changes, and ".." at a root stays there.
    EXPECT_TRUE(SetCurrentDirectoryA(".."));
    EXPECT_TRUE(SetCurrentDirectoryA(".."));
    char buf[MAX_PATH];
    GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_STREQ(buf, "C:\\");
    // A drive letter alone means that drive's current folder, here still the root because nothing
    // has changed it.
    EXPECT_TRUE(SetCurrentDirectoryA("D:"));
    GetCurrentDirectoryA(sizeof buf, buf);
    EXPECT_STREQ(buf, "D:\\");
}

TEST_F(CoreTest, SetCurrentDirectoryRefusesAnUnreadableFolder) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder, so no folder is unreadable";
    MakeDir("c/locked");
    // Mode 0 takes away read and search permission from the owner too. The mode is restored below
    // so that the temporary folder can be listed and removed.
    chmod(Host("c/locked").c_str(), 0);
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\locked"));
    chmod(Host("c/locked").c_str(), 0755);
}

// The current directory of the drive namespace is separate state. If it were set with chdir,
// relative host paths elsewhere in the process would change their meaning.
TEST_F(CoreTest, TheProcessWorkingDirectoryNeverChanges) {
    MakeDir("c/a");
    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a"));
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

TEST_F(CoreTest, LogicalDriveStrings) {
    orlemo::drives::SetMap({{'D', Host("d")}, {'C', Host("c")}});
    char buf[MAX_PATH];
    memset(buf, 'x', sizeof buf);
    ASSERT_EQ(GetLogicalDriveStringsA(sizeof buf, buf), 8u);
    // Each drive is "X:\" with its own NUL, and one more NUL ends the list: 4 + 4 + 1 = 9 bytes,
    // of which the result leaves out the last. The comparison passes a length because the text
    // contains NULs.
    EXPECT_EQ(std::string(buf, 9), std::string("C:\\\0D:\\\0\0", 9));
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetLogicalDriveStringsA(8, buf), 9u) << "too small: the size needed";
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(GetLogicalDriveStringsA(9, buf), 8u);
}

TEST_F(CoreTest, FileAttributes) {
    MakeDir("c/folder");
    MakeDir("c/.hiddendir");
    WriteHostFile("c/file.txt", "x");
    WriteHostFile("c/.hidden", "x");
    ASSERT_EQ(symlink(Host("c/folder").c_str(), Host("c/linkdir").c_str()), 0);
    // The target is never created. A dangling link must still be reported as a file and not as
    // missing, whereas linkdir takes the attributes of the folder it points to.
    ASSERT_EQ(symlink(Host("c/gone").c_str(), Host("c/dangling").c_str()), 0);
    // Names are matched with their case, so FILE.TXT does not find file.txt although the drive
    // letter may be lower case. A leading dot sets the hidden bit, and a path that continues below
    // a plain file is invalid.
    struct Row {
        const char* path;
        DWORD attributes;
    } rows[] = {
        {"C:\\folder", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\file.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"c:/FILE.TXT", INVALID_FILE_ATTRIBUTES},
        {"C:\\.hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"C:\\.hiddendir", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
        {"C:\\linkdir", FILE_ATTRIBUTE_DIRECTORY},
        {"C:\\dangling", FILE_ATTRIBUTE_ARCHIVE},
        {"C:\\missing", INVALID_FILE_ATTRIBUTES},
        {"C:\\file.txt\\under", INVALID_FILE_ATTRIBUTES},
        {"Q:\\", INVALID_FILE_ATTRIBUTES},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GetFileAttributesA(r.path), r.attributes) << r.path;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, 0xFFFFFFFFu);
}

TEST_F(CoreTest, ReadOnlyAttributeWhenTheUserMayNotWrite) {
    WriteHostFile("c/file.txt", "x");
    std::string why;
    // Permission bits do not stop root from writing, so the two kinds of user need different
    // set-ups: a file of mode 0444 here, a read-only mount below.
    if (geteuid() != 0) {
        chmod(Host("c/file.txt").c_str(), 0444);
        EXPECT_EQ(GetFileAttributesA("C:\\file.txt"),
                  DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
        return;
    }
    // Root may write any file, except on a read-only file system.
    if (!MountTmpfs("d/ro", 65536, true, &why))
        GTEST_SKIP() << why;
    EXPECT_EQ(GetFileAttributesA("D:\\ro"),
              DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // The same user may write on C:, which shows that the bit belongs to the mounted file system
    // and not to the user.
    EXPECT_EQ(GetFileAttributesA("C:\\file.txt"), DWORD(FILE_ATTRIBUTE_ARCHIVE));
}

TEST_F(CoreTest, FullPathName) {
    MakeDir("c/a");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a"));
    char buf[MAX_PATH];
    LPSTR pPart = nullptr;
    // "C:\a\" and "x.txt" are five characters each, so the result is 10 without the NUL. pPart
    // points into buf, at the last component.
    ASSERT_EQ(GetFullPathNameA("x.txt", sizeof buf, buf, &pPart), 10u);
    EXPECT_STREQ(buf, "C:\\a\\x.txt");
    EXPECT_STREQ(pPart, "x.txt");
    // Ten bytes hold the text but not its NUL, so the result is the size needed, 11. A path that
    // cannot be resolved gives 0 instead.
    EXPECT_EQ(GetFullPathNameA("x.txt", 10, buf, nullptr), 11u);
    EXPECT_EQ(GetFullPathNameA("Q:\\x", sizeof buf, buf, nullptr), 0u);
}

// Threads that change and read the current directory, resolve names and open shared files at
// once always see one whole current directory; run under ThreadSanitizer in CI.
TEST_F(CoreTest, CurrentDirectoryAndShareTableUnderThreads) {
    MakeDir("c/one");
    MakeDir("c/two");
    // Both folders hold a file of the same name but with different content, so a relative open has
    // a valid target whichever folder is current.
    WriteHostFile("c/one/f.txt", "1");
    WriteHostFile("c/two/f.txt", "2");
    // The threads only raise this flag, and the one assertion runs after they are joined. It is
    // atomic because several threads may write it at once.
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // In the same round, neighbouring threads choose opposite folders, which keeps the
                // current directory changing.
                SetCurrentDirectoryA((i + t) % 2 ? "C:\\one" : "C:\\two");
                char buf[MAX_PATH];
                GetCurrentDirectoryA(sizeof buf, buf);
                // Another thread may have switched folders since the call above, so either name is
                // right; a mixture of the two is not.
                if (strcmp(buf, "C:\\one") != 0 && strcmp(buf, "C:\\two") != 0)
                    bad = true;
                CFile f;
                if (f.Open("f.txt", CFile::modeRead | CFile::shareDenyNone)) {
                    char c = 0;
                    // Either digit is accepted, since the folder may change again before the name
                    // is resolved.
                    if (f.Read(&c, 1) != 1 || (c != '1' && c != '2'))
                        bad = true;
                }
                CFileFind ff;
                if (!ff.FindFile("*.*"))
                    bad = true;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(bad);
}
