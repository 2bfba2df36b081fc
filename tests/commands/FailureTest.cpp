// What the commands do when something fails or is refused: one message that says why, no
// temporary file left behind, and an existing file at the target exactly as it was.
#include "tests/support/CommandFixture.h"

#include "res/Resource.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <zlib.h>

#include <cstring>
#include <random>

namespace orlemo::commands::test {
namespace {

// Put at a target before a command runs and compared afterwards, so that a failed command which
// truncated, replaced or partly wrote the target shows up as different content.
const char kOld[] = "the old content";

// The seed is fixed, so every run gets the same bytes. Random bytes matter for the disk-full test:
// deflate cannot shrink them noticeably, so the archive stays about as large as its source.
std::string RandomBytes(size_t n) {
    std::mt19937 rng(99);
    std::string bytes(n, '\0');
    for (char& b : bytes)
        b = (char)(rng() & 0xFF);
    return bytes;
}

// Compress and Decompress drive one whole command each and must be called inside RunInDialog,
// since they need the live dialog and its event loop. The responder collects boxes over the whole
// test, which is why tests check the first failure with ExpectOneBox and later ones with
// BoxTexts().back().
class CommandFailureTest : public CommandTest {
protected:
    // Mounts a tmpfs of nKiB over D:'s folder; with bReadOnly it is made read-only after
    // D:\out.zg and D:\out.bin got kOld. Skips the test when the process may not mount.
    bool MountDrive(int nKiB, bool bReadOnly) {
        std::string host = m_root + "/d";
        std::string options = "size=" + std::to_string(nKiB) + "k";
        // Mounting needs root and may be refused even then. On false nothing was mounted or
        // written, and the caller chooses between skipping and another way to set up the drive.
        if (geteuid() != 0 || mount("tmpfs", host.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        // Recorded straight after the mount, so that the folder is on the unmount list whatever
        // the following steps do.
        m_mounts.push_back(host);
        // Written after the mount, which hides whatever the folder held before, and ahead of the
        // remount, after which no file can be created.
        WriteFile("D:\\out.zg", kOld);
        WriteFile("D:\\out.bin", kOld);
        if (bReadOnly) {
            // A remount changes the flags of the existing tmpfs and keeps its files, so both old
            // targets remain readable for the later comparison.
            EXPECT_EQ(mount("tmpfs", host.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        return true;
    }

    // The source row is looked up in C:\data. The order counts: the listing must hold the row
    // before it is selected, and the answer must be ready before the command brings up its save
    // dialog. Waiting for the jobs lets the caller check boxes and files at once.
    void Compress(const std::string& row, const std::string& target) {
        ShowFolder("C:\\data");
        SelectRow(row);
        AnswerSaveWith(target);
        Command(IDC_COMPRESS);
        WaitForJobs();
    }

    void Decompress(const std::string& row, const std::string& target) {
        ShowFolder("C:\\data");
        SelectRow(row);
        AnswerSaveWith(target);
        Command(IDC_DECOMPRESS);
        WaitForJobs();
    }

    // Compares the complete list of boxes, so it also fails on a second message and can only be
    // used while no earlier command of the test has shown one. The bar must be hidden and back at
    // 0, as after a successful job.
    void ExpectOneBox(const std::string& text) {
        EXPECT_EQ(m_responder.BoxTexts(), std::vector<std::string>{text});
        EXPECT_FALSE(m_pDlg->m_progress.IsWindowVisible());
        EXPECT_EQ(m_pDlg->m_progress.GetPos(), 0);
    }
};

TEST_F(CommandFailureTest, SourceRemovedAfterTheClick) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    WriteFile("C:\\data\\a.zg", kOld);
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        m_responder.m_fileAnswer = [this](const ui::Prompt&) {
            // The handler runs while the save dialog is being answered, which is after the click
            // took the selection. A descriptor already open would keep an unlinked file readable,
            // so the expected message depends on the source being opened by name after this point.
            unlink(Host("C:\\data\\a.txt").c_str());
            ui::Answer answer;
            answer.result = IDOK;
            answer.path = "C:\\data\\a.zg";
            return answer;
        };
        Command(IDC_COMPRESS);
        WaitForJobs();
        ExpectOneBox("压缩失败:C:\\data\\a.txt\n找不到文件");
        EXPECT_EQ(ReadFile("C:\\data\\a.zg"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
        // The row existed when it was selected; only a fresh listing of the folder can have
        // dropped it.
        EXPECT_FALSE(HasRow("a.txt")) << "the listing was restarted";
    });
}

TEST_F(CommandFailureTest, TargetInsideAFileIsABadPath) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    RunInDialog([&] {
        // The target uses the regular file a.txt as if it were a folder, so no file can be created
        // below it. The file is also the source here and must keep its bytes.
        Compress("a.txt", "C:\\data\\a.txt\\out.zg");
        ExpectOneBox("压缩失败:C:\\data\\a.txt\n路径无效");
        Decompress("x.zg", "C:\\data\\a.txt\\out.bin");
        // The box of the compress command is still in the list, so only the last entry belongs to
        // this command.
        EXPECT_EQ(m_responder.BoxTexts().back(), "解压失败:C:\\data\\x.zg\n路径无效");
        EXPECT_EQ(ReadFile("C:\\data\\a.txt"), "abc");
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, ReadOnlyTargetFolder) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    // As root a folder's mode is no bar, so root gets a read-only tmpfs; others a folder of
    // mode 0555.
    bool bMounted = MountDrive(1024, true);
    if (!bMounted) {
        // Mode bits do not stop root, so for root the fallback below would test nothing; a failed
        // mount is an error there.
        ASSERT_NE(geteuid(), 0u) << "root could not mount a tmpfs";
        WriteFile("D:\\out.zg", kOld);
        WriteFile("D:\\out.bin", kOld);
        // Has to follow the two writes: mode 0555 bars this user from creating entries in the
        // folder.
        ASSERT_EQ(chmod((m_root + "/d").c_str(), 0555), 0);
    }
    RunInDialog([&] {
        Compress("a.txt", "D:\\out.zg");
        ExpectOneBox("压缩失败:C:\\data\\a.txt\n拒绝访问");
        Decompress("x.zg", "D:\\out.bin");
        EXPECT_EQ(m_responder.BoxTexts().back(), "解压失败:C:\\data\\x.zg\n拒绝访问");
        EXPECT_EQ(ReadFile("D:\\out.zg"), kOld);
        EXPECT_EQ(ReadFile("D:\\out.bin"), kOld);
        EXPECT_TRUE(TempFilesIn("D:\\").empty());
    });
    // Gives the write permission back, without which a user other than root could not remove the
    // folder's files when the temporary tree is cleaned up.
    if (!bMounted)
        chmod((m_root + "/d").c_str(), 0755);
}

TEST_F(CommandFailureTest, FolderAtTheTargetIsNotReplaced) {
    MakeFolder("C:\\data");
    MakeFolder("C:\\data\\sub");
    // A file inside makes any replacement or emptying of the folder visible.
    WriteFile("C:\\data\\sub\\keep.txt", kOld);
    WriteFile("C:\\data\\a.txt", "abc");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    RunInDialog([&] {
        Compress("a.txt", "C:\\data\\sub");
        ExpectOneBox("压缩失败:C:\\data\\a.txt\n拒绝访问");
        Decompress("x.zg", "C:\\data\\sub");
        EXPECT_EQ(m_responder.BoxTexts().back(), "解压失败:C:\\data\\x.zg\n拒绝访问");
        EXPECT_EQ(ReadFile("C:\\data\\sub\\keep.txt"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, OnlyARegularFileAtTheTargetIsReplaced) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    // A FIFO is a hard case for code that simply opens its target: opening one for writing blocks
    // until a reader appears.
    ASSERT_EQ(mkfifo(Host("C:\\data\\fifo").c_str(), 0600), 0);
    // Creates just the socket's directory entry; no process has to bind or listen.
    ASSERT_EQ(mknod(Host("C:\\data\\socket").c_str(), S_IFSOCK | 0600, 0), 0);
    // A file with another hard link: a rename would split the two names.
    WriteFile("C:\\data\\linked", kOld);
    ASSERT_EQ(link(Host("C:\\data\\linked").c_str(), Host("C:\\data\\other").c_str()), 0);
    std::vector<std::string> targets = {"C:\\data\\fifo", "C:\\data\\socket", "C:\\data\\linked"};
    // As root, decompressing onto a device node replaced it with a regular file.
    if (geteuid() == 0) {
        // Device 1:7 is /dev/full on Linux, where every write fails with "no space". A command
        // that wrote into the node would therefore report a full disk and not the refusal expected
        // below.
        ASSERT_EQ(mknod(Host("C:\\data\\full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
        targets.push_back("C:\\data\\full");
    }
    RunInDialog([&] {
        for (const std::string& target : targets) {
            SCOPED_TRACE(target);
            struct stat before;
            // lstat describes the entry itself and would not follow a link put in its place.
            ASSERT_EQ(lstat(Host(target).c_str(), &before), 0);
            Compress("a.txt", target);
            EXPECT_EQ(m_responder.BoxTexts().back(), "压缩失败:C:\\data\\a.txt\n拒绝访问");
            Decompress("x.zg", target);
            EXPECT_EQ(m_responder.BoxTexts().back(), "解压失败:C:\\data\\x.zg\n拒绝访问");
            struct stat after;
            ASSERT_EQ(lstat(Host(target).c_str(), &after), 0);
            // Renaming a new file over the target would give the name another inode. The mode
            // check adds the file type and permission bits, which covers a change made in place.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
        // This name shares its inode with "linked", so it would show bytes written through the
        // other name, while the inode check above covers a split of the two.
        EXPECT_EQ(ReadFile("C:\\data\\other"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, AReplacedTargetKeepsItsPermissionBitsAndItsLink) {
    MakeFolder("C:\\data");
    MakeFolder("C:\\data\\real");
    WriteFile("C:\\data\\a.txt", "abc");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    WriteFile("C:\\data\\private.zg", kOld);
    ASSERT_EQ(chmod(Host("C:\\data\\private.zg").c_str(), 0600), 0);
    WriteFile("C:\\data\\real\\out.txt", kOld);
    ASSERT_EQ(chmod(Host("C:\\data\\real\\out.txt").c_str(), 0640), 0);
    // A relative link is resolved from the folder that holds it, so it leads to
    // C:\data\real\out.txt.
    ASSERT_EQ(symlink("real/out.txt", Host("C:\\data\\link.txt").c_str()), 0);
    RunInDialog([&] {
        Compress("a.txt", "C:\\data\\private.zg");
        Decompress("x.zg", "C:\\data\\link.txt");
        EXPECT_TRUE(m_responder.BoxTexts().empty());
    });
    struct stat st;
    ASSERT_EQ(stat(Host("C:\\data\\private.zg").c_str(), &st), 0);
    // The mask drops the file type bits and keeps permissions with setuid, setgid and sticky, so
    // 0100600 becomes 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "a private file stays private";
    // Without proof that the archive was really replaced, the unchanged mode would say nothing.
    EXPECT_NE(ReadFile("C:\\data\\private.zg"), kOld);
    // lstat looks at the link, whereas the stat below follows it to the file that received the
    // output.
    ASSERT_EQ(lstat(Host("C:\\data\\link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadFile("C:\\data\\real\\out.txt"), "abc");
    ASSERT_EQ(stat(Host("C:\\data\\real\\out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    // The output lands in this folder and not beside the link, so a leftover could be in either
    // place.
    EXPECT_TRUE(TempFilesIn("C:\\data\\real").empty());
}

TEST_F(CommandFailureTest, ReadOnlyFileAtTheTargetIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file, so no file is read-only to it";
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    WriteFile("C:\\data\\a.zg", kOld);
    // The folder stays writable, so the system would allow a rename over this file. The refusal
    // must therefore come from looking at the target's own permissions.
    ASSERT_EQ(chmod(Host("C:\\data\\a.zg").c_str(), 0444), 0);
    RunInDialog([&] {
        Compress("a.txt", "C:\\data\\a.zg");
        ExpectOneBox("压缩失败:C:\\data\\a.txt\n拒绝访问");
        EXPECT_EQ(ReadFile("C:\\data\\a.zg"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, DiskFull) {
    MakeFolder("C:\\data");
    // 2 MiB against a drive of 256 KiB: both the barely compressible archive and the unpacked file
    // are about eight times too large.
    std::string bytes = RandomBytes(2 << 20);
    WriteFile("C:\\data\\a.bin", bytes);
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.bin", bytes);
    if (!MountDrive(256, false))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    RunInDialog([&] {
        Compress("a.bin", "D:\\out.zg");
        ExpectOneBox("压缩失败:C:\\data\\a.bin\n磁盘已满");
        Decompress("x.zg", "D:\\out.bin");
        EXPECT_EQ(m_responder.BoxTexts().back(), "解压失败:C:\\data\\x.zg\n磁盘已满");
        EXPECT_EQ(ReadFile("D:\\out.zg"), kOld);
        EXPECT_EQ(ReadFile("D:\\out.bin"), kOld);
        EXPECT_TRUE(TempFilesIn("D:\\").empty());
    });
}

using orlemo::test::Le16;
using orlemo::test::Le32;
using orlemo::test::Put32;

// Offset of the central header: the end record (no comment) holds it at 16.
size_t CentralHeader(const std::string& b) {
    // Needs an archive of at least 22 bytes that still has its end record. For 500 bytes the
    // offset is read at 500 - 22 + 16 = 494. With a single entry, the header found is that
    // entry's.
    return Le32(b, b.size() - 22 + 16);
}
// Offset of the entry's data after the local header with its name and extra field.
size_t EntryData(const std::string& b) {
    // The fixed part of a local header is 30 bytes. A name of 13 bytes with no extra field puts
    // the data at 43.
    return 30 + Le16(b, 26) + Le16(b, 28);
}

// One way to spoil a good archive in memory, with the message it must lead to. The damage is a
// plain function pointer, so the lambdas in the table cannot capture anything.
struct DamageCase {
    const char* label;
    void (*damage)(std::string& archive);
    const char* reason;
    bool bDialog; // the failure comes after the save dialog
};
// GoogleTest finds this overload by argument lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.label;
}

// The single entry's local header starts at offset 0. The fields edited in both headers sit 2
// bytes later in the central one: flags 6 and 8, method 8 and 10, CRC 14 and 16, sizes 18/22 and
// 20/24. Changing both copies keeps them in agreement, so that the case gets past the comparison
// of the headers and fails for its own reason.
const DamageCase kDamages[] = {
    {"Truncated", [](std::string& b) { b.resize(b.size() / 2); }, "不是有效的.zg压缩文件", false},
    {"ForeignFile", [](std::string& b) { b = "plain text, not an archive\n"; },
     "不是有效的.zg压缩文件", false},
    // Block type 3 does not exist.
    {"DamagedData", [](std::string& b) { b[EntryData(b)] = (char)0xFF; }, "压缩数据已损坏", true},
    {"EndsBeforeItsSize",
     [](std::string& b) {
         // The recorded size grows from 10,000 to 11,000 in both headers, while the stream still
         // yields 10,000 bytes. The shortfall is known only once the data has been inflated, hence
         // after the dialog.
         Put32(b, 22, Le32(b, 22) + 1000);
         Put32(b, CentralHeader(b) + 24, Le32(b, CentralHeader(b) + 24) + 1000);
     },
     "压缩数据已损坏", true},
    // Method 12 (bzip2) is known to other readers, not to this one: refused before the dialog.
    {"UnknownMethod",
     [](std::string& b) {
         // Methods are 16-bit little-endian numbers; setting the low byte is enough because the
         // high byte is 0.
         b[8] = 12;
         b[CentralHeader(b) + 10] = 12;
     },
     "不是有效的.zg压缩文件", false},
    {"CrcMismatch",
     [](std::string& b) {
         // One flipped bit in both copies leaves the headers consistent and the stream valid, so
         // the error appears only when the CRC of the complete output is compared.
         Put32(b, 14, Le32(b, 14) ^ 1);
         Put32(b, CentralHeader(b) + 16, Le32(b, CentralHeader(b) + 16) ^ 1);
     },
     "压缩文件已损坏(CRC校验错误)", true},
    // The directory records the first 100 bytes and their CRC-32; the stream holds 10,000.
    {"StreamLongerThanItsSize",
     [](std::string& b) {
         // MakeBytes is deterministic, so these are the first 100 bytes the archive really holds.
         // Size and CRC then both match for a reader that stops at 100, and only the surplus in
         // the stream gives the damage away.
         const std::string part = MakeBytes(10000).substr(0, 100);
         const DWORD dwCrc = (DWORD)crc32(0L, (const Bytef*)part.data(), (uInt)part.size());
         // The + 2 makes up for the shift between the headers: at + 14 and at + 22 hit 14 and 22
         // in the local one, 16 and 24 in the central one.
         for (size_t at : {size_t(0), CentralHeader(b) + 2}) {
             Put32(b, at + 14, dwCrc);
             Put32(b, at + 22, 100);
         }
     },
     "压缩数据已损坏", true},
    // Method 0 with the deflated sizes: stored data whose two sizes differ.
    {"StoredSizesDiffer",
     [](std::string& b) {
         // Stored data is copied as it is, so its two sizes must be equal. The headers alone show
         // the contradiction, and no dialog comes up.
         b[8] = 0;
         b[CentralHeader(b) + 10] = 0;
     },
     "压缩数据已损坏", false},
    {"FirstEntryAFolder", [](std::string& b) { Put32(b, CentralHeader(b) + 38, 0x10); },
     "压缩文件中的第一项是文件夹", false},
    // The local header is checked against the directory when the archive is opened, so that
    // its damage is known before the user picks a name.
    {"LocalSignature", [](std::string& b) { b[3] = 0x05; }, "不是有效的.zg压缩文件", false},
    {"LocalMethodDiffers", [](std::string& b) { b[8] = 0; }, "不是有效的.zg压缩文件", false},
    {"LocalCrcDiffers", [](std::string& b) { Put32(b, 14, Le32(b, 14) ^ 0x100); },
     "不是有效的.zg压缩文件", false},
    {"LocalSizeDiffers", [](std::string& b) { Put32(b, 22, Le32(b, 22) + 1); },
     "不是有效的.zg压缩文件", false},
    {"LocalNameLengthDiffers", [](std::string& b) { b[26] = (char)(b[26] + 1); },
     "不是有效的.zg压缩文件", false},
    {"LocalHeaderOutsideTheFile",
     [](std::string& b) { Put32(b, CentralHeader(b) + 42, (DWORD)b.size()); },
     "不是有效的.zg压缩文件", false},
    {"DataPastTheEndOfTheFile",
     [](std::string& b) {
         // The data starts behind the local header, so a compressed size equal to the whole file
         // must reach past its end.
         Put32(b, 18, (DWORD)b.size());
         Put32(b, CentralHeader(b) + 20, (DWORD)b.size());
     },
     "不是有效的.zg压缩文件", false},
    {"EntryCountZero",
     [](std::string& b) {
         // The end record counts entries twice, for this disk at 8 and in total at 10. The count
         // is 1, so clearing the low bytes makes both 0.
         b[b.size() - 22 + 8] = 0;
         b[b.size() - 22 + 10] = 0;
     },
     "不是有效的.zg压缩文件", false},
    // Encryption is said as such, before the dialog, wherever its mark is: never damage.
    {"EncryptedBit0",
     [](std::string& b) {
         b[6] |= 1;
         b[CentralHeader(b) + 8] |= 1;
     },
     "压缩文件已加密,无法解压!", false},
    {"EncryptedBit6",
     [](std::string& b) {
         // Bit 6 marks strong encryption. Bit 0 stays clear here, so a reader that tests only bit
         // 0 would miss it.
         b[6] |= 0x40;
         b[CentralHeader(b) + 8] |= 0x40;
     },
     "压缩文件已加密,无法解压!", false},
    {"EncryptedBitInTheLocalHeaderOnly", [](std::string& b) { b[6] |= 1; },
     "压缩文件已加密,无法解压!", false},
    {"AesMethod99",
     [](std::string& b) {
         // Method 99 marks AES entries. It is no method the reader can unpack either, so the
         // encryption must be recognised before the method is refused as in UnknownMethod.
         b[6] |= 1;
         b[8] = 99;
         b[CentralHeader(b) + 8] |= 1;
         b[CentralHeader(b) + 10] = 99;
     },
     "压缩文件已加密,无法解压!", false},
};

// Takes the helpers from the fixture and adds the parameter, so each damage runs as a test with
// its own folder and dialog.
class DamagedArchiveTest : public CommandFailureTest,
                           public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedArchiveTest, FailsWithItsReasonAndKeepsTheTarget) {
    const DamageCase& c = GetParam();
    MakeFolder("C:\\data");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", MakeBytes(10000));
    std::string archive = ReadFile("C:\\data\\x.zg");
    c.damage(archive);
    WriteFile("C:\\data\\x.zg", archive);
    WriteFile("C:\\data\\out.txt", kOld);
    RunInDialog([&] {
        Decompress("x.zg", "C:\\data\\out.txt");
        ExpectOneBox(std::string("解压失败:C:\\data\\x.zg\n") + c.reason);
        // Decompress prepares a save answer in every case. The number of dialogs tells whether the
        // archive was refused on opening or failed later, while its data was unpacked.
        EXPECT_EQ(m_responder.Prompts(ui::Prompt::FileDialog).size(), c.bDialog ? 1u : 0u);
        EXPECT_EQ(ReadFile("C:\\data\\out.txt"), kOld);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

// Labels become part of the test names, so a new case needs a unique one made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedArchiveTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CommandFailureTest, ArchiveOverItsSourceIsRefused) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    ASSERT_EQ(link(Host("C:\\data\\a.txt").c_str(), Host("C:\\data\\hard.txt").c_str()), 0);
    ASSERT_EQ(symlink("a.txt", Host("C:\\data\\soft.txt").c_str()), 0);
    RunInDialog([&] {
        // The same file reached in four ways: its own path, a path with a "." component, a hard
        // link and a symbolic link. Comparing path strings would catch only the first. The hard
        // link also gives the source a second name, yet the message must be this one and not the
        // general refusal for linked targets.
        for (const char* target : {"C:\\data\\a.txt", "C:\\data\\.\\a.txt", "C:\\data\\hard.txt",
                                   "C:\\data\\soft.txt"}) {
            Compress("a.txt", target);
            EXPECT_EQ(m_responder.BoxTexts().back(), "不能用压缩文件覆盖正在压缩的文件!") << target;
        }
        // back() alone could be satisfied by the box of the previous round; the total proves that
        // each attempt showed its own.
        EXPECT_EQ(m_responder.BoxTexts().size(), 4u);
        EXPECT_EQ(ReadFile("C:\\data\\a.txt"), "abc");
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, OutputOverItsArchiveIsRefused) {
    MakeFolder("C:\\data");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    std::string archive = ReadFile("C:\\data\\x.zg");
    // A second name for the same inode, which only a comparison of file identity can recognise as
    // the archive.
    ASSERT_EQ(link(Host("C:\\data\\x.zg").c_str(), Host("C:\\data\\hard.zg").c_str()), 0);
    RunInDialog([&] {
        for (const char* target : {"C:\\data\\x.zg", "C:\\data\\hard.zg"}) {
            Decompress("x.zg", target);
            EXPECT_EQ(m_responder.BoxTexts().back(), "不能把文件解压到压缩文件本身!") << target;
        }
        EXPECT_EQ(m_responder.BoxTexts().size(), 2u);
        EXPECT_EQ(ReadFile("C:\\data\\x.zg"), archive);
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

// A row the test puts into the list: it survives until the next restart empties the list.
void AddMarker(CMainDlg* pDlg, const char* name) {
    // No file stands behind the row, so a new listing cannot bring it back.
    pDlg->m_listFiles.InsertItem(0, name);
}

TEST_F(CommandFailureTest, CancelledCompressWritesNothingAndRestartsOnce) {
    MakeFolder("C:\\data");
    WriteFile("C:\\data\\a.txt", "abc");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("a.txt");
        AddMarker(m_pDlg, "marker");
        // No file answer is set, so the responder cancels the save dialog.
        Command(IDC_COMPRESS);
        EXPECT_TRUE(HasRow("marker")) << "the click itself does not restart the listing";
        WaitForJobs();
        EXPECT_FALSE(HasRow("marker")) << "the worker's end restarts the listing";
        EXPECT_EQ(m_responder.Prompts(ui::Prompt::FileDialog).size(), 1u);
        EXPECT_TRUE(m_responder.BoxTexts().empty());
        // The trace holds written pieces as well as bar messages, so an empty one also shows that
        // nothing was written.
        EXPECT_TRUE(m_trace.Events().empty()) << "no progress bar";
        EXPECT_FALSE(Exists("C:\\data\\a.zg"));
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

TEST_F(CommandFailureTest, CancelledDecompressWritesNothingAndRestartsTwice) {
    MakeFolder("C:\\data");
    MakeArchive("C:\\data\\x.zg", "C:\\data\\a.txt", "abc");
    RunInDialog([&] {
        ShowFolder("C:\\data");
        SelectRow("x.zg");
        AddMarker(m_pDlg, "first");
        m_responder.m_fileAnswer = [this](const ui::Prompt&) {
            // The click's own restart has emptied the list before the worker's dialog comes up.
            EXPECT_FALSE(HasRow("first"));
            // Added after the click's restart, so its disappearance can only come from a later
            // one. Together the two markers tell the restarts apart.
            AddMarker(m_pDlg, "second");
            return ui::Answer{IDCANCEL, ""};
        };
        Command(IDC_DECOMPRESS);
        // Checked before WaitForJobs pumps the event loop, so the list must have been emptied by
        // the time the click's handler returned.
        EXPECT_FALSE(HasRow("first")) << "the click restarts the listing";
        WaitForJobs();
        EXPECT_FALSE(HasRow("second")) << "the worker's end restarts it again";
        EXPECT_EQ(m_responder.Prompts(ui::Prompt::FileDialog).size(), 1u);
        EXPECT_TRUE(m_responder.BoxTexts().empty());
        EXPECT_TRUE(m_trace.Events().empty());
        // The archive's stored name is C:\data\a.txt, and no such file was made on disk, so
        // finding it would mean that the cancelled job had unpacked it.
        EXPECT_FALSE(Exists("C:\\data\\a.txt"));
        EXPECT_TRUE(TempFilesIn("C:\\data").empty());
    });
}

} // namespace
} // namespace orlemo::commands::test
