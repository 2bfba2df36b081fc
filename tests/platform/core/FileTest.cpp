// CFile: opening, share modes, the exact view through its buffer, failures from real errors.
#include "tests/platform/core/CoreFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The number of descriptors this process holds open now.
int OpenDescriptors() {
    int n = 0;
    // F_GETFD only asks about a descriptor and opens none, so the count does not change what it
    // measures. Numbers from 4096 up are not looked at.
    for (int fd = 0; fd < 4096; ++fd)
        n += fcntl(fd, F_GETFD) != -1;
    return n;
}

// One row opens the same file twice: `first` holds it open while `second` is tried, and
// secondOpens says whether that second open must succeed.
struct ShareCase {
    const char* name;
    UINT first;
    UINT second;
    bool secondOpens;
};

// A conflict counts from either side: what the later open wants against what the earlier one
// denies, and what the later one denies against the access the earlier one already has. That is
// why the reader denying write and the plain writer appear in both orders, and why a writer and a
// reader that both deny write still clash. A row without a share flag is a compat open, which
// shares with nobody, whether it comes first or second.
const ShareCase kShareCases[] = {
    {"two readers denying write", CFile::modeRead | CFile::shareDenyWrite,
     CFile::modeRead | CFile::shareDenyWrite, true},
    {"deny write refuses a later writer", CFile::modeRead | CFile::shareDenyWrite,
     CFile::modeWrite | CFile::shareDenyNone, false},
    {"deny write is refused while a writer has it", CFile::modeWrite | CFile::shareDenyNone,
     CFile::modeRead | CFile::shareDenyWrite, false},
    {"archive writer then archive reader",
     CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite,
     CFile::modeRead | CFile::shareDenyWrite, false},
    {"compat is exclusive", CFile::modeRead, CFile::modeRead | CFile::shareDenyNone, false},
    {"exclusive refuses readers", CFile::modeRead | CFile::shareExclusive,
     CFile::modeRead | CFile::shareDenyNone, false},
    {"a later compat open is refused", CFile::modeRead | CFile::shareDenyNone, CFile::modeRead,
     false},
    {"deny none shares both", CFile::modeRead | CFile::shareDenyNone,
     CFile::modeReadWrite | CFile::shareDenyNone, true},
    {"deny read refuses a reader", CFile::modeWrite | CFile::shareDenyRead,
     CFile::modeRead | CFile::shareDenyNone, false},
    {"deny read lets a writer in", CFile::modeWrite | CFile::shareDenyRead,
     CFile::modeWrite | CFile::shareDenyNone, true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShareCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ShareCase& c, std::ostream* os) {
    *os << c.name;
}

// CoreTest already derives from ::testing::Test, so only the parameter interface is added here.
// Each row runs as its own test with a fresh folder.
class ShareTest : public CoreTest, public ::testing::WithParamInterface<ShareCase> {};

} // namespace

TEST_P(ShareTest, ConflictingOpenFailsWithSharingViolation) {
    const ShareCase& c = GetParam();
    WriteHostFile("c/f.bin", "hello");
    CFile first;
    ASSERT_TRUE(first.Open("C:\\f.bin", c.first));
    // Taken after the first open, because a row whose first open has modeCreate has already
    // emptied the file: there "hello" has become "" and the refused open must leave it at that.
    const std::string strBefore = ReadHostFile("c/f.bin");
    CFile second;
    CFileException error;
    // Spelled with a small drive letter and a forward slash on purpose: the conflict must still be
    // seen, and the exception must carry the full form "C:\f.bin".
    BOOL opened = second.Open("c:/f.bin", c.second, &error);
    EXPECT_EQ(bool(opened), c.secondOpens);
    if (!c.secondOpens) {
        EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
        EXPECT_STREQ(error.m_strFileName, "C:\\f.bin");
        EXPECT_EQ(second.m_hFile, CFile::hFileNull);
        EXPECT_EQ(ReadHostFile("c/f.bin"), strBefore) << "a refused open leaves the file alone";
        // Once the first is closed, the same open succeeds.
        first.Close();
        EXPECT_TRUE(second.Open("C:\\f.bin", c.second));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ShareTest, ::testing::ValuesIn(kShareCases),
                         orlemo::test::RowName());

TEST_F(CoreTest, RefusedCreateNeverTruncates) {
    WriteHostFile("c/busy.txt", "keep me");
    // Stays open until the end of the test, so its denial of writing is in force when the writer
    // tries to create the file.
    CFile reader("C:\\busy.txt", CFile::modeRead | CFile::shareDenyWrite);
    Thrown t = CatchFileException(
        [] { CFile writer("C:\\busy.txt", CFile::modeCreate | CFile::modeWrite); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::sharingViolation);
    // modeCreate without modeNoTruncate empties an existing file, so the share check has to come
    // before anything is cut. Truncating as part of the open and checking afterwards would lose
    // these eight bytes.
    EXPECT_EQ(ReadHostFile("c/busy.txt"), "keep me");
}

TEST_F(CoreTest, ShareTableKnowsTheFileBehindDifferentNames) {
    MakeDir("c/sub");
    WriteHostFile("c/sub/f.txt", "x");
    // The hard link gives one file two names on two drives. A share table keyed by path would see
    // two files here and let the second open through.
    ASSERT_EQ(link(Host("c/sub/f.txt").c_str(), Host("d/hard.txt").c_str()), 0);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\sub"));
    CFile a("f.txt", CFile::modeRead | CFile::shareExclusive);
    CFileException error;
    CFile b;
    EXPECT_FALSE(b.Open("D:\\hard.txt", CFile::modeRead | CFile::shareDenyNone, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
}

TEST_F(CoreTest, CreateTruncatesUnlessNoTruncate) {
    WriteHostFile("c/a.txt", "old content");
    {
        CFile f("C:\\a.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 11u);
        // The file was opened with its 11 bytes kept, so the "!" has to be placed at offset 11 to
        // be appended rather than written over old content.
        f.SeekToEnd();
        f.Write("!", 1);
        f.Close();
    }
    EXPECT_EQ(ReadHostFile("c/a.txt"), "old content!");
    {
        CFile f("C:\\a.txt", CFile::modeCreate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
        f.Write("new", 3);
    }
    EXPECT_EQ(ReadHostFile("c/a.txt"), "new") << "the destructor closes and writes out";
    {
        // modeNoTruncate only spares a file that exists; a missing one is still created, empty.
        CFile f("C:\\created.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
        EXPECT_EQ(f.GetLength(), 0u);
    }
    EXPECT_TRUE(HostExists("c/created.txt"));
}

TEST_F(CoreTest, PathsNamesAndClose) {
    MakeDir("c/a");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\a"));
    CFile f;
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    ASSERT_TRUE(f.Open("x.txt", CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_NE(f.m_hFile, CFile::hFileNull);
    EXPECT_STREQ(f.GetFilePath(), "C:\\a\\x.txt");
    EXPECT_STREQ(f.GetFileName(), "x.txt");
    f.Close();
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    EXPECT_TRUE(f.GetFilePath().IsEmpty());
    f.Close(); // safe twice
    // Abort on a closed object must do nothing either, and the file on disk stays.
    f.Abort();
    EXPECT_TRUE(HostExists("c/a/x.txt"));
}

TEST_F(CoreTest, StatusOfOpenAndNamedFiles) {
    WriteHostFile("c/s.txt", "12345");
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host("c/s.txt").c_str(), times, 0), 0);
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus("c:/s.txt", st));
    EXPECT_EQ(st.m_size, 5u);
    EXPECT_EQ(st.m_mtime.GetTime(), 1700000000);
    // Compares the whole value, not one bit: a plain writable file is marked archive and nothing
    // else.
    EXPECT_EQ(st.m_attribute, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_STREQ(st.m_szFullName, "C:\\s.txt");
    EXPECT_FALSE(CFile::GetStatus("C:\\none.txt", st));

    CFile f("C:\\s.txt", CFile::modeReadWrite);
    f.SeekToEnd();
    f.Write("678", 3);
    CFileStatus st2;
    ASSERT_TRUE(f.GetStatus(st2));
    EXPECT_EQ(st2.m_size, 8u) << "status counts bytes still in the buffer";
    EXPECT_STREQ(st2.m_szFullName, "C:\\s.txt");
}

TEST_F(CoreTest, ReadWriteSeekBasics) {
    CFile f("C:\\rw.bin", CFile::modeCreate | CFile::modeReadWrite);
    f.Write("abcdef", 6);
    EXPECT_EQ(f.GetPosition(), 6u);
    // Relative to the current position: 6 - 2 = 4, which leaves "ef" for the read of 8 below.
    EXPECT_EQ(f.Seek(-2, CFile::current), 4u);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 2u) << "a short read at the end";
    EXPECT_EQ(std::string(buf, 2), "ef");
    // Reading at the end is no error: it returns 0 and does not throw.
    EXPECT_EQ(f.Read(buf, 8), 0u);
    EXPECT_EQ(f.Seek(1, CFile::begin), 1u);
    EXPECT_EQ(f.Read(buf, 3), 3u);
    EXPECT_EQ(std::string(buf, 3), "bcd");
    EXPECT_EQ(f.Seek(-6, CFile::end), 0u);
    Thrown t = CatchFileException([&] { f.Seek(-1, CFile::begin); });
    EXPECT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::badSeek);
    EXPECT_EQ(f.GetPosition(), 0u) << "a refused seek keeps the position";
    // Past the end is allowed; writing there fills the gap with zeros.
    EXPECT_EQ(f.Seek(10, CFile::begin), 10u);
    // The seek alone does not grow the file. The one byte written at offset 10 does, to 11, and
    // offsets 6 to 9 become zeros.
    EXPECT_EQ(f.GetLength(), 6u);
    f.Write("Z", 1);
    EXPECT_EQ(f.GetLength(), 11u);
    f.Close();
    // The length 11 is given because the expected text contains zero bytes; built from the literal
    // alone, the string would stop after "abcdef".
    EXPECT_EQ(ReadHostFile("c/rw.bin"), std::string("abcdef\0\0\0\0Z", 11));
}

// Every call sees the file exactly as an unbuffered file would, whatever mix of small and large
// reads, writes and seeks comes in; a model string says what it must be.
TEST_F(CoreTest, BufferIsInvisible) {
    // The fixed seed gives the same sequence in each run, so the step number in a failure message
    // leads back to the same call.
    std::mt19937 rng(12345);
    std::string model;
    ULONGLONG pos = 0;
    CFile f("C:\\model.bin", CFile::modeCreate | CFile::modeReadWrite);
    std::vector<char> buf(200000);
    for (int step = 0; step < 4000; ++step) {
        // Out of ten values, 0 to 3 write, 4 to 7 read, 8 seeks and 9 compares length and
        // position.
        int op = int(rng() % 10);
        // About one step in four moves up to 149999 bytes, the others 0 to 4. Small pieces collect
        // in the buffer and large ones cut across it; both stay within the 200000 bytes of buf.
        size_t n = (rng() % 4 == 0) ? rng() % 150000 : rng() % 5;
        if (op < 4) {
            for (size_t i = 0; i < n; ++i)
                buf[i] = char(rng());
            f.Write(buf.data(), UINT(n));
            // A write that starts past the end leaves a gap of zeros. With 10 bytes in the model,
            // a position of 12 and 3 bytes to write, the model grows to 15 and offsets 10 and 11
            // are zero.
            if (model.size() < pos + n)
                model.resize(pos + n, '\0');
            model.replace(pos, n, buf.data(), n);
            pos += n;
        } else if (op < 8) {
            UINT got = f.Read(buf.data(), UINT(n));
            size_t expect = pos >= model.size() ? 0 : std::min(n, model.size() - pos);
            ASSERT_EQ(got, expect) << "step " << step;
            ASSERT_EQ(std::string(buf.data(), got), model.substr(pos, got)) << "step " << step;
            pos += got;
        } else if (op == 8) {
            // The target can lie up to two bytes past the end, so that later writes also meet a
            // gap.
            ULONGLONG to = model.empty() ? 0 : rng() % (model.size() + 3);
            ASSERT_EQ(f.Seek(LONGLONG(to), CFile::begin), to);
            pos = to;
        } else {
            ASSERT_EQ(f.GetLength(), model.size()) << "step " << step;
            ASSERT_EQ(f.GetPosition(), pos) << "step " << step;
        }
    }
    // Has to come before the comparison, which reads the host file directly and would miss bytes
    // still in the buffer.
    f.Close();
    EXPECT_EQ(ReadHostFile("c/model.bin"), model);
}

TEST_F(CoreTest, SharedWritersSeeEachOtherAtOnce) {
    CFile w("C:\\shared.txt", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyNone);
    CFile r("C:\\shared.txt", CFile::modeRead | CFile::shareDenyNone);
    // No Flush or Close follows: on a file opened with shareDenyNone, written bytes must be
    // visible to the other handle as soon as Write returns.
    w.Write("ab", 2);
    char buf[4] = {};
    EXPECT_EQ(r.Read(buf, 4), 2u);
    r.SeekToBegin();
    w.SeekToBegin();
    w.Write("X", 1);
    // The reader has already read "ab" from this place. Serving that again from its own buffer
    // would miss the "X" written since.
    EXPECT_EQ(r.Read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "Xb");
}

TEST_F(CoreTest, ReadOnlyFileRefusesWritesAndWriteOnlyRefusesReads) {
    WriteHostFile("c/r.txt", "abc");
    CFile r("C:\\r.txt", CFile::modeRead);
    Thrown t = CatchFileException([&] { r.Write("x", 1); });
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    // The reader was opened without a share flag and so is exclusive; while it is open, the
    // write-only open below would be refused with a sharing violation.
    r.Close();
    CFile w("C:\\r.txt", CFile::modeWrite | CFile::modeNoTruncate);
    char c;
    t = CatchFileException([&] { w.Read(&c, 1); });
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(ReadHostFile("c/r.txt"), "abc");
}

namespace {

struct OpenFailure {
    const char* name;
    const char* path;
    UINT flags;
    int cause;
    // The errno value, checked next to the cause because different errors can share one cause.
    LONG lOsError;
    // Null means the exception must carry `path` exactly as given.
    const char* fileName;
};

// ENOENT alone does not settle the cause: a missing last name is fileNotFound, while a missing
// folder or an unmapped drive is badPath.
const OpenFailure kOpenFailures[] = {
    {"missing file", "C:\\missing.txt", CFile::modeRead, CFileException::fileNotFound, ENOENT,
     "C:\\missing.txt"},
    {"missing folder", "C:\\nofolder\\x.txt", CFile::modeCreate | CFile::modeWrite,
     CFileException::badPath, ENOENT, "C:\\nofolder\\x.txt"},
    {"path under a regular file", "C:\\plain.txt\\x.txt", CFile::modeCreate | CFile::modeWrite,
     CFileException::badPath, ENOTDIR, "C:\\plain.txt\\x.txt"},
    {"unmapped drive", "Q:\\x.txt", CFile::modeRead, CFileException::badPath, ENOENT, "Q:\\x.txt"},
    {"a folder", "C:\\folder", CFile::modeRead, CFileException::accessDenied, EISDIR, "C:\\folder"},
    {"a folder for writing", "C:\\folder", CFile::modeWrite, CFileException::accessDenied, EISDIR,
     "C:\\folder"},
    {"name too long",
     "C:\\"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     CFile::modeCreate | CFile::modeWrite, CFileException::badPath, ENAMETOOLONG, nullptr},
};

void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureTest : public CoreTest, public ::testing::WithParamInterface<OpenFailure> {};

} // namespace

TEST_P(OpenFailureTest, CauseFromTheRealError) {
    const OpenFailure& c = GetParam();
    // The file and the folder are made for every row, since some rows need a regular file in the
    // middle of the path or a folder as the target. "nofolder" must not be made.
    WriteHostFile("c/plain.txt", "x");
    MakeDir("c/folder");
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(c.path, c.flags, &error));
    EXPECT_EQ(error.m_cause, c.cause);
    EXPECT_EQ(error.m_lOsError, c.lOsError);
    EXPECT_STREQ(error.m_strFileName, c.fileName ? c.fileName : c.path);
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);

    // The throwing constructor reports the same.
    Thrown t = CatchFileException([&] { CFile g(c.path, c.flags); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, c.cause);
    EXPECT_EQ(t.lOsError, c.lOsError);
}

INSTANTIATE_TEST_SUITE_P(Table, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         orlemo::test::RowName());

TEST_F(CoreTest, ReadOnlyFileSystemDeniesAccess) {
    std::string why;
    if (!MountTmpfs("d/ro", 65536, true, &why))
        GTEST_SKIP() << why;
    Thrown t = CatchFileException(
        [] { CFile f("D:\\ro\\new.txt", CFile::modeCreate | CFile::modeWrite); });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    // EROFS and EACCES both come out as accessDenied; only the OS error tells a read-only file
    // system from missing permission.
    EXPECT_EQ(t.lOsError, EROFS);
    EXPECT_EQ(t.strFileName, "D:\\ro\\new.txt");
}

TEST_F(CoreTest, PermissionDeniedForAnUnprivilegedUser) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open any file; the read-only mount case covers accessDenied";
    WriteHostFile("c/locked.txt", "x");
    chmod(Host("c/locked.txt").c_str(), 0);
    Thrown t = CatchFileException([] { CFile f("C:\\locked.txt", CFile::modeRead); });
    EXPECT_EQ(t.cause, CFileException::accessDenied);
    EXPECT_EQ(t.lOsError, EACCES);
}

// A full disk surfaces as diskFull from a call of the writer (Write, Flush or Close), never as
// success; small writes that the buffer holds back included.
TEST_F(CoreTest, FullDiskSurfacesFromTheWriter) {
    std::string why;
    if (!MountTmpfs("d/small", 256 * 1024, false, &why))
        GTEST_SKIP() << why;
    for (UINT nPiece : {1u, 1024u, 100000u}) {
        SCOPED_TRACE(nPiece);
        std::string name = "D:\\small\\full" + std::to_string(nPiece) + ".bin";
        std::vector<char> piece(nPiece, 'x');
        Thrown t = CatchFileException([&] {
            CFile f(name.c_str(), CFile::modeCreate | CFile::modeWrite);
            // About 2 MiB in all, far above the 256 KiB of the mount: 20 pieces of 100000 bytes
            // make 2000000. The loop is expected to be left by the exception, unless the failure
            // waits until Close.
            for (int i = 0; i < int(2 * 1024 * 1024 / nPiece); ++i)
                f.Write(piece.data(), nPiece);
            // Closed explicitly because the destructor swallows a failed write, which would hide
            // an error in the last buffered bytes.
            f.Close();
        });
        ASSERT_TRUE(t.bThrown);
        EXPECT_EQ(t.cause, CFileException::diskFull);
        EXPECT_EQ(t.lOsError, ENOSPC);
        EXPECT_EQ(t.strFileName, name);
        // Frees the space, so the next piece size starts on an empty disk. The unwinding has
        // already destroyed the CFile, so no descriptor keeps the blocks in use.
        unlink(Host("d/small/full" + std::to_string(nPiece) + ".bin").c_str());
    }
}

TEST_F(CoreTest, CloseReportsAWriteThatFailsThere) {
    std::string why;
    if (!MountTmpfs("d/tiny", 4096, false, &why))
        GTEST_SKIP() << why;
    // Declared outside the lambda so that its handle can still be checked after the exception.
    CFile f("D:\\tiny\\f.bin", CFile::modeCreate | CFile::modeWrite);
    // More than the 4096 bytes of the mount, yet few enough to stay in the buffer during Write. If
    // Write itself threw, Close would be skipped and the handle check at the end would not test
    // it.
    std::vector<char> piece(8000, 'y');
    Thrown t = CatchFileException([&] {
        f.Write(piece.data(), UINT(piece.size()));
        f.Close();
    });
    ASSERT_TRUE(t.bThrown);
    EXPECT_EQ(t.cause, CFileException::diskFull);
    EXPECT_EQ(f.m_hFile, CFile::hFileNull) << "closed even when Close throws";
}

// Positions and lengths beyond 4 GiB, on a sparse file.
TEST_F(CoreTest, LargeFilePositions) {
    // 5368709120, above 2^32: a position cut to 32 bits would come out as 1 GiB instead.
    const ULONGLONG k5G = 5ull << 30;
    CFile f("C:\\big.bin", CFile::modeCreate | CFile::modeReadWrite);
    EXPECT_EQ(f.Seek(LONGLONG(k5G), CFile::begin), k5G);
    f.Write("tail", 4);
    EXPECT_EQ(f.GetPosition(), k5G + 4);
    EXPECT_EQ(f.GetLength(), k5G + 4);
    EXPECT_EQ(f.Seek(-4, CFile::end), k5G);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    // Lands in the hole before "tail", above 2 GiB, where a signed 32-bit offset would turn
    // negative. A hole reads as zeros.
    f.Seek(LONGLONG(3ull << 30), CFile::begin);
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));
    f.Close();
    CFileStatus st;
    ASSERT_TRUE(CFile::GetStatus("C:\\big.bin", st));
    EXPECT_EQ(st.m_size, k5G + 4);
}

// The destructor's own write of the buffer fails (the file system is full): it swallows the
// failure and still closes the descriptor. The file holds less than was written, so the failure
// did happen.
TEST_F(CoreTest, DestructorNeverThrows) {
    std::string why;
    if (!MountTmpfs("d/tiny", 4096, false, &why))
        GTEST_SKIP() << why;
    const int nFdsBefore = OpenDescriptors();
    // The file object is destroyed at the closing brace, still inside the macro, so its final
    // write happens within the guarded block. A Write that threw would fail here too.
    EXPECT_NO_THROW({
        CFile f("D:\\tiny\\f.bin", CFile::modeCreate | CFile::modeWrite);
        std::vector<char> piece(1000, 'y');
        for (int i = 0; i < 20; ++i)
            f.Write(piece.data(), 1000); // stays in the buffer; the destructor's write fails
    });
    EXPECT_EQ(OpenDescriptors(), nFdsBefore) << "the destructor left its descriptor open";
    struct stat st;
    ASSERT_EQ(stat(Host("d/tiny/f.bin").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 20000) << "the write did not fail: nothing was tested";
}

TEST_F(CoreTest, TooManyOpenFiles) {
    WriteHostFile("c/f.txt", "x");
    // Made before the limit is lowered: under the sanitizers the run time's own checks need
    // descriptors too.
    CFile f;
    CFileException error;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // The lowest free descriptor becomes the limit, so the next open has none left.
    int probe = dup(0);
    ASSERT_GE(probe, 0);
    close(probe);
    struct rlimit tight = old;
    // The limit is one above the highest number allowed. If dup returned 7, then 0 to 6 are taken
    // and a limit of 7 rules out 7 itself. Only the soft limit is lowered, so it can be raised
    // again without privileges.
    tight.rlim_cur = rlim_t(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    BOOL opened = f.Open("C:\\f.txt", CFile::modeRead, &error);
    // Restored before any expectation runs, so that reporting a failure and cleaning up have
    // descriptors again.
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error.m_cause, CFileException::tooManyOpenFiles);
    EXPECT_EQ(error.m_lOsError, EMFILE);
}
