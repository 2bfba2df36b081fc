// CTempFileBeside: the hidden temporary file, what may be replaced and how a replacement keeps
// the target's permission bits, links and name, and the removal of what was not committed.
#include "tests/platform/core/CoreFixture.h"

#include "platform/core/PosixSys.h"

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The names in a host folder that the temporary files use.
std::vector<std::string> TempNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // With start position 0, rfind only tests whether the name begins with the prefix.
        if (name.rfind(".orlemo-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// Opens the temporary file by its path, as ordinary writing code would. The file is closed before
// returning, so all bytes are written by the time Commit is called.
void WriteThrough(const CTempFileBeside& temp, const std::string& bytes) {
    CFile file(temp.GetPath(), CFile::modeCreate | CFile::modeWrite);
    file.Write(bytes.data(), UINT(bytes.size()));
    file.Close();
}

unsigned ModeOf(const std::string& host) {
    struct stat st;
    // The mask drops the file type but keeps the set-ID and sticky bits. The failure value 0xFFFF
    // is larger than any masked mode, so it cannot match an expected one.
    return stat(host.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

} // namespace

TEST_F(CoreTest, TempFileIsHiddenBesideANewTargetAndBecomesIt) {
    MakeDir("c/sub");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    // 0666 with the bits of 027 removed is 0640. The old mask is back right after the constructor,
    // so the final mode must come from the mask in force when the temporary file was made, not at
    // Commit.
    mode_t oldMask = umask(027);
    {
        CTempFileBeside temp("out.zg");
        umask(oldMask);
        std::string name = (LPCTSTR)temp.GetPath();
        const std::string prefix = "C:\\sub\\.orlemo-";
        ASSERT_EQ(name.size(), prefix.size() + 6) << name;
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        for (char c : name.substr(prefix.size()))
            ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << name;
        EXPECT_TRUE(GetFileAttributesA(temp.GetPath()) & FILE_ATTRIBUTE_HIDDEN);
        EXPECT_FALSE(HostExists("c/sub/out.zg")) << "the target is not made before Commit";

        WriteThrough(temp, "archive");
        temp.Commit();
    }
    umask(oldMask);
    EXPECT_EQ(ReadHostFile("c/sub/out.zg"), "archive");
    EXPECT_EQ(ModeOf(Host("c/sub/out.zg")), 0640u) << "0666 less the umask";
    EXPECT_TRUE(TempNamesIn(Host("c/sub")).empty());
}

// Leaving the scope without Commit must remove the temporary file, as happens when an exception
// ends the writing halfway.
TEST_F(CoreTest, TempFileNotCommittedIsRemovedAndTheTargetKept) {
    WriteHostFile("c/out.zg", "old");
    {
        CTempFileBeside temp("C:\\out.zg");
        WriteThrough(temp, "half");
    }
    EXPECT_EQ(ReadHostFile("c/out.zg"), "old");
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
}

TEST_F(CoreTest, TempFilesBesideOneTargetNeverShareANameOrTakeAnExistingOne) {
    WriteHostFile("c/out.zg", "target");
    // All 200 objects stay alive together, so each new name has to differ from all those still on
    // disk.
    std::vector<std::unique_ptr<CTempFileBeside>> temps;
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        temps.push_back(std::make_unique<CTempFileBeside>("C:\\out.zg"));
        // insert reports false in second if the name was already in the set.
        EXPECT_TRUE(names.insert((LPCTSTR)temps.back()->GetPath()).second);
    }
    EXPECT_EQ(TempNamesIn(Host("c")).size(), 200u);
    temps.clear();
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    EXPECT_EQ(ReadHostFile("c/out.zg"), "target");

    // The creation under each name is exclusive: a name already taken, by a file or by a
    // dangling symbolic link, is refused and left as it was.
    WriteHostFile("c/.orlemo-taken", "kept");
    // Opening this link with plain creation would make the file it names, c/elsewhere. Exclusive
    // creation fails on the link itself, even though its target does not exist.
    fs::create_symlink(Host("c/elsewhere"), Host("c/.orlemo-link"));
    int fd = -1;
    // CreateNew returns the error number itself.
    EXPECT_EQ(orlemo::sys::CreateNew(Host("c/.orlemo-taken"), fd), EEXIST);
    EXPECT_EQ(orlemo::sys::CreateNew(Host("c/.orlemo-link"), fd), EEXIST);
    EXPECT_EQ(ReadHostFile("c/.orlemo-taken"), "kept");
    EXPECT_FALSE(HostExists("c/elsewhere"));
}

// The new content arrives in a new file, so the old permission bits have to be copied to it. The
// set-ID bits are left out: 04755 becomes 0755.
TEST_F(CoreTest, AReplacementKeepsThePermissionBitsOfTheReplacedFile) {
    struct Row {
        const char* why;
        unsigned before;
        unsigned after;
    } rows[] = {
        {"private", 0600, 0600},
        {"group readable", 0640, 0640},
        {"executable", 0755, 0755},
        {"read by all, written by the owner", 0644, 0644},
        {"set-user-ID is not carried over", 04755, 0755},
        {"set-group-ID is not carried over", 02755, 0755},
    };
    for (const Row& r : rows) {
        WriteHostFile("c/target", "old");
        // Set after the content is written, because creation depends on the umask and a write may
        // clear the set-ID bits. Each row also finds the file that the row before left behind.
        ASSERT_EQ(chmod(Host("c/target").c_str(), r.before), 0);
        {
            CTempFileBeside temp("C:\\target");
            WriteThrough(temp, "new");
            temp.Commit();
        }
        EXPECT_EQ(ReadHostFile("c/target"), "new") << r.why;
        EXPECT_EQ(ModeOf(Host("c/target")), r.after) << r.why;
    }
}

TEST_F(CoreTest, ALinkAsTargetReplacesTheFileItLeadsToAndStays) {
    MakeDir("c/real");
    WriteHostFile("c/real/file.txt", "old");
    ASSERT_EQ(chmod(Host("c/real/file.txt").c_str(), 0600), 0);
    // The link text is relative, and it must be the same text afterwards.
    fs::create_symlink("real/file.txt", Host("c/link"));
    {
        // Renaming over C:\link would replace the link itself. The link is therefore followed
        // first, and the temporary file is made in C:\real, where the rename then takes place.
        CTempFileBeside temp("C:\\link");
        EXPECT_EQ(std::string(temp.GetPath()).rfind("C:\\real\\.orlemo-", 0), 0u)
            << "made beside the file the link leads to";
        WriteThrough(temp, "new");
        temp.Commit();
    }
    EXPECT_TRUE(fs::is_symlink(Host("c/link")));
    EXPECT_EQ(fs::read_symlink(Host("c/link")), "real/file.txt");
    EXPECT_EQ(ReadHostFile("c/real/file.txt"), "new");
    EXPECT_EQ(ModeOf(Host("c/real/file.txt")), 0600u);
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    EXPECT_TRUE(TempNamesIn(Host("c/real")).empty());
}

TEST_F(CoreTest, OnlyARegularFileMayBeReplaced) {
    MakeDir("c/dir");
    WriteHostFile("c/dir/inside", "I");
    ASSERT_EQ(mkfifo(Host("c/fifo").c_str(), 0600), 0);
    // mknod makes a socket entry in the file system without any process listening on it.
    ASSERT_EQ(mknod(Host("c/socket").c_str(), S_IFSOCK | 0600, 0), 0);
    WriteHostFile("c/linked", "L");
    // A replacement would give only one of the two names the new content and leave the other with
    // the old, so a file with a second link is refused.
    fs::create_hard_link(Host("c/linked"), Host("c/linked-too"));
    fs::create_symlink(Host("c/dir"), Host("c/link-to-dir"));
    fs::create_symlink(Host("c/fifo"), Host("c/link-to-fifo"));
    fs::create_symlink(Host("c/nowhere"), Host("c/dangling"));
    const bool bRoot = geteuid() == 0;
    // Root may make device nodes: /dev/full's own numbers.
    if (bRoot) {
        ASSERT_EQ(mknod(Host("c/full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    }
    struct Row {
        const char* why;
        const char* target;
        const char* rel;
        bool bNeedsRoot;
    } rows[] = {
        {"folder", "C:\\dir", "c/dir", false},
        {"FIFO", "C:\\fifo", "c/fifo", false},
        {"socket", "C:\\socket", "c/socket", false},
        {"character device", "C:\\full", "c/full", true},
        {"file with another hard link", "C:\\linked", "c/linked", false},
        {"link to a folder", "C:\\link-to-dir", "c/link-to-dir", false},
        {"link to a FIFO", "C:\\link-to-fifo", "c/link-to-fifo", false},
        {"link that leads nowhere", "C:\\dangling", "c/dangling", false},
    };
    for (const Row& r : rows) {
        if (r.bNeedsRoot && !bRoot)
            continue;
        struct stat before;
        // lstat looks at the entry itself. stat would follow the links and would fail on the
        // dangling one.
        ASSERT_EQ(lstat(Host(r.rel).c_str(), &before), 0) << r.why;
        // The refusal comes from the constructor, before the caller has written any data.
        Thrown t = CatchFileException([&] { CTempFileBeside temp(r.target); });
        ASSERT_TRUE(t.bThrown) << r.why;
        EXPECT_EQ(t.cause, CFileException::accessDenied) << r.why;
        // The error names the target as the caller gave it, also where a link was followed.
        EXPECT_EQ(t.strFileName, r.target) << r.why;
        struct stat after;
        ASSERT_EQ(lstat(Host(r.rel).c_str(), &after), 0) << r.why;
        // The same inode and mode show that the entry was left in place, not replaced by a similar
        // one.
        EXPECT_EQ(after.st_ino, before.st_ino) << r.why;
        EXPECT_EQ(after.st_mode, before.st_mode) << r.why;
        EXPECT_TRUE(TempNamesIn(Host("c")).empty()) << r.why;
    }
    EXPECT_EQ(ReadHostFile("c/dir/inside"), "I");
    EXPECT_EQ(ReadHostFile("c/linked-too"), "L");
    EXPECT_FALSE(HostExists("c/nowhere"));
}

// A rename needs write permission on the folder only, so the host would let a read-only file be
// replaced. The constructor has to check the file's own permission.
TEST_F(CoreTest, AFileTheUserMayNotWriteIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    WriteHostFile("c/ro", "R");
    ASSERT_EQ(chmod(Host("c/ro").c_str(), 0444), 0);
    Thrown t = CatchFileException([] { CTempFileBeside temp("C:\\ro"); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(ReadHostFile("c/ro"), "R");
}

TEST_F(CoreTest, TheTemporaryFileIsWrittenThroughItsDescriptorNeverByName) {
    WriteHostFile("c/out.zg", "old");
    CTempFileBeside temp("C:\\out.zg");
    // substr(3) drops "C:\", and the rest is appended to the host folder c. This works because the
    // target lies directly in the root of the drive.
    std::string tempHost = Host("c/" + std::string(temp.GetPath()).substr(3));
    // Another file takes the temporary file's name: the writes still go to the file made.
    ASSERT_EQ(rename(tempHost.c_str(), Host("c/moved").c_str()), 0);
    WriteHostFile("c/" + std::string(temp.GetPath()).substr(3), "intruder");
    WriteThrough(temp, "archive");
    EXPECT_EQ(ReadHostFile("c/moved"), "archive");
    EXPECT_EQ(ReadHostFile("c/" + std::string(temp.GetPath()).substr(3)), "intruder");
    // And the file under the name is not renamed over the target.
    Thrown t = CatchFileException([&] { temp.Commit(); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.strFileName, "C:\\out.zg");
    EXPECT_EQ(ReadHostFile("c/out.zg"), "old");
}

TEST_F(CoreTest, CommitRefusesATargetThatBecameAFolderMeanwhile) {
    {
        CTempFileBeside temp("C:\\out.zg");
        WriteThrough(temp, "archive");
        // Made after the constructor has checked the target, so Commit must check it again.
        MakeDir("c/out.zg");
        Thrown t = CatchFileException([&] { temp.Commit(); });
        ASSERT_TRUE(t.bThrown);
        EXPECT_EQ(t.cause, CFileException::accessDenied);
        EXPECT_EQ(t.strFileName, "C:\\out.zg");
    }
    EXPECT_TRUE(fs::is_directory(Host("c/out.zg")));
    // Checked after the scope: a failed Commit leaves the removal of the temporary file to the
    // destructor.
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
}

TEST_F(CoreTest, RemoveAllTempFilesTakesEveryLiveOneAndNoneCanCommit) {
    WriteHostFile("c/a.zg", "A");
    CTempFileBeside first("C:\\a.zg");
    CTempFileBeside second("C:\\b.zg");
    WriteThrough(first, "new A");
    // The call takes no argument, so it must find the live objects through a record they share.
    // Both files go, whether written to or not.
    RemoveAllTempFiles();
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    // The object still exists but its file is gone, so Commit must fail and leave the old target
    // as it is.
    Thrown t = CatchFileException([&] { first.Commit(); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::fileNotFound);
    EXPECT_EQ(ReadHostFile("c/a.zg"), "A");
    EXPECT_FALSE(HostExists("c/b.zg"));
}

TEST_F(CoreTest, TempFileBesideReportsAFolderThatCannotTakeIt) {
    WriteHostFile("c/file", "F");
    // A missing folder counts as fileNotFound here, whereas CFile::Open reports badPath for it
    // with the same ENOENT.
    struct Row {
        const char* why;
        const char* target;
        int cause;
        LONG err;
    } rows[] = {
        {"folder missing", "C:\\nodir\\out.zg", CFileException::fileNotFound, ENOENT},
        {"folder is a file", "C:\\file\\out.zg", CFileException::badPath, ENOTDIR},
        {"unmapped drive", "Q:\\out.zg", CFileException::badPath, ENOENT},
    };
    for (const Row& r : rows) {
        Thrown t = CatchFileException([&] { CTempFileBeside temp(r.target); });
        ASSERT_TRUE(t.bThrown) << r.why;
        EXPECT_EQ(t.cause, r.cause) << r.why;
        EXPECT_EQ(t.lOsError, r.err) << r.why;
        EXPECT_EQ(t.strFileName, r.target) << r.why;
    }

    std::string why;
    // Comes last because GTEST_SKIP leaves the test at once; the rows above have run by then even
    // where no mount is possible.
    if (!MountTmpfs("c/ro", 1 << 16, true, &why))
        GTEST_SKIP() << why;
    Thrown t = CatchFileException([] { CTempFileBeside temp("C:\\ro\\out.zg"); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(t.lOsError, EROFS);
}
