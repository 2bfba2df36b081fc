// CFileFind: what a search yields, in which order, with which attributes.
#include "tests/platform/core/CoreFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    for (const char* name : {"b.txt", "A.txt", "a2", "Zeta", "_u", "~t", "[x]", "\xe4\xb8\xad.txt"})
        WriteHostFile(std::string("c/") + name, "x");
    MakeDir("c/Middle");
    // Upper-cased ordinal: '.' (0x2E) < '2' < letters < '[' (0x5B) < '_' (0x5F) < '~' < UTF-8.
    std::vector<std::string> expected = {"A.txt", "a2", "b.txt", "Middle",          "Zeta",
                                         "[x]",   "_u", "~t",    "\xe4\xb8\xad.txt"};
    EXPECT_EQ(Names(List()), expected);
    EXPECT_EQ(Names(List("C:\\*.*")), expected);
    EXPECT_EQ(Names(List("C:/*")), expected);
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
