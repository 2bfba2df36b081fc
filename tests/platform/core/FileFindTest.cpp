// CFileFind: what a search yields, in which order, with which attributes.
#include "tests/platform/core/CoreFixture.h"

#include "platform/core/PathRules.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Found {
    std::string name;
    bool bDir;
};

// The MFC loop: more = FindFile(); while (more) { more = FindNextFile(); ... }.
std::vector<Found> List(LPCTSTR pattern = nullptr) {
    std::vector<Found> out;
    CFileFind ff;
    BOOL more = ff.FindFile(pattern);
    while (more) {
        more = ff.FindNextFile();
        out.push_back({(LPCTSTR)ff.GetFileName(), bool(ff.IsDirectory())});
    }
    ff.Close();
    return out;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
    std::vector<std::string> out;
    for (const Found& f : found)
        out.push_back(f.name);
    return out;
}

} // namespace

TEST_F(CoreTest, RootListsNoDotsAndSortsCaseInsensitively) {
    for (const char* name : {"b.txt", "A.txt", "a2", "Zeta", "_u", "~t", "[x]", "\xe4\xb8\xad.txt",
                             "readme", "README", "ReadMe", "readme_and_more_than_sixteen_b",
                             "README_AND_MORE_THAN_SIXTEEN_A", "readme_and_more_than_sixteen"})
        WriteHostFile(std::string("c/") + name, "x");
    MakeDir("c/Middle");
    // Upper-cased ordinal: '.' (0x2E) < '2' < letters < '[' (0x5B) < '_' (0x5F) < '~' < UTF-8.
    // Names that upper-case alike go by their bytes as they are; a name that is the start of
    // another comes first, whether they differ within their first 16 bytes or after them.
    std::vector<std::string> expected = {"A.txt",
                                         "a2",
                                         "b.txt",
                                         "Middle",
                                         "README",
                                         "ReadMe",
                                         "readme",
                                         "readme_and_more_than_sixteen",
                                         "README_AND_MORE_THAN_SIXTEEN_A",
                                         "readme_and_more_than_sixteen_b",
                                         "Zeta",
                                         "[x]",
                                         "_u",
                                         "~t",
                                         "\xe4\xb8\xad.txt"};
    EXPECT_EQ(Names(List()), expected);
    EXPECT_EQ(Names(List("C:\\*.*")), expected);
    EXPECT_EQ(Names(List("C:/*")), expected);
}

// A large folder is put in order in two steps (its first names at once, the rest later); the
// whole search still comes in one order, across the step, with names that differ only in case
// or only after their first 16 bytes.
TEST_F(CoreTest, ALargeFolderComesInOneOrderAcrossItsFirstNames) {
    MakeDir("c/big");
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) {
        const int n = (i * 7919) % 3000; // created out of order
        const char* const forms[] = {"Name_%04d", "name_%04d", "long_common_prefix_%04d.TXT",
                                     "%04d"};
        char name[64];
        snprintf(name, sizeof(name), forms[n % 4], n / 4);
        names.push_back(name);
        WriteHostFile(std::string("c/big/") + name, "");
    }
    std::sort(names.begin(), names.end(), orlemo::path::NameLess);
    names.insert(names.begin(), {".", ".."});
    EXPECT_EQ(Names(List("C:\\big\\*.*")), names);
}

TEST_F(CoreTest, SubfolderListsDotsFirstAsFolders) {
    MakeDir("c/sub/inner");
    WriteHostFile("c/sub/a.txt", "x");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    std::vector<Found> found = List();
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].name, ".");
    EXPECT_EQ(found[1].name, "..");
    EXPECT_TRUE(found[0].bDir);
    EXPECT_TRUE(found[1].bDir);
    EXPECT_EQ(found[2].name, "a.txt");
    EXPECT_EQ(found[3].name, "inner");

    // An empty folder still yields its dots; an empty root yields nothing.
    EXPECT_EQ(Names(List("C:\\sub\\inner\\*.*")), (std::vector<std::string>{".", ".."}));
    CFileFind ff;
    EXPECT_FALSE(ff.FindFile("D:\\*.*"));
}

TEST_F(CoreTest, DotsAreNeverHiddenButDotNamesAre) {
    MakeDir("c/.config/x");
    WriteHostFile("c/.config/x/.secret", "x");
    WriteHostFile("c/.config/x/shown", "x");
    CFileFind ff;
    BOOL more = ff.FindFile("C:\\.config\\x\\*.*");
    std::vector<std::pair<std::string, bool>> seen;
    while (more) {
        more = ff.FindNextFile();
        seen.push_back({(LPCTSTR)ff.GetFileName(), bool(ff.MatchesMask(FILE_ATTRIBUTE_HIDDEN))});
        EXPECT_EQ(bool(ff.IsDots()), ff.GetFileName() == "." || ff.GetFileName() == "..");
    }
    std::vector<std::pair<std::string, bool>> expected = {
        {".", false}, {"..", false}, {".secret", true}, {"shown", false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(CoreTest, FindNextFileReportsTheLastEntry) {
    WriteHostFile("c/only.txt", "x");
    CFileFind ff;
    ASSERT_TRUE(ff.FindFile());
    EXPECT_FALSE(ff.FindNextFile()) << "the entry it moved to is the last one";
    EXPECT_STREQ(ff.GetFileName(), "only.txt") << "and it is still there to read";
    EXPECT_FALSE(ff.FindNextFile());
    WriteHostFile("c/second.txt", "x");
    ASSERT_TRUE(ff.FindFile());
    EXPECT_TRUE(ff.FindNextFile());
    EXPECT_FALSE(ff.FindNextFile());
    EXPECT_STREQ(ff.GetFileName(), "second.txt");
}

TEST_F(CoreTest, PatternsMatchCaseInsensitively) {
    for (const char* name : {"a.txt", "B.TXT", "c.doc", "long.txt", "noext"})
        WriteHostFile(std::string("c/") + name, "x");
    EXPECT_EQ(Names(List("C:\\*.txt")), (std::vector<std::string>{"a.txt", "B.TXT", "long.txt"}));
    EXPECT_EQ(Names(List("?.TXT")), (std::vector<std::string>{"a.txt", "B.TXT"}));
    EXPECT_EQ(Names(List("b.txt")), (std::vector<std::string>{"B.TXT"}));
    EXPECT_EQ(Names(List("*")).size(), 5u);
    EXPECT_TRUE(List("*.zip").empty());
    EXPECT_TRUE(List("C:\\missing\\*.*").empty());
    EXPECT_TRUE(List("Q:\\*.*").empty());
}

TEST_F(CoreTest, EntryDetails) {
    MakeDir("c/sub");
    WriteHostFile("c/sub/data.bin", std::string(1500, 'x'));
    struct timespec times[2] = {{1600000000, 0}, {1650000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("c/sub/data.bin").c_str(), times, 0), 0);
    CFileFind ff;
    ASSERT_TRUE(ff.FindFile("C:/sub/data.bin"));
    ff.FindNextFile();
    EXPECT_STREQ(ff.GetFilePath(), "C:\\sub\\data.bin");
    EXPECT_STREQ(ff.GetRoot(), "C:\\sub\\");
    EXPECT_STREQ(ff.GetFileTitle(), "data");
    EXPECT_EQ(ff.GetLength(), 1500u);
    CTime t;
    ASSERT_TRUE(ff.GetLastWriteTime(t));
    EXPECT_EQ(t.GetTime(), 1650000000);
    EXPECT_FALSE(ff.IsDirectory());
    EXPECT_TRUE(ff.MatchesMask(FILE_ATTRIBUTE_ARCHIVE));
    // Any of the bits is enough.
    EXPECT_TRUE(ff.MatchesMask(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_FALSE(ff.MatchesMask(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(DWORD(ff.MatchesMask(0xFFFFFFFF)), DWORD(TRUE));
}

TEST_F(CoreTest, LinksReportTheirTargetAndOddNamesAreSkipped) {
    MakeDir("c/dir");
    WriteHostFile("c/file", "12345");
    ASSERT_EQ(symlink("dir", Host("c/to-dir").c_str()), 0);
    ASSERT_EQ(symlink("file", Host("c/to-file").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", Host("c/to-nothing").c_str()), 0);
    WriteHostFile("c/back\\slash", "x");
    CFileFind ff;
    BOOL more = ff.FindFile();
    std::vector<std::string> seen;
    while (more) {
        more = ff.FindNextFile();
        std::string name = (LPCTSTR)ff.GetFileName();
        seen.push_back(name);
        if (name == "to-dir") {
            EXPECT_TRUE(ff.IsDirectory());
        }
        if (name == "to-file") {
            EXPECT_FALSE(ff.IsDirectory());
            EXPECT_EQ(ff.GetLength(), 5u);
        }
        if (name == "to-nothing") {
            EXPECT_FALSE(ff.IsDirectory());
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"dir", "file", "to-dir", "to-file", "to-nothing"}));
}

TEST_F(CoreTest, LengthOfASparseFileAboveTwoGiB) {
    int fd = open(Host("c/sparse.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(3ull << 30)), 0);
    close(fd);
    CFileFind ff;
    ASSERT_TRUE(ff.FindFile("C:\\sparse.bin"));
    ff.FindNextFile();
    EXPECT_EQ(ff.GetLength(), 3ull << 30);
}

TEST_F(CoreTest, GettersWithoutACurrentEntry) {
    WriteHostFile("c/a", "x");
    CFileFind ff;
    EXPECT_TRUE(ff.GetFileName().IsEmpty());
    ASSERT_TRUE(ff.FindFile());
    EXPECT_TRUE(ff.GetFileName().IsEmpty()) << "FindNextFile comes first";
    CTime t;
    EXPECT_FALSE(ff.GetLastWriteTime(t));
    ff.Close();
    EXPECT_FALSE(ff.FindNextFile());
}

// Entries removed after FindFile read the folder's names are left out and counted, whichever
// part of the folder goes; the entry FindNextFile has already moved to stays readable, and the
// loop still ends on the last entry that is left.
TEST_F(CoreTest, EntriesGoneBeforeTheSearchComesToThemAreLeftOutAndCounted) {
    const struct {
        const char* name;
        std::vector<std::string> removed; // after FindFile; "*" removes the whole folder
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing", {}, {".", "..", "a", "b", "c", "d"}},
        {"one in the middle", {"b"}, {".", "..", "a", "c", "d"}},
        {"the last two", {"c", "d"}, {".", "..", "a", "b"}},
        {"every file", {"a", "b", "c", "d"}, {".", ".."}},
        // "." was read with FindFile; ".." is the drive root, which stays.
        {"the folder itself", {"*"}, {".", ".."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(Host("c/sub"), ec);
        MakeDir("c/sub");
        for (const char* name : {"a", "b", "c", "d"})
            WriteHostFile(std::string("c/sub/") + name, "x");
        CFileFind ff;
        ASSERT_TRUE(ff.FindFile("C:\\sub\\*.*"));
        for (const std::string& name : c.removed) {
            if (name == "*")
                std::filesystem::remove_all(Host("c/sub"));
            else
                ASSERT_EQ(unlink(Host("c/sub/" + name).c_str()), 0);
        }
        std::vector<std::string> seen;
        BOOL more = TRUE;
        while (more) {
            more = ff.FindNextFile();
            seen.push_back((LPCTSTR)ff.GetFileName());
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(ff.GetVanishedCount(), long(6 - c.expected.size()));
        EXPECT_FALSE(ff.FindNextFile());
        EXPECT_EQ(seen.back(), std::string(ff.GetFileName())) << "the last entry stays current";
    }
}

// The search reads the first entry's status in FindFile: a folder whose every entry is gone by
// then finds nothing, and says how many it lost.
TEST_F(CoreTest, ARootWhoseEntriesAllVanishFindsNothingAndCountsThem) {
    CFileFind ff;
    EXPECT_EQ(ff.GetVanishedCount(), 0);
    WriteHostFile("c/x", "1");
    ASSERT_EQ(symlink("nowhere", Host("c/dangling").c_str()), 0);
    ASSERT_TRUE(ff.FindFile("C:\\*.*"));
    ASSERT_EQ(unlink(Host("c/dangling").c_str()), 0);
    ASSERT_EQ(unlink(Host("c/x").c_str()), 0);
    // "dangling" was read ahead (a dangling link, listed as a file); "x" is gone.
    EXPECT_FALSE(ff.FindNextFile());
    EXPECT_STREQ(ff.GetFileName(), "dangling");
    EXPECT_EQ(ff.GetVanishedCount(), 1);
}

// Of the entries that vanished, those whose names start with "." are hidden ones, which a caller
// that leaves hidden entries out may not count.
TEST_F(CoreTest, VanishedHiddenEntriesAreCountedApart) {
    for (const char* name : {"-a", ".h1", ".h2", "z"})
        WriteHostFile(std::string("c/") + name, "x");
    CFileFind ff;
    ASSERT_TRUE(ff.FindFile("C:\\*.*"));
    // "-a" was read ahead; the rest is gone before the search comes to it.
    for (const char* name : {".h1", ".h2", "z"})
        ASSERT_EQ(unlink(Host(std::string("c/") + name).c_str()), 0);
    EXPECT_FALSE(ff.FindNextFile());
    EXPECT_STREQ(ff.GetFileName(), "-a");
    EXPECT_EQ(ff.GetVanishedCount(), 3);
    EXPECT_EQ(ff.GetVanishedCount(FALSE), 1);
}

namespace {

// The read-only bit of every entry of the current search of C:\ by name, next to what
// faccessat(W_OK, AT_EACCESS) says of it, as the effective user of the caller.
struct WriteVerdict {
    std::string name;
    bool bReadOnly;
    bool bKernelSaysWritable;
};

std::vector<WriteVerdict> ReadOnlyVerdicts(const std::string& hostFolder) {
    std::vector<WriteVerdict> out;
    CFileFind ff;
    BOOL more = ff.FindFile("C:\\*.*");
    while (more) {
        more = ff.FindNextFile();
        std::string name = (LPCTSTR)ff.GetFileName();
        bool bWritable =
            faccessat(AT_FDCWD, (hostFolder + "/" + name).c_str(), W_OK, AT_EACCESS) == 0;
        out.push_back({name, bool(ff.MatchesMask(FILE_ATTRIBUTE_READONLY)), bWritable});
    }
    return out;
}

} // namespace

// The read-only attribute comes from the mode bits and the process's ids, without asking the
// kernel per entry: for owner, group and others, for files and folders, it agrees with the
// kernel's own answer. As root, a child process also checks as an ordinary user with a
// supplementary group, where each class of bits decides.
TEST_F(CoreTest, ReadOnlyAgreesWithTheKernelForEveryClassOfWriteBits) {
    const uid_t kOther = 65534, kGroup = 65533;
    const struct {
        const char* name;
        mode_t mode;
        bool bDir;
        uid_t uid; // when run as root: the owner and group given to the entry
        gid_t gid;
    } cases[] = {
        {"own-rw", 0644, false, kOther, 0},   {"own-r", 0444, false, kOther, 0},
        {"grp-w", 0464, false, 0, kGroup},    {"grp-r", 0646, false, 0, kGroup},
        {"oth-w", 0446, false, 0, 0},         {"oth-r", 0664, false, 0, 0},
        {"dir-own-w", 0755, true, kOther, 0}, {"dir-own-r", 0555, true, kOther, 0},
        {"dir-grp-r", 0557, true, 0, kGroup}, {"none", 0000, false, kOther, kGroup},
    };
    const bool bRoot = geteuid() == 0;
    for (const auto& c : cases) {
        std::string host = Host(std::string("c/") + c.name);
        if (c.bDir) {
            ASSERT_EQ(mkdir(host.c_str(), 0700), 0);
        } else {
            WriteHostFile(std::string("c/") + c.name, "x");
        }
        if (bRoot) {
            ASSERT_EQ(chown(host.c_str(), c.uid, c.gid), 0);
        }
        ASSERT_EQ(chmod(host.c_str(), c.mode), 0);
    }
    for (const WriteVerdict& v : ReadOnlyVerdicts(Host("c"))) {
        EXPECT_EQ(v.bReadOnly, !v.bKernelSaysWritable) << v.name << " as uid " << geteuid();
    }
    if (bRoot) {
        // Root writes everything, whatever the bits say.
        for (const WriteVerdict& v : ReadOnlyVerdicts(Host("c"))) {
            EXPECT_FALSE(v.bReadOnly) << v.name;
        }
    }
    if (!bRoot)
        GTEST_SKIP() << "checking as another user and group needs root";

    // As uid kOther with kGroup among its supplementary groups: each case's own class decides.
    ASSERT_EQ(chmod(m_strRoot.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Host("c").c_str(), 0755), 0);
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFd[0]);
        std::string report;
        gid_t groups[] = {kGroup};
        if (setgroups(1, groups) != 0 || setegid(kOther) != 0 || seteuid(kOther) != 0) {
            report = "cannot switch ids";
        } else {
            for (const WriteVerdict& v : ReadOnlyVerdicts(Host("c"))) {
                if (v.bReadOnly == v.bKernelSaysWritable)
                    report += v.name + (v.bReadOnly ? " read-only " : " writable ") +
                              "but the kernel disagrees; ";
            }
        }
        ssize_t n = write(pipeFd[1], report.data(), report.size());
        _exit(n == ssize_t(report.size()) ? 0 : 1);
    }
    close(pipeFd[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        report.append(buf, size_t(n));
    close(pipeFd[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(report, "");
}

// On a file system mounted read-only everything is read-only, root's files included; a
// read-only mount inside a writable folder is read-only as an entry of that folder too.
TEST_F(CoreTest, EntriesOfAReadOnlyMountAreReadOnly) {
    std::string why;
    if (!MountTmpfs("c/ro", 1 << 20, false, &why))
        GTEST_SKIP() << why;
    WriteHostFile("c/ro/inside.txt", "x");
    MakeDir("c/ro/folder");
    ASSERT_EQ(mount(nullptr, Host("c/ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    WriteHostFile("c/plain.txt", "x");
    auto readOnly = [](LPCTSTR pattern) {
        std::vector<std::pair<std::string, bool>> out;
        CFileFind ff;
        BOOL more = ff.FindFile(pattern);
        while (more) {
            more = ff.FindNextFile();
            out.push_back(
                {(LPCTSTR)ff.GetFileName(), bool(ff.MatchesMask(FILE_ATTRIBUTE_READONLY))});
        }
        return out;
    };
    using Seen = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(readOnly("C:\\*.*"), (Seen{{"plain.txt", false}, {"ro", true}}));
    EXPECT_EQ(readOnly("C:\\ro\\*.*"),
              (Seen{{".", true}, {"..", false}, {"folder", true}, {"inside.txt", true}}));
}
