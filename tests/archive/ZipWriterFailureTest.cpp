// The writer's failures and what survives them: refused calls, a level zlib refuses, a writer
// destroyed mid-entry, an archive that cannot be created, and a disk that fills up.
#include "ArchiveTestSupport.h"

#include <cerrno>
#include <fstream>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

using namespace archive_test;

namespace {

class ZipWriterFailure : public ArchiveTest {};

// Built once on the first call and then shared, so the reference archive and each run compress the
// same bytes.
const Bytes& Payload() {
    static const Bytes data = CompressibleBytes(60000, 11);
    return data;
}

// The callable receives the writer rather than making one, so the same row can run with no entry
// open and with one half written.
struct RefusedCall {
    const char* pszLabel;
    std::function<void(CZipWriter&, const ZipFileInfo&)> call;
};

TEST_F(ZipWriterFailure, RefusedBeginEntryChangesNothing) {
    // The archive every run below must end up with: entry "a" holding Payload().
    WriteOneEntry(Dos("ref.zg"), "a", Payload(), FixedInfo());
    const Bytes reference = ReadHost("ref.zg");
    // The name length field of a ZIP header has 16 bits and holds at most 65,535, so 70,000
    // characters cannot be recorded. One row captures this string by reference, so it has to
    // outlive the table.
    const std::string longName(70000, 'n');
    // Each row spoils one argument and leaves the others usable, so a refusal can only come from
    // the argument the label names.
    const RefusedCall calls[] = {
        {"method 0",
         [](CZipWriter& w, const ZipFileInfo& i) {
             w.BeginEntry("b", &i, 9, "", nullptr, 0, nullptr, 0, 0);
         }},
        {"method 12",
         [](CZipWriter& w, const ZipFileInfo& i) {
             w.BeginEntry("b", &i, 9, "", nullptr, 0, nullptr, 0, 12);
         }},
        {"level 0",
         [](CZipWriter& w, const ZipFileInfo& i) {
             w.BeginEntry("b", &i, 0, "", nullptr, 0, nullptr, 0, 8);
         }},
        {"no file information",
         [](CZipWriter& w, const ZipFileInfo&) {
             w.BeginEntry("b", nullptr, 9, "", nullptr, 0, nullptr, 0, 8);
         }},
        {"a name too long for its field",
         [&](CZipWriter& w, const ZipFileInfo& i) {
             w.BeginEntry(longName.c_str(), &i, 9, "", nullptr, 0, nullptr, 0, 8);
         }},
        {"an extra field without bytes",
         [](CZipWriter& w, const ZipFileInfo& i) {
             w.BeginEntry("b", &i, 9, "", nullptr, 4, nullptr, 0, 8);
         }},
    };
    const Bytes& data = Payload();
    for (const RefusedCall& c : calls) {
        for (bool bEntryOpen : {false, true}) {
            SCOPED_TRACE(std::string(c.pszLabel) + (bEntryOpen ? ", entry open" : ", no entry"));
            ZipFileInfo info = FixedInfo();
            {
                CZipWriter writer(Dos("a.zg").c_str(), false);
                size_t nDone = 0;
                if (bEntryOpen) {
                    writer.BeginEntry("a", &info, 9, "", nullptr, 0, nullptr, 0, 8);
                    // With an entry open, 30,000 of the 60,000 bytes go in before the refused call
                    // and the other 30,000 after it; with none open nDone stays 0 and all 60,000
                    // follow. Both must match the reference, so the compressed bytes may not
                    // depend on where the input is cut.
                    nDone = 30000;
                    writer.WriteEntryData(data.data(), (DWORD)nDone);
                }
                EXPECT_EQ(CauseOf([&] { c.call(writer, info); }), ZIP_CAUSE_ARGUMENT);
                // A BeginEntry that succeeds ends the open entry, and an ended entry counts. A
                // count of 0 therefore shows that the arguments are checked before the open entry
                // is touched.
                EXPECT_EQ(writer.GetEntryCount(), 0u) << "the open entry was not ended";
                // The open entry goes on as if nothing had happened.
                if (!bEntryOpen)
                    writer.BeginEntry("a", &info, 9, "", nullptr, 0, nullptr, 0, 8);
                writer.WriteEntryData(data.data() + nDone, (DWORD)(data.size() - nDone));
                writer.CloseArchive("");
            }
            EXPECT_EQ(ReadHost("a.zg"), reference);
        }
    }
}

// Takes one writer through its states in order: no entry, entry open, archive closed. Each refusal
// must leave the state as it was, because the next step relies on it.
TEST_F(ZipWriterFailure, RefusedCallsInTheWrongState) {
    CZipWriter writer(Dos("a.zg").c_str(), false);
    ZipFileInfo info = FixedInfo();
    BYTE b = 1;
    EXPECT_EQ(CauseOf([&] { writer.WriteEntryData(&b, 1); }), ZIP_CAUSE_ARGUMENT)
        << "no entry open";
    writer.EndEntry(); // no entry: nothing happens
    writer.BeginEntry("a", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    // A null pointer with a nonzero length is refused without ending the entry: the one-byte write
    // that follows still succeeds.
    EXPECT_EQ(CauseOf([&] { writer.WriteEntryData(nullptr, 5); }), ZIP_CAUSE_ARGUMENT);
    writer.WriteEntryData(&b, 1);
    // The end record's comment length is a 16-bit field too, so 70,000 is beyond it. The refused
    // close leaves the archive open, and the next close, with an empty comment, finishes it.
    const std::string longComment(70000, 'c');
    EXPECT_EQ(CauseOf([&] { writer.CloseArchive(longComment.c_str()); }), ZIP_CAUSE_ARGUMENT);
    EXPECT_FALSE(writer.IsClosed());
    writer.CloseArchive("");
    EXPECT_TRUE(writer.IsClosed());
    // Taken right after the close, to show below that neither the refused calls nor the second
    // comment alter the file.
    const Bytes closed = ReadHost("a.zg");
    EXPECT_EQ(CauseOf([&] { writer.BeginEntry("b", &info, 9, "", nullptr, 0, nullptr, 0, 8); }),
              ZIP_CAUSE_ARGUMENT)
        << "a closed archive takes no entry";
    EXPECT_EQ(CauseOf([&] { writer.WriteEntryData(&b, 1); }), ZIP_CAUSE_ARGUMENT);
    writer.EndEntry();
    writer.CloseArchive("again"); // closed: nothing happens
    EXPECT_EQ(ReadHost("a.zg"), closed);
    // The braces make one byte of value 1, the only write that was accepted.
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), Bytes{1});
}

// Level 10 passes the writer's own argument checks and fails only in zlib, whose highest level is
// 9. By then the local header is in the file, so the cause is zlib's stream error and the header
// stays behind as dead bytes.
TEST_F(ZipWriterFailure, LevelThatZlibRefusesAbandonsTheHeader) {
    const Bytes& data = Payload();
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        EXPECT_EQ(
            CauseOf([&] { writer.BeginEntry("bad", &info, 10, "", nullptr, 0, nullptr, 0, 8); }),
            ZIP_CAUSE_STREAM_ERROR);
        BYTE b = 0;
        EXPECT_EQ(CauseOf([&] { writer.WriteEntryData(&b, 1); }), ZIP_CAUSE_ARGUMENT)
            << "the entry is not open";
        writer.BeginEntry("good", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.CloseArchive("");
        EXPECT_EQ(writer.GetEntryCount(), 1u);
    }
    Bytes a = ReadHost("a.zg");
    // A local header has 30 fixed bytes and then the name: "bad" fills bytes 30 to 32, and the
    // next header's signature starts at 33.
    EXPECT_EQ(std::string(a.begin() + 30, a.begin() + 33), "bad") << "the abandoned header stays";
    EXPECT_EQ(Le32(a, 33), 0x04034b50u) << "the next header follows it";
    // The reader goes by the directory, which lists only "good", so the dead header does not
    // disturb it.
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), data);
}

TEST_F(ZipWriterFailure, DestroyedMidEntryLeavesHeaderAndDataOnly) {
    // Text, whose deflate blocks come out a few KiB at a time, then random bytes.
    Bytes data = CompressibleBytes(1500000, 12);
    // Random bytes hardly shrink, so this tail alone yields about 100,000 bytes of output, enough
    // for several full buffers.
    const Bytes random = RandomBytes(100000, 12);
    data.insert(data.end(), random.begin(), random.end());
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("cut", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        // The data is 1,600,000 bytes, an exact multiple of 1,000, so the fixed length never reads
        // past the end. Changing either size means clamping the last piece.
        for (size_t at = 0; at < data.size(); at += 1000) // pieces that leave buffers part full
            writer.WriteEntryData(data.data() + at, 1000);
    }
    Bytes a = ReadHost("a.zg");
    // Guards the fixed offsets below and the unsigned subtraction of 33, the 30 header bytes plus
    // "cut".
    ASSERT_GE(a.size(), 33u);
    EXPECT_EQ(Le32(a, 0), 0x04034b50u);
    EXPECT_EQ(Le32(a, 14), 0u) << "crc-32 never patched";
    EXPECT_EQ(Le32(a, 18), 0u);
    EXPECT_EQ(Le32(a, 22), 0u);
    // Needed beside the next check, which a file with a header and no data would also pass, since
    // 0 % 16384 is 0.
    EXPECT_GT(a.size(), 33u);
    EXPECT_EQ((a.size() - 33) % 16384, 0u) << "only full buffers reached the file";
    EXPECT_EQ(CauseOf([&] { CZipReader r(Dos("a.zg").c_str()); }), ZIP_CAUSE_BADARCHIVE)
        << "no directory, no end record";

    {
        CZipWriter writer(Dos("b.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("cut", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    }
    // With no data written, the 33-byte header is all that reaches the file.
    EXPECT_EQ(ReadHost("b.zg").size(), 33u);
}

TEST_F(ZipWriterFailure, ArchiveThatCannotBeCreatedIsAFileException) {
    WriteHost("plain.txt", {'x'});
    struct Row {
        const char* pszLabel;
        std::string path;
    };
    const Row rows[] = {
        {"a folder under a regular file", Dos("plain.txt\\a.zg")},
        {"a missing folder", Dos("missing\\a.zg")},
        {"a drive that is not mapped", "Q:\\a.zg"},
        {"an existing folder", Dos("")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        // Reset for each row, so the check for a value other than none shows that this row's
        // exception supplied it.
        int nFileCause = CFileException::none;
        EXPECT_EQ(CauseOf([&] { CZipWriter w(row.path.c_str(), false); }, &nFileCause), kFileError);
        EXPECT_NE(nFileCause, CFileException::none);
        // Append mode must fail the same way when there is no archive it could open.
        EXPECT_EQ(CauseOf([&] { CZipWriter w(row.path.c_str(), true); }), kFileError);
    }
    // The reader's open is the same: a missing archive is fileNotFound.
    int nFileCause = CFileException::none;
    EXPECT_EQ(CauseOf([&] { CZipReader r(Dos("none.zg").c_str()); }, &nFileCause), kFileError);
    EXPECT_EQ(nFileCause, CFileException::fileNotFound);
    // Open for writing elsewhere: the reader's shareDenyWrite refuses it.
    CZipWriter writer(Dos("busy.zg").c_str(), false);
    EXPECT_EQ(CauseOf([&] { CZipReader r(Dos("busy.zg").c_str()); }, &nFileCause), kFileError);
    EXPECT_EQ(nFileCause, CFileException::sharingViolation);
}

// A 64 KiB tmpfs as drive D:, mounted for the test when it runs as root.
class ZipWriterFullDisk : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        // Skipping returns from SetUp and keeps the test body from running, but TearDown still
        // runs, hence the m_bMounted flag.
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a small tmpfs needs root";
        m_mount = m_dir / "small";
        std::filesystem::create_directory(m_mount);
        if (mount("tmpfs", m_mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        m_bMounted = true;
        m_drives.Map({{'C', ""}, {'D', "small"}});
    }
    void TearDown() override {
        // MNT_DETACH takes the mount away even if a file on it is still open.
        if (m_bMounted)
            umount2(m_mount.c_str(), MNT_DETACH);
    }
    std::filesystem::path m_mount;
    bool m_bMounted = false;
};

// In both modes the full disk reaches the caller as the file's own exception. The pool's sink
// is where the parallel mode meets it: the stream stays failed after it, so the next calls fail
// at once instead of waiting for the block that never reached the file.
TEST_F(ZipWriterFullDisk, FullDiskIsTheFileExceptionUnchanged) {
    // 256 KiB that hardly compress are about four times what the 64 KiB disk holds, so the disk
    // fills in either mode.
    const Bytes data = RandomBytes(256 * 1024, 13);
    for (UINT nThreads : {0u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        int nFileCause = CFileException::none;
        // Declared outside the lambda so that the writer outlives the exception and can be called
        // again below.
        std::unique_ptr<CZipWriter> pWriter;
        // The whole sequence sits in one call because the failure may surface in any write or only
        // at the close.
        int nCause = CauseOf(
            [&] {
                pWriter = std::make_unique<CZipWriter>("D:\\full.zg", false);
                pWriter->SetThreadCount(nThreads);
                ZipFileInfo info = FixedInfo();
                pWriter->BeginEntry("full", &info, 9, "", nullptr, 0, nullptr, 0, 8);
                for (size_t at = 0; at < data.size(); at += 1024)
                    pWriter->WriteEntryData(data.data() + at, 1024);
                pWriter->CloseArchive("");
            },
            &nFileCause);
        EXPECT_EQ(nCause, kFileError);
        EXPECT_EQ(nFileCause, CFileException::diskFull);
        if (nThreads > 0) {
            EXPECT_EQ(CauseOf([&] { pWriter->WriteEntryData(data.data(), 1024); }),
                      ZIP_CAUSE_STREAM_ERROR);
            EXPECT_EQ(CauseOf([&] { pWriter->CloseArchive(""); }), ZIP_CAUSE_STREAM_ERROR);
        }
        // The writer has to go first: on Linux a deleted file keeps its space while it is open,
        // and the next round would start on a full disk.
        pWriter.reset();
        std::filesystem::remove(m_mount / "full.zg");
    }

    // A small archive still fits after the failed ones are gone.
    WriteOneEntry("D:\\small.zg", "s", {'o', 'k'}, FixedInfo());
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(ReadFirstEntry("D:\\small.zg"), (Bytes{'o', 'k'}));
}

} // namespace
