// The Win32 file functions beside CFile: DeleteFileA, MoveFileExA and the last error, the
// same-file query and JoinPath.
#include "tests/platform/core/CoreFixture.h"

#include "platform/core/PosixSys.h"
#include "tests/support/HostileNames.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The last error of a call that must fail, with the last error cleared before it.
template <typename F> DWORD FailureOf(F f) {
    // Cleared so that an error left by an earlier call cannot pass for this one's. A call that
    // fails without setting an error yields 0, which no test here expects.
    SetLastError(0);
    // An unexpected success comes back as 0xFFFFFFFF, which equals none of the errno values the
    // tests compare with, so it fails the comparison.
    if (f())
        return DWORD(-1);
    return GetLastError();
}

} // namespace

TEST_F(CoreTest, MoveFileExReplacesAnExistingFileOnlyWhenAsked) {
    MakeDir("c/sub");
    WriteHostFile("c/sub/new.tmp", "new");
    WriteHostFile("c/sub/target.zg", "old");

    // Without the replace flag an existing target is refused. The last error is the host's errno
    // value, here EEXIST, not a Win32 error code.
    EXPECT_EQ(FailureOf([] { return MoveFileExA("C:\\sub\\new.tmp", "C:\\sub\\target.zg", 0); }),
              DWORD(EEXIST));
    EXPECT_EQ(ReadHostFile("c/sub/new.tmp"), "new");
    EXPECT_EQ(ReadHostFile("c/sub/target.zg"), "old");

    // Relative names resolve against the current directory.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    // The value has to be nonzero: with 0 here, a call that resets the last error on success would
    // go unnoticed.
    SetLastError(12345);
    ASSERT_TRUE(MoveFileExA("new.tmp", "target.zg", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), 12345u) << "success leaves the last error alone";
    EXPECT_FALSE(HostExists("c/sub/new.tmp"));
    EXPECT_EQ(ReadHostFile("c/sub/target.zg"), "new");

    // A missing target is simply the new name.
    WriteHostFile("c/sub/second.tmp", "2");
    ASSERT_TRUE(MoveFileExA("C:\\sub\\second.tmp", "C:\\fresh.zg", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile("c/fresh.zg"), "2");
}

TEST_F(CoreTest, MoveFileExFailuresLeaveBothNames) {
    WriteHostFile("c/a.tmp", "A");
    WriteHostFile("c/b.zg", "B");
    WriteHostFile("c/file", "F");
    MakeDir("c/dir");
    WriteHostFile("c/dir/inside", "I");
    struct Row {
        const char* why;
        const char* from;
        const char* to;
        int err;
    } rows[] = {
        {"missing source", "C:\\none.tmp", "C:\\b.zg", ENOENT},
        {"unmapped drive", "Q:\\a.tmp", "C:\\b.zg", ENOENT},
        {"unmapped target drive", "C:\\a.tmp", "Q:\\b.zg", ENOENT},
        {"target is a folder", "C:\\a.tmp", "C:\\dir", EISDIR},
        {"target folder missing", "C:\\a.tmp", "C:\\nodir\\b.zg", ENOENT},
        {"target under a regular file", "C:\\a.tmp", "C:\\file\\b.zg", ENOTDIR},
    };
    for (const Row& r : rows) {
        // Replacing is allowed in every row, so an existing target cannot be the reason for a
        // refusal and the error must come from the path itself, such as EISDIR for moving a.tmp
        // onto C:\dir.
        EXPECT_EQ(FailureOf([&] { return MoveFileExA(r.from, r.to, MOVEFILE_REPLACE_EXISTING); }),
                  DWORD(r.err))
            << r.why;
    }
    // Checked once after all rows. A move that dropped its target before finding the source
    // missing would have lost b.zg in the first row.
    EXPECT_EQ(ReadHostFile("c/a.tmp"), "A");
    EXPECT_EQ(ReadHostFile("c/b.zg"), "B");
    EXPECT_EQ(ReadHostFile("c/dir/inside"), "I");

    // A file that a CFile holds open is not renamed, as CFile never shares deletion.
    {
        // shareDenyNone is the most permissive share mode, and the open file still blocks the
        // move. The inner scope matters: the destructor closes the file before the move is tried
        // again.
        CFile f("C:\\a.tmp", CFile::modeRead | CFile::shareDenyNone);
        EXPECT_EQ(FailureOf([] {
                      return MoveFileExA("C:\\a.tmp", "C:\\b.zg", MOVEFILE_REPLACE_EXISTING);
                  }),
                  DWORD(EBUSY));
    }
    EXPECT_EQ(ReadHostFile("c/b.zg"), "B");
    // The same arguments as the refused call. Only the closing of the file lies between them,
    // which ties EBUSY to the open CFile.
    EXPECT_TRUE(MoveFileExA("C:\\a.tmp", "C:\\b.zg", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadHostFile("c/b.zg"), "A");
}

TEST_F(CoreTest, DeleteFileRemovesOneFileAndReportsWhyNot) {
    WriteHostFile("c/a.txt", "A");
    WriteHostFile("c/target.txt", "T");
    fs::create_symlink(Host("c/target.txt"), Host("c/link"));
    MakeDir("c/dir");

    ASSERT_TRUE(DeleteFileA("C:\\a.txt"));
    EXPECT_FALSE(HostExists("c/a.txt"));
    // A symbolic link goes, its target stays.
    ASSERT_TRUE(DeleteFileA("C:\\link"));
    EXPECT_FALSE(HostExists("c/link"));
    EXPECT_EQ(ReadHostFile("c/target.txt"), "T");

    struct Row {
        const char* why;
        const char* name;
        int err;
    } rows[] = {
        {"missing", "C:\\a.txt", ENOENT},
        {"unmapped drive", "Q:\\target.txt", ENOENT},
        {"folder", "C:\\dir", EISDIR},
        {"under a regular file", "C:\\target.txt\\x", ENOTDIR},
    };
    // The rows rely on the state left above: a.txt is already deleted, so it is the missing name,
    // while target.txt must still be a regular file for the path below it to give ENOTDIR.
    for (const Row& r : rows)
        EXPECT_EQ(FailureOf([&] { return DeleteFileA(r.name); }), DWORD(r.err)) << r.why;
    EXPECT_TRUE(HostExists("c/dir"));

    {
        CFile f("C:\\target.txt", CFile::modeRead | CFile::shareDenyNone);
        EXPECT_EQ(FailureOf([] { return DeleteFileA("C:\\target.txt"); }), DWORD(EBUSY));
    }
    EXPECT_TRUE(DeleteFileA("C:\\target.txt"));
    EXPECT_FALSE(HostExists("c/target.txt"));
}

TEST_F(CoreTest, SameFileByDeviceAndInode) {
    MakeDir("c/sub");
    WriteHostFile("c/a.txt", "same");
    WriteHostFile("c/twin.txt", "same");
    // Same name and content as c/a.txt, as twin.txt has the same content, so neither can be what
    // makes two paths equal.
    WriteHostFile("d/a.txt", "same");
    fs::create_hard_link(Host("c/a.txt"), Host("c/sub/hard.txt"));
    fs::create_symlink(Host("c/a.txt"), Host("c/sub/soft.txt"));
    // The link exists but leads to no file, so there is nothing to identify: even compared with
    // itself the answer is FALSE.
    fs::create_symlink(Host("c/none.txt"), Host("c/dangling"));
    // Lets the rows use hard.txt, soft.txt and ..\a.txt as relative names.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    struct Row {
        const char* why;
        const char* path1;
        const char* path2;
        BOOL bSame;
    } rows[] = {
        {"same name", "C:\\a.txt", "C:\\a.txt", TRUE},
        {"another spelling", "C:\\a.txt", "c:/sub/../a.txt", TRUE},
        {"relative name", "..\\a.txt", "C:\\a.txt", TRUE},
        {"hard link", "C:\\a.txt", "hard.txt", TRUE},
        {"symbolic link", "C:\\sub\\soft.txt", "C:\\a.txt", TRUE},
        {"links to one file", "hard.txt", "soft.txt", TRUE},
        {"other file, same content", "C:\\a.txt", "C:\\twin.txt", FALSE},
        {"same name on another drive", "C:\\a.txt", "D:\\a.txt", FALSE},
        {"missing", "C:\\none.txt", "C:\\none.txt", FALSE},
        {"dangling link", "C:\\dangling", "C:\\dangling", FALSE},
        {"unmapped drive", "Q:\\a.txt", "C:\\a.txt", FALSE},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(orlemo::IsSameFile(r.path1, r.path2), r.bSame) << r.why;
        // The answer must not depend on the order. Swapping also puts each path that cannot be
        // resolved, such as the one on Q:, in second place.
        EXPECT_EQ(orlemo::IsSameFile(r.path2, r.path1), r.bSame) << r.why;
    }
}

TEST_F(CoreTest, JoinPathKeepsTheNameOneComponentWhateverItHolds) {
    MakeDir("c/data");
    // Three files to be hit by mistake: if part of a name were taken as a step up, a drive or
    // another path, the tree comparisons below would show the damage.
    WriteHostFile("c/data/victim", "victim beside");
    WriteHostFile("c/victim", "victim at the root");
    WriteHostFile("d/dvictim", "victim on D");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\data"));
    for (const orlemo::test::HostileName& h : orlemo::test::HostileNames()) {
        SCOPED_TRACE(h.why);
        // The content is the reason text of this name, so reading it back tells which file was
        // really opened.
        WriteHostFile("c/data/" + h.name, h.why);
        // Taken with the new file already in place, so it serves both checks below: equal after
        // the rename and back, and one entry less after the delete.
        const auto before = orlemo::test::ReadHostTree(m_strRoot);

        CString strPath;
        ASSERT_TRUE(orlemo::JoinPath("C:\\data", h.name.c_str(), strPath));
        EXPECT_EQ(std::string(strPath), "C:\\data\\" + h.name);
        DWORD dwAttr = GetFileAttributesA(strPath);
        ASSERT_NE(dwAttr, INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(dwAttr & FILE_ATTRIBUTE_DIRECTORY);
        {
            CFile file(strPath, CFile::modeRead);
            char buffer[100] = {};
            // The string is built only after Read has filled the buffer, since arguments are
            // evaluated before the constructor runs. The count returned sets the length, so no
            // terminator is needed; a reason longer than 100 bytes would be cut and fail.
            EXPECT_EQ(std::string(buffer, file.Read(buffer, sizeof buffer)), h.why);
        }

        CString strRenamed;
        ASSERT_TRUE(orlemo::JoinPath("C:\\data", "renamed", strRenamed));
        // The name serves as the source here and as the target in the rename back, so both
        // arguments of DosRename are covered. It returns 0 on success.
        ASSERT_EQ(DosRename(strPath, strRenamed), 0);
        EXPECT_EQ(ReadHostFile("c/data/renamed"), h.why);
        ASSERT_EQ(DosRename(strRenamed, strPath), 0);
        EXPECT_EQ(orlemo::test::ReadHostTree(m_strRoot), before);

        ASSERT_TRUE(DeleteFileA(strPath));
        auto after = before;
        // Exactly this entry may be missing. Deleting nothing, or another file as well, makes the
        // trees differ.
        after.erase("/c/data/" + h.name);
        EXPECT_EQ(orlemo::test::ReadHostTree(m_strRoot), after);
    }
}

TEST_F(CoreTest, JoinPathResolvesTheFolderAndRefusesANameThatIsNoComponent) {
    MakeDir("c/data");
    // The base for the relative row: "sub" becomes C:\data\sub although this test creates no such
    // folder, so joining does not need the folder to exist.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\data"));
    struct Row {
        const char* why;
        const char* folder;
        const char* name;
        const char* joined; // nullptr: refused
    } rows[] = {
        {"full folder", "C:\\data", "a.txt", "C:\\data\\a.txt"},
        {"drive root", "C:\\", "a.txt", "C:\\a.txt"},
        {"bare drive", "D:", "a.txt", "D:\\a.txt"},
        {"folder ending in a backslash", "C:\\data\\", "a.txt", "C:\\data\\a.txt"},
        {"folder with a step up", "C:\\data\\..", "a.txt", "C:\\a.txt"},
        {"relative folder", "sub", "a.txt", "C:\\data\\sub\\a.txt"},
        {"folder by slashes", "c:/data", "a.txt", "C:\\data\\a.txt"},
        {"the parent row", "C:\\data", "..", "C:\\data\\.."},
        {"empty name", "C:\\data", "", nullptr},
        {"name with a backslash", "C:\\data", "a\\b", nullptr},
        {"name with a slash", "C:\\data", "a/b", nullptr},
        {"unmapped drive", "Q:\\data", "a.txt", nullptr},
        {"empty folder", "", "a.txt", nullptr},
    };
    // A step up is resolved in the folder but kept in the name: C:\data\.. with a.txt gives
    // C:\a.txt, while C:\data with .. gives C:\data\.. as it stands.
    for (const Row& r : rows) {
        // A marker that shows whether a refused join leaves the output string untouched.
        CString strPath = "unchanged";
        BOOL bJoined = orlemo::JoinPath(r.folder, r.name, strPath);
        EXPECT_EQ(bJoined, r.joined != nullptr) << r.why;
        EXPECT_EQ(std::string(strPath), r.joined ? r.joined : "unchanged") << r.why;
    }
}
