// CZipException, the status-to-cause table, CZipBase's status checks and zlib's memory
// accounting through ZipAlloc / ZipFree.
#include "ArchiveTestSupport.h"

#include <cstring>
#include <functional>
#include <new>
#include <system_error>

using namespace archive_test;

namespace {

// One status and the cause it must turn into; a wider type for either would hide nothing, since
// both are plain ints on purpose of comparison.
struct CauseRow {
    int nStatus;
    int nCause;
};

// Statuses with a cause of their own come first. The rest, such as 0, 3, -7, -101 and -104, must
// fall through to ZIP_CAUSE_GENERIC, so a gap between known codes is not mapped to a neighbour's
// cause.
TEST(ZipCauseFromStatus, MapsEveryStatusToItsCause) {
    const CauseRow rows[] = {
        {1, ZIP_CAUSE_STREAM_END},
        {2, ZIP_CAUSE_NEED_DICT},
        {-1, ZIP_CAUSE_ERRNO},
        {-2, ZIP_CAUSE_STREAM_ERROR},
        {-3, ZIP_CAUSE_DATA_ERROR},
        {-4, ZIP_CAUSE_MEM_ERROR},
        {-5, ZIP_CAUSE_BUF_ERROR},
        {-6, ZIP_CAUSE_VERSION_ERROR},
        {-102, ZIP_CAUSE_ARGUMENT},
        {-103, ZIP_CAUSE_BADARCHIVE},
        {-105, ZIP_CAUSE_CRC},
        {-106, ZIP_CAUSE_FOLDER_ENTRY},
        {-107, ZIP_CAUSE_ENCRYPTED},
        {0, ZIP_CAUSE_GENERIC},
        {-104, ZIP_CAUSE_GENERIC},
        {-101, ZIP_CAUSE_GENERIC},
        {-7, ZIP_CAUSE_GENERIC},
        {3, ZIP_CAUSE_GENERIC},
        {ZIP_CAUSE_ARGUMENT, ZIP_CAUSE_GENERIC}, // a cause is not a status
    };
    for (const CauseRow& row : rows)
        EXPECT_EQ(ZipCauseFromStatus(row.nStatus), row.nCause) << "status " << row.nStatus;
}

// Causes with a text of their own show just that text, and a data error and a buffer error share
// one. The others get the internal-error text with the cause's own number in it:
// ZIP_CAUSE_MEM_ERROR reads 7, ZIP_CAUSE_ARGUMENT reads 10. Renumbering the causes therefore
// changes what these rows expect.
TEST(CZipException, ReasonTextsFollowTheCause) {
    struct Row {
        int nCause;
        const char* pszText;
    };
    const Row rows[] = {
        {ZIP_CAUSE_BADARCHIVE, "不是有效的.zg压缩文件"},
        {ZIP_CAUSE_CRC, "压缩文件已损坏(CRC校验错误)"},
        {ZIP_CAUSE_DATA_ERROR, "压缩数据已损坏"},
        {ZIP_CAUSE_BUF_ERROR, "压缩数据已损坏"},
        {ZIP_CAUSE_FOLDER_ENTRY, "压缩文件中的第一项是文件夹"},
        {ZIP_CAUSE_ENCRYPTED, "压缩文件已加密,无法解压!"},
        {ZIP_CAUSE_GENERIC, "内部错误(代码 1)"},
        {ZIP_CAUSE_STREAM_END, "内部错误(代码 2)"},
        {ZIP_CAUSE_MEM_ERROR, "内部错误(代码 7)"},
        {ZIP_CAUSE_ARGUMENT, "内部错误(代码 10)"},
    };
    for (const Row& row : rows) {
        CZipException e(row.nCause, "C:\\a.zg", true);
        char sz[128];
        // With no zero byte in the buffer beforehand, the comparison below ends correctly only if
        // GetErrorMessage writes the terminator itself.
        std::memset(sz, 'x', sizeof sz);
        // Starts nonzero, so the 0 expected below must have been written by the call.
        UINT nHelp = 99;
        EXPECT_TRUE(e.GetErrorMessage(sz, sizeof sz, &nHelp));
        EXPECT_STREQ(sz, row.pszText) << "cause " << row.nCause;
        EXPECT_EQ(nHelp, 0u);
    }
}

TEST(CZipException, ShortBufferCutsAtACharacterBoundary) {
    CZipException e(ZIP_CAUSE_CRC);
    // "压缩文件已损坏(CRC校验错误)": each CJK character is 3 bytes of UTF-8.
    char sz[8];
    EXPECT_TRUE(e.GetErrorMessage(sz, sizeof sz));
    EXPECT_STREQ(sz, "压缩"); // 6 bytes fit in 7; a third character would not
    // A size of 1 has room for the terminator alone; the call still succeeds and gives an empty
    // string. Only a size of 0, where not even that fits, returns FALSE.
    char one[1] = {'x'};
    EXPECT_TRUE(e.GetErrorMessage(one, 1));
    EXPECT_EQ(one[0], '\0');
    EXPECT_FALSE(e.GetErrorMessage(sz, 0));
}

TEST(CZipException, IsADynamicCExceptionThrownByPointer) {
    CRuntimeClass* pClass = RUNTIME_CLASS(CZipException);
    EXPECT_STREQ(pClass->m_lpszClassName, "CZipException");
    // Compared by address, as MFC keeps one CRuntimeClass object per class. IsKindOf follows this
    // base link, so handlers that test for CException depend on it.
    EXPECT_EQ(pClass->m_pBaseClass, RUNTIME_CLASS(CException));

    // A handler for CException* or CObject* receives it, and Delete releases it.
    try {
        RaiseZipException(ZIP_ERR_CRC, "C:\\x.zg", false);
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CZipException)));
        // CException::Delete frees the object only when this flag is set; without it the Delete
        // call below would leak the exception.
        EXPECT_TRUE(e->m_bAutoDelete);
        // static_cast checks nothing at run time; the IsKindOf expectation above is what confirms
        // the type.
        CZipException* pZip = static_cast<CZipException*>(e);
        EXPECT_EQ(pZip->m_cause, ZIP_CAUSE_CRC);
        EXPECT_EQ(pZip->m_strFileName, "C:\\x.zg");
        EXPECT_FALSE(pZip->m_bWriter);
        e->Delete();
    }
    try {
        // A null file name is accepted and becomes an empty string. The status goes through the
        // same mapping as the table's, so -3 arrives as ZIP_CAUSE_DATA_ERROR.
        RaiseZipException(-3, nullptr, true);
    } catch (CObject* p) {
        // Delete is declared by CException, not CObject, so the pointer has to be cast down before
        // it can be released.
        CZipException* pZip = static_cast<CZipException*>(p);
        EXPECT_EQ(pZip->m_cause, ZIP_CAUSE_DATA_ERROR);
        EXPECT_TRUE(pZip->m_strFileName.IsEmpty());
        EXPECT_TRUE(pZip->m_bWriter);
        pZip->Delete();
    }
}

class ZipBaseTest : public ArchiveTest {};

TEST_F(ZipBaseTest, ThrowErrorNamesTheOpenArchiveAndTheRaiser) {
    CZipWriter writer(Dos("a.zg").c_str(), false);
    CZipException got;
    EXPECT_EQ(CauseOf([&] { writer.ThrowError(ZIP_ERR_ARGUMENT); }, nullptr, &got),
              ZIP_CAUSE_ARGUMENT);
    EXPECT_EQ(got.m_strFileName, "C:\\a.zg");
    EXPECT_TRUE(got.m_bWriter);

    ZipFileInfo info = FixedInfo();
    writer.BeginEntry("e", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    // The entry was begun but EndEntry was not called; CloseArchive still leaves an archive that
    // the reader below can open.
    writer.CloseArchive("");
    EXPECT_TRUE(writer.IsClosed());
    EXPECT_EQ(CauseOf([&] { writer.ThrowError(ZIP_ERR_CRC); }, nullptr, &got), ZIP_CAUSE_CRC);
    // got held C:\a.zg from the first throw, so an empty name here also shows that the new
    // exception replaced it.
    EXPECT_TRUE(got.m_strFileName.IsEmpty()) << "a closed archive is not named";

    CZipReader reader(Dos("a.zg").c_str());
    EXPECT_FALSE(reader.IsClosed());
    EXPECT_EQ(CauseOf([&] { reader.ThrowError(-5); }, nullptr, &got), ZIP_CAUSE_BUF_ERROR);
    EXPECT_FALSE(got.m_bWriter);
    EXPECT_EQ(got.m_strFileName, "C:\\a.zg");
}

// What the C++ library throws inside a call reaches the caller as the archive classes' own
// exception, naming the archive and the raiser; their own two kinds pass as they are.
TEST_F(ZipBaseTest, TheLibrarysExceptionsLeaveAsZipExceptions) {
    CZipWriter writer(Dos("a.zg").c_str(), false);
    struct Row {
        const char* m_pszName;
        std::function<void()> m_throw;
        int m_nCause; // kFileError: the CFileException itself
    };
    const Row rows[] = {
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, ZIP_CAUSE_MEM_ERROR},
        {"std::system_error", [] { throw std::system_error(EAGAIN, std::generic_category()); },
         ZIP_CAUSE_GENERIC},
        {"CZipException", [] { RaiseZipException(ZIP_ERR_CRC, "C:\\x.zg", false); }, ZIP_CAUSE_CRC},
        {"CFileException", [] { AfxThrowFileException(CFileException::diskFull, 28, "C:\\y"); },
         kFileError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszName);
        CZipException got;
        int nFileCause = 0;
        EXPECT_EQ(CauseOf(
                      [&] {
                          try {
                              row.m_throw();
                          } catch (...) {
                              // The call takes no argument, so it has to be made inside the
                              // handler, while the caught exception is still the current one.
                              writer.RethrowAsZipError();
                          }
                      },
                      &nFileCause, &got),
                  row.m_nCause);
        // A CFileException passes through unchanged and reports its cause through nFileCause; the
        // checks on got below concern CZipException alone.
        if (row.m_nCause == kFileError) {
            EXPECT_EQ(nFileCause, CFileException::diskFull);
            continue;
        }
        // The CRC row was raised with its own name and a reader's flag, and must keep both. The
        // converted rows take the name and flag of the writer that rethrew them.
        EXPECT_EQ(got.m_strFileName, row.m_nCause == ZIP_CAUSE_CRC ? "C:\\x.zg" : "C:\\a.zg");
        EXPECT_EQ(got.m_bWriter, row.m_nCause != ZIP_CAUSE_CRC);
    }
}

TEST_F(ZipBaseTest, CheckStatusPassesOnlyOkAndNeedDict) {
    CZipWriter writer(Dos("a.zg").c_str(), false);
    EXPECT_EQ(writer.CheckStatus(0), 0);
    EXPECT_EQ(writer.CheckStatus(2), 2);
    // Status 1 is zlib's normal end of stream, yet it throws here, so a caller expecting the end
    // must handle it before calling CheckStatus.
    EXPECT_EQ(CauseOf([&] { writer.CheckStatus(1); }), ZIP_CAUSE_STREAM_END);
    EXPECT_EQ(CauseOf([&] { writer.CheckStatus(-3); }), ZIP_CAUSE_DATA_ERROR);
    EXPECT_EQ(CauseOf([&] { writer.ThrowError(-104); }), ZIP_CAUSE_GENERIC);
    // ThrowError does not test the status: 0, which CheckStatus lets through, still throws, with
    // the generic cause.
    EXPECT_EQ(CauseOf([&] { writer.ThrowError(0); }), ZIP_CAUSE_GENERIC);
}

TEST(ZipAlloc, ListsAndUnlistsBlocks) {
    CPtrList list(10);
    // Count and size are multiplied as in zlib's allocation callback: 3 items of 100 bytes make
    // the 300 bytes filled below.
    void* a = ZipAlloc(&list, 3, 100);
    void* b = ZipAlloc(&list, 1, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::memset(a, 0xA5, 300); // the whole block is usable
    ASSERT_EQ(list.GetCount(), 2);
    // New blocks go to the tail, so the list keeps the order of allocation.
    EXPECT_EQ(list.GetHead(), a);
    EXPECT_EQ(list.GetTail(), b);

    // Freeing the older block first shows that a block is found by its address, not taken from the
    // end.
    ZipFree(&list, a);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetHead(), b);

    // A block the list does not hold is released all the same; the list stays as it was.
    void* c = ZipAlloc(nullptr, 4, 4);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    ZipFree(&list, c);
    EXPECT_EQ(list.GetCount(), 1);
    ZipFree(nullptr, ZipAlloc(nullptr, 8, 8));
    ZipFree(&list, b);
    EXPECT_TRUE(list.IsEmpty());
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro, while Clang is asked through __has_feature. That test is nested because a
// compiler without __has_feature could not parse it in the same condition.
#define ORLEMO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLEMO_UNDER_ASAN 1
#endif
#endif

TEST(ZipAlloc, FailureGivesNullSoZlibReportsMemError) {
#ifdef ORLEMO_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer aborts on a request this size instead of failing it";
#else
    // The exact product is 2^48 + 2^32 - 2^16 - 1. Cut to 32 bits it would be 0xFFFEFFFF, just
    // under 4 GiB, which a 64-bit host might well grant, so the null result also guards the width
    // of the multiplication.
    CPtrList list(10);
    // 2^48 bytes: more than the address space can hold.
    EXPECT_EQ(ZipAlloc(&list, 0xFFFFFFFFu, 0x10001u), nullptr);
    EXPECT_TRUE(list.IsEmpty()) << "a failed block is not listed";
#endif
}

TEST_F(ZipBaseTest, BlocksOfAnUnendedStreamAreFreedByTheBase) {
    // Run under LeakSanitizer (and valgrind), this shows that nothing is left behind.
    Bytes data = RandomBytes(50000, 1);
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("x", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        // Nothing has been written yet, so these blocks come from BeginEntry setting up the
        // deflate stream.
        EXPECT_GT(writer.m_allocList.GetCount(), 0) << "deflate's blocks are listed";
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        // destroyed here, mid-entry, without deflateEnd
    }
    {
        // This archive is finished properly because both readers below open it.
        CZipWriter writer(Dos("b.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("x", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.EndEntry();
        EXPECT_EQ(writer.m_allocList.GetCount(), 0) << "an ended stream leaves nothing listed";
        writer.CloseArchive("");
    }
    {
        CZipReader reader(Dos("b.zg").c_str());
        reader.OpenEntry();
        BYTE piece[1024];
        // 1,024 of the 50,000 bytes are read, which leaves inflate in the middle of its stream
        // when the reader is destroyed.
        EXPECT_EQ(reader.ReadEntryData(piece, sizeof piece), sizeof piece);
        EXPECT_GT(reader.m_allocList.GetCount(), 0) << "inflate's blocks are listed";
        // destroyed here, mid-entry, without inflateEnd
    }
    CZipReader reader(Dos("b.zg").c_str());
    reader.OpenEntry();
    // No data was read, yet CloseEntry must end the inflate stream. The count is checked while the
    // reader still exists, so its destructor cannot be what emptied the list.
    reader.CloseEntry();
    EXPECT_EQ(reader.m_allocList.GetCount(), 0);
}

} // namespace
