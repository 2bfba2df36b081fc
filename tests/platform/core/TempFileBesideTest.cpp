// CTempFileBeside: the temporary file, unnamed or hidden, what may be replaced and how a
// replacement keeps the target's permission bits, links and name, what a new target's name may
// not take over, and the removal of what was not committed. Every case runs twice: with unnamed
// files, and with the hidden names of a file system that cannot make them.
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
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // prefix test. It also matches names a test plants itself, such as ".orlemo-taken", so
        // those are planted only after the folder has been checked for leftovers.
        if (name.rfind(".orlemo-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// Counts the direct entries whatever their names or types, a link or a subfolder as one each. Used
// beside TempNamesIn, it also catches a leftover whose name lacks the ".orlemo-" prefix.
size_t EntriesIn(const std::string& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The bytes go through a handle taken from temp, not through a path, so they reach the file temp
// made even if its name or folder has changed since. The CFile is closed here, before a caller
// commits.
void WriteThrough(const CTempFileBeside& temp, const std::string& bytes) {
    CFile file(temp.DuplicateHandle(), CFile::modeWrite, temp.GetTarget());
    file.Write(bytes.data(), UINT(bytes.size()));
    file.Close();
}

// The mask 07777 keeps the set-user-ID, set-group-ID and sticky bits along with the nine
// permission bits. A failed stat gives 0xFFFF, which lies above 07777, so it can't equal a mode
// some test expects. A link is followed to its file.
unsigned ModeOf(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
}

// Another user, for links planted by somebody else; root may give files away.
constexpr uid_t kNobody = 65534;

// The parameter chooses the kind of temporary file: true for unnamed, false for hidden names.
// Expectations that differ between the two ask Unnamed().
class TempFileTest : public CoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The switch is set outside any CTempFileBeside, so it has to be in place before the test
        // body constructs one.
        orlemo::tempfile::UseUnnamedFiles(GetParam());
    }
    void TearDown() override {
        // The setting outlives the fixture object, so it goes back to unnamed files here;
        // otherwise a HiddenName run would pass its mode on to whatever test follows in the
        // process.
        orlemo::tempfile::UseUnnamedFiles(true);
        CoreTest::TearDown();
    }
    bool Unnamed() const { return GetParam(); }
};

} // namespace

TEST_P(TempFileTest, ANewTargetIsNamedOnlyAtCommit) {
    MakeDir("c/sub");
    // The target below is the bare name "out.zg", so it is resolved against this current directory
    // and ends up in c/sub.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    // The mask 027 is in force only while the object is constructed and is put back before Commit.
    // The mode 0640 checked at the end (0666 with the bits of 027 cleared) therefore shows that
    // the mask at construction counts, not the one at commit.
    mode_t oldMask = umask(027);
    {
        CTempFileBeside temp("out.zg");
        umask(oldMask);
        EXPECT_FALSE(temp.ReplacesTarget());
        // Unnamed, the file is in no listing; hidden, it is one ".orlemo-" name.
        std::vector<std::string> names = TempNamesIn(Host("c/sub"));
        EXPECT_EQ(EntriesIn(Host("c/sub")), Unnamed() ? 0u : 1u);
        if (!Unnamed()) {
            ASSERT_EQ(names.size(), 1u);
            // Eight characters for ".orlemo-" and six varying ones make 14; the loop below looks
            // at those six, from index 8 on.
            ASSERT_EQ(names[0].size(), 14u) << names[0];
            for (char c : names[0].substr(8))
                ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << names[0];
        }
        EXPECT_FALSE(HostExists("c/sub/out.zg")) << "the target is not made before Commit";

        WriteThrough(temp, "archive");
        EXPECT_TRUE(temp.Commit());
    }
    umask(oldMask);
    EXPECT_EQ(ReadHostFile("c/sub/out.zg"), "archive");
    EXPECT_EQ(ModeOf(Host("c/sub/out.zg")), 0640u) << "0666 less the umask";
    // One entry means the hidden name is gone after the commit and only out.zg is left.
    EXPECT_EQ(EntriesIn(Host("c/sub")), 1u);
}

TEST_P(TempFileTest, NotCommittedLeavesNothingAndTheTargetAsItWas) {
    WriteHostFile("c/out.zg", "old");
    {
        CTempFileBeside temp("C:\\out.zg");
        EXPECT_TRUE(temp.ReplacesTarget());
        WriteThrough(temp, "half");
    }
    // Leaving the block without Commit ran the destructor, which has to drop the half-written
    // data: the target keeps its bytes, and the folder count of 1 is the target alone.
    EXPECT_EQ(ReadHostFile("c/out.zg"), "old");
    EXPECT_EQ(EntriesIn(Host("c")), 1u);
}

TEST_P(TempFileTest, TempFilesForOneTargetNeverShareANameAndShareTheirKey) {
    WriteHostFile("c/out.zg", "target");
    std::vector<std::unique_ptr<CTempFileBeside>> temps;
    for (int i = 0; i < 200; ++i)
        temps.push_back(std::make_unique<CTempFileBeside>("C:\\out.zg"));
    // All 200 objects are alive at this point, so 200 listed names mean that no two of them were
    // given the same one.
    EXPECT_EQ(TempNamesIn(Host("c")).size(), Unnamed() ? 0u : 200u);
    for (const auto& p : temps)
        EXPECT_EQ(p->GetTargetKey(), temps[0]->GetTargetKey());
    temps.clear();
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    EXPECT_EQ(ReadHostFile("c/out.zg"), "target");

    // A link to the target writes the same file; another name does not.
    fs::create_symlink("out.zg", Host("c/link.zg"));
    // The key stands for the file that would be written, not for the path given: a link and its
    // target share a key, while other.zg, which doesn't exist yet, has one of its own.
    CTempFileBeside direct("C:\\out.zg"), viaLink("C:\\link.zg"), other("C:\\other.zg");
    EXPECT_EQ(viaLink.GetTargetKey(), direct.GetTargetKey());
    EXPECT_NE(other.GetTargetKey(), direct.GetTargetKey());

    // The creation under each name is exclusive: a name already taken, by a file or by a
    // dangling symbolic link, is refused and left as it was.
    WriteHostFile("c/.orlemo-taken", "kept");
    fs::create_symlink(Host("c/elsewhere"), Host("c/.orlemo-link"));
    int fd = -1;
    // CreateNew hands back the errno value as its result. EEXIST for the dangling link matters as
    // much as for the file: following the link would have created c/elsewhere, which is checked
    // below.
    EXPECT_EQ(orlemo::sys::CreateNew(Host("c/.orlemo-taken"), fd), EEXIST);
    EXPECT_EQ(orlemo::sys::CreateNew(Host("c/.orlemo-link"), fd), EEXIST);
    EXPECT_EQ(ReadHostFile("c/.orlemo-taken"), "kept");
    EXPECT_FALSE(HostExists("c/elsewhere"));
}

TEST_P(TempFileTest, AReplacementKeepsThePermissionBitsOfTheReplacedFile) {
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
        // The mode is set after the content is written, since a write may clear the set-ID bits on
        // a file, and the rows with 04755 and 02755 need them in place when the temporary file is
        // made.
        ASSERT_EQ(chmod(Host("c/target").c_str(), r.before), 0);
        {
            CTempFileBeside temp("C:\\target");
            WriteThrough(temp, "new");
            EXPECT_TRUE(temp.Commit());
        }
        EXPECT_EQ(ReadHostFile("c/target"), "new") << r.why;
        // What is carried over is the lower nine bits: 04755 becomes 0755, and 0600 stays 0600
        // rather than widening to the 0666 less umask of a new file.
        EXPECT_EQ(ModeOf(Host("c/target")), r.after) << r.why;
        EXPECT_EQ(EntriesIn(Host("c")), 1u) << r.why;
    }
}

TEST_P(TempFileTest, ALinkAsTargetReplacesTheFileItLeadsToAndStays) {
    MakeDir("c/real");
    WriteHostFile("c/real/file.txt", "old");
    ASSERT_EQ(chmod(Host("c/real/file.txt").c_str(), 0600), 0);
    // The link text is relative, so it is resolved from the link's own folder, c, and not from the
    // current directory. The same text must still be there after the commit.
    fs::create_symlink("real/file.txt", Host("c/link"));
    {
        CTempFileBeside temp("C:\\link");
        EXPECT_EQ(TempNamesIn(Host("c/real")).size(), Unnamed() ? 0u : 1u)
            << "made beside the file the link leads to";
        WriteThrough(temp, "new");
        EXPECT_TRUE(temp.Commit());
    }
    EXPECT_TRUE(fs::is_symlink(Host("c/link")));
    EXPECT_EQ(fs::read_symlink(Host("c/link")), "real/file.txt");
    EXPECT_EQ(ReadHostFile("c/real/file.txt"), "new");
    EXPECT_EQ(ModeOf(Host("c/real/file.txt")), 0600u);
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    EXPECT_TRUE(TempNamesIn(Host("c/real")).empty());
}

TEST_P(TempFileTest, OnlyARegularFileMayBeReplaced) {
    MakeDir("c/dir");
    WriteHostFile("c/dir/inside", "I");
    ASSERT_EQ(mkfifo(Host("c/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mknod(Host("c/socket").c_str(), S_IFSOCK | 0600, 0), 0);
    WriteHostFile("c/linked", "L");
    // Renaming a new file over one of two hard links would part them, leaving the old content
    // under the other name. That is why such a file counts as not replaceable.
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
        // Without root the device node was not made, so the lstat below would fail for that row.
        if (r.bNeedsRoot && !bRoot)
            continue;
        struct stat before;
        // lstat looks at the entry itself. For the link rows the inode and mode compared are those
        // of the link, so a link swapped for a file would show up even if its content looked
        // right.
        ASSERT_EQ(lstat(Host(r.rel).c_str(), &before), 0) << r.why;
        // The refusal comes from the constructor, before a caller has written any data. The
        // exception carries the path as the caller gave it, not the host path.
        Thrown t = CatchFileException([&] { CTempFileBeside temp(r.target); });
        ASSERT_TRUE(t.bThrown) << r.why;
        EXPECT_EQ(t.cause, CFileException::accessDenied) << r.why;
        EXPECT_EQ(t.strFileName, r.target) << r.why;
        struct stat after;
        ASSERT_EQ(lstat(Host(r.rel).c_str(), &after), 0) << r.why;
        EXPECT_EQ(after.st_ino, before.st_ino) << r.why;
        EXPECT_EQ(after.st_mode, before.st_mode) << r.why;
        EXPECT_TRUE(TempNamesIn(Host("c")).empty()) << r.why;
    }
    EXPECT_EQ(ReadHostFile("c/dir/inside"), "I");
    EXPECT_EQ(ReadHostFile("c/linked-too"), "L");
    // Creating a file through the dangling link would have made c/nowhere.
    EXPECT_FALSE(HostExists("c/nowhere"));
}

TEST_P(TempFileTest, AFileTheUserMayNotWriteIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    WriteHostFile("c/ro", "R");
    ASSERT_EQ(chmod(Host("c/ro").c_str(), 0444), 0);
    // A rename needs write permission on the folder, not on the file it replaces, so the system
    // alone would let this read-only file be replaced. The refusal has to come from a check of the
    // target itself.
    Thrown t = CatchFileException([] { CTempFileBeside temp("C:\\ro"); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(ReadHostFile("c/ro"), "R");
}

TEST_P(TempFileTest, TheTemporaryFileIsWrittenThroughItsDescriptorNeverByName) {
    if (Unnamed())
        GTEST_SKIP() << "an unnamed file has no name to take";
    WriteHostFile("c/out.zg", "old");
    CTempFileBeside temp("C:\\out.zg");
    std::vector<std::string> names = TempNamesIn(Host("c"));
    ASSERT_EQ(names.size(), 1u);
    std::string tempRel = "c/" + names[0];
    // Another file takes the temporary file's name: the writes still go to the file made.
    ASSERT_EQ(rename(Host(tempRel).c_str(), Host("c/moved").c_str()), 0);
    WriteHostFile(tempRel, "intruder");
    WriteThrough(temp, "archive");
    EXPECT_EQ(ReadHostFile("c/moved"), "archive");
    EXPECT_EQ(ReadHostFile(tempRel), "intruder");
    // And the file under the name is not renamed over the target.
    Thrown t = CatchFileException([&] { temp.Commit(); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.strFileName, "C:\\out.zg");
    EXPECT_EQ(ReadHostFile("c/out.zg"), "old");
}

TEST_P(TempFileTest, WhatTookANewTargetsNameMeanwhileIsLeftAlone) {
    struct Row {
        const char* why;
        void (*plant)(const std::string& at);
    } rows[] = {
        {"a file", [](const std::string& at) { fs::copy_file("/proc/version", at); }},
        {"a link to another file",
         [](const std::string& at) { fs::create_symlink(at + ".victim", at); }},
        {"a link that leads nowhere",
         [](const std::string& at) { fs::create_symlink(at + ".nowhere", at); }},
        {"a folder", [](const std::string& at) { fs::create_directory(at); }},
    };
    for (const Row& r : rows) {
        // The previous row left a file, a link or a folder under this name. A link is removed as
        // such, without touching what it leads to.
        fs::remove_all(Host("c/t.bin"));
        WriteHostFile("c/t.bin.victim", "victim");
        {
            CTempFileBeside temp("C:\\t.bin");
            WriteThrough(temp, "entry");
            // The plant comes after construction, when the name was still free, so temp holds it
            // for a new target and Commit is the step that meets the obstacle.
            r.plant(Host("c/t.bin"));
            // A new target whose name was taken gives a plain false. A confirmed target that
            // changed is reported by an exception instead, as the next test expects.
            EXPECT_FALSE(temp.Commit()) << r.why;
        }
        EXPECT_EQ(ReadHostFile("c/t.bin.victim"), "victim") << r.why;
        EXPECT_TRUE(TempNamesIn(Host("c")).empty()) << r.why;
        // symlink_status doesn't follow links, so this content check runs for a planted file but
        // not for a planted link; for the link to the victim, the check of the victim's text above
        // does the work.
        if (fs::is_regular_file(fs::symlink_status(Host("c/t.bin")))) {
            EXPECT_NE(ReadHostFile("c/t.bin"), "entry") << r.why;
        }
        if (fs::is_directory(fs::symlink_status(Host("c/t.bin")))) {
            EXPECT_EQ(EntriesIn(Host("c/t.bin")), 0u) << r.why;
        }
    }
}

TEST_P(TempFileTest, AReplacedTargetThatChangedMeanwhileIsRefused) {
    WriteHostFile("c/victim", "victim");
    WriteHostFile("c/other", "other");
    struct Row {
        const char* why;
        bool bLinkFirst; // the confirmed target is a link to c/other, else a file
        // A plain function pointer takes only lambdas without captures, so the host root is handed
        // in as an argument instead of being captured from the fixture.
        void (*change)(const std::string& target, const std::string& root);
    } rows[] = {
        {"the file became a folder", false,
         [](const std::string& at, const std::string&) {
             fs::remove(at);
             fs::create_directory(at);
         }},
        {"the file became a link to another file", false,
         [](const std::string& at, const std::string& root) {
             fs::remove(at);
             fs::create_symlink(root + "/c/victim", at);
         }},
        {"the link now leads to another file", true,
         [](const std::string& at, const std::string& root) {
             fs::remove(at);
             fs::create_symlink(root + "/c/victim", at);
         }},
    };
    for (const Row& r : rows) {
        fs::remove_all(Host("c/out"));
        if (r.bLinkFirst)
            fs::create_symlink(Host("c/other"), Host("c/out"));
        else
            WriteHostFile("c/out", "old");
        {
            CTempFileBeside temp("C:\\out");
            WriteThrough(temp, "new");
            // The constructor has already settled which file is to be replaced. In the third row
            // that was c/other, and the link now leads to c/victim; neither may receive "new".
            r.change(Host("c/out"), m_strRoot);
            Thrown t = CatchFileException([&] { temp.Commit(); });
            ASSERT_TRUE(t.bThrown) << r.why;
            EXPECT_EQ(t.cause, CFileException::accessDenied) << r.why;
            EXPECT_EQ(t.strFileName, "C:\\out") << r.why;
        }
        EXPECT_EQ(ReadHostFile("c/victim"), "victim") << r.why;
        EXPECT_EQ(ReadHostFile("c/other"), "other") << r.why;
        EXPECT_TRUE(TempNamesIn(Host("c")).empty()) << r.why;
    }
}

TEST_P(TempFileTest, AConfirmedTargetThatWentAwayIsNamedAsANewOne) {
    MakeDir("c/real");
    WriteHostFile("c/real/file", "the link's file");
    WriteHostFile("c/plain", "old");
    fs::create_symlink(Host("c/real/file"), Host("c/link"));
    for (const char* name : {"link", "plain"}) {
        {
            CTempFileBeside temp((std::string("C:\\") + name).c_str());
            WriteThrough(temp, "new");
            // For "link" this removes the link and leaves c/real/file in place. The commit must
            // then create a regular file at c/link and not fall back on the file the link used to
            // lead to.
            fs::remove(Host(std::string("c/") + name));
            EXPECT_TRUE(temp.Commit()) << name;
        }
        EXPECT_EQ(ReadHostFile(std::string("c/") + name), "new") << name;
        EXPECT_FALSE(fs::is_symlink(Host(std::string("c/") + name))) << name;
    }
    EXPECT_EQ(ReadHostFile("c/real/file"), "the link's file");
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    EXPECT_TRUE(TempNamesIn(Host("c/real")).empty());
}

TEST_P(TempFileTest, ALinkPlantedInASharedStickyFolderIsNeverFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can plant a link owned by another user";
    MakeDir("c/sticky");
    ASSERT_EQ(chmod(Host("c/sticky").c_str(), 01777), 0);
    WriteHostFile("c/victim", "root's");
    struct Row {
        const char* why;
        uid_t folderOwner;
        uid_t linkOwner;
        // The link is followed when its owner is the user running the test (0) or the folder's
        // owner. In the first row the link belongs to 65534 while both of those are 0, so it is
        // refused.
        bool bFollowed;
    } rows[] = {
        {"another user's link in root's sticky folder", 0, kNobody, false},
        {"the user's own link", 0, 0, true},
        {"the folder owner's link", kNobody, kNobody, true},
    };
    for (const Row& r : rows) {
        WriteHostFile("c/victim", "root's");
        ASSERT_EQ(chown(Host("c/sticky").c_str(), r.folderOwner, 0), 0);
        fs::remove(Host("c/sticky/planted.bin"));
        fs::create_symlink(Host("c/victim"), Host("c/sticky/planted.bin"));
        // lchown changes the owner of the link itself; chown would follow it and give the victim
        // away.
        ASSERT_EQ(lchown(Host("c/sticky/planted.bin").c_str(), r.linkOwner, 0), 0);
        // The whole sequence sits inside the lambda, so the row passes whether the refusal comes
        // at construction or at commit, as long as the victim keeps its text.
        Thrown t = CatchFileException([&] {
            CTempFileBeside temp("C:\\sticky\\planted.bin");
            WriteThrough(temp, "entry");
            EXPECT_TRUE(temp.Commit());
        });
        EXPECT_EQ(t.bThrown, !r.bFollowed) << r.why;
        if (t.bThrown) {
            EXPECT_EQ(t.cause, CFileException::accessDenied) << r.why;
        }
        EXPECT_EQ(ReadHostFile("c/victim"), r.bFollowed ? "entry" : "root's") << r.why;
        EXPECT_TRUE(fs::is_symlink(Host("c/sticky/planted.bin"))) << r.why;
    }
}

TEST_P(TempFileTest, AFolderMovedOrSwappedForALinkKeepsTheOutputInIt) {
    MakeDir("c/out");
    MakeDir("d/outside");
    {
        CTempFileBeside temp("C:\\out\\t.bin");
        WriteThrough(temp, "entry");
        // The path C:\out now leads to d/outside, while the folder itself lives on as out.moved.
        // The commit has to go by the folder found at construction; resolving the path again would
        // put t.bin in d/outside.
        ASSERT_EQ(rename(Host("c/out").c_str(), Host("c/out.moved").c_str()), 0);
        fs::create_directory_symlink(Host("d/outside"), Host("c/out"));
        EXPECT_TRUE(temp.Commit());
    }
    EXPECT_EQ(ReadHostFile("c/out.moved/t.bin"), "entry");
    EXPECT_EQ(EntriesIn(Host("c/out.moved")), 1u);
    EXPECT_EQ(EntriesIn(Host("d/outside")), 0u);

    // Not committed: nothing stays in the moved folder either.
    {
        CTempFileBeside temp("C:\\out.moved\\u.bin");
        WriteThrough(temp, "half");
        ASSERT_EQ(rename(Host("c/out.moved").c_str(), Host("c/out.again").c_str()), 0);
    }
    // The one entry is t.bin from the first half; u.bin and any hidden name are gone even though
    // the folder moved before the destructor ran.
    EXPECT_EQ(EntriesIn(Host("c/out.again")), 1u);
}

TEST_P(TempFileTest, RemoveAllTempFilesTakesEveryLiveOneAndNoneCanCommit) {
    WriteHostFile("c/a.zg", "A");
    CTempFileBeside first("C:\\a.zg");
    CTempFileBeside second("C:\\b.zg");
    WriteThrough(first, "new A");
    // One call reaches both live objects, one replacing a.zg and one for a new b.zg. The objects
    // themselves stay alive, so a later Commit must report that its file is gone rather than
    // succeed or touch the target.
    RemoveAllTempFiles();
    EXPECT_TRUE(TempNamesIn(Host("c")).empty());
    for (CTempFileBeside* p : {&first, &second}) {
        Thrown t = CatchFileException([&] { p->Commit(); });
        ASSERT_TRUE(t.bThrown);
        EXPECT_EQ(t.cause, CFileException::fileNotFound);
    }
    EXPECT_EQ(ReadHostFile("c/a.zg"), "A");
    EXPECT_FALSE(HostExists("c/b.zg"));
}

TEST_P(TempFileTest, TempFileBesideReportsAFolderThatCannotTakeIt) {
    WriteHostFile("c/file", "F");
    struct Row {
        const char* why;
        const char* target;
        int cause;
        // The cause can't be derived from this errno value alone: ENOENT goes with fileNotFound
        // for a missing folder but with badPath for an unmapped drive.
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
    // The mount may not be possible where the tests run. It comes last so that a skip still leaves
    // the rows above checked.
    if (!MountTmpfs("c/ro", 1 << 16, true, &why))
        GTEST_SKIP() << why;
    Thrown t = CatchFileException([] { CTempFileBeside temp("C:\\ro\\out.zg"); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(t.lOsError, EROFS);
}

INSTANTIATE_TEST_SUITE_P(Modes, TempFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unnamed" : "HiddenName";
                         });
