// CObject's run-time classes, CException and its hooks, CString, CPtrList.
#include "platform/core/Afx.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

TEST(RuntimeClass, KindsAndNames) {
    CFileException e;
    // The checks go through a CObject pointer, so the class must come from the object itself and
    // not from the static type of the pointer.
    CObject* p = &e;
    EXPECT_STREQ(p->GetRuntimeClass()->m_lpszClassName, "CFileException");
    EXPECT_TRUE(p->IsKindOf(RUNTIME_CLASS(CFileException)));
    EXPECT_TRUE(p->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(p->IsKindOf(RUNTIME_CLASS(CObject)));
    // The relation runs one way only: a derived object is a kind of its base, but a plain
    // CException is not a CFileException.
    CException base;
    EXPECT_FALSE(base.IsKindOf(RUNTIME_CLASS(CFileException)));
    EXPECT_EQ(RUNTIME_CLASS(CFileException)->m_pBaseClass, RUNTIME_CLASS(CException));
}

TEST(FileException, ReasonTexts) {
    struct Row {
        int cause;
        const char* text;
    } rows[] = {
        {CFileException::fileNotFound, "找不到文件"},
        {CFileException::badPath, "路径无效"},
        {CFileException::accessDenied, "拒绝访问"},
        {CFileException::sharingViolation, "文件正被使用"},
        {CFileException::lockViolation, "文件正被使用"},
        {CFileException::diskFull, "磁盘已满"},
        {CFileException::endOfFile, "文件意外结束"},
        {CFileException::generic, "读写错误"},
        {CFileException::hardIO, "读写错误"},
        {CFileException::none, "读写错误"},
    };
    for (const Row& r : rows) {
        CFileException e(r.cause);
        char buf[64];
        // Preset to a value no row expects, so the zero checked below proves that GetErrorMessage
        // wrote the help context.
        UINT help = 99;
        EXPECT_TRUE(e.GetErrorMessage(buf, sizeof buf, &help));
        EXPECT_STREQ(buf, r.text) << r.cause;
        EXPECT_EQ(help, 0u);
    }
    // Cut to the buffer, NUL included.
    CFileException e(CFileException::diskFull);
    // Room for three bytes and the NUL. The cut counts bytes, not characters: the first character
    // of the text takes three bytes in UTF-8, so exactly that one is left.
    char small[4];
    e.GetErrorMessage(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string("磁盘已满", 3));
}

// Several errno values share a cause, such as EACCES, EPERM and EROFS. EINVAL stands for a code
// without a cause of its own and gives generic.
TEST(FileException, CausesFromErrno) {
    struct Row {
        LONG err;
        int cause;
    } rows[] = {
        {ENOENT, CFileException::fileNotFound},      {ENOTDIR, CFileException::badPath},
        {ENAMETOOLONG, CFileException::badPath},     {EACCES, CFileException::accessDenied},
        {EPERM, CFileException::accessDenied},       {EROFS, CFileException::accessDenied},
        {ENOSPC, CFileException::diskFull},          {EDQUOT, CFileException::diskFull},
        {EMFILE, CFileException::tooManyOpenFiles},  {EBUSY, CFileException::sharingViolation},
        {ETXTBSY, CFileException::sharingViolation}, {EIO, CFileException::hardIO},
        {EBADF, CFileException::invalidFile},        {EINVAL, CFileException::generic},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CFileException::OsErrorToException(r.err), r.cause) << strerror(r.err);
    // ThrowOsError throws a pointer, so the handler owns the exception and has to call Delete.
    // FAIL ends the test if nothing was thrown.
    try {
        CFileException::ThrowOsError(ENOSPC, "C:\\x");
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::diskFull);
        EXPECT_EQ(e->m_lOsError, ENOSPC);
        EXPECT_STREQ(e->m_strFileName, "C:\\x");
        e->Delete();
    }
}

namespace {
// The hook's signature has no context argument, so what it receives is kept in globals. The text
// is copied, so it can be read after the hook has returned.
std::string g_strReported;
UINT g_nReportedType = 0;
int RecordReport(LPCTSTR text, UINT nType) {
    g_strReported = text;
    g_nReportedType = nType;
    // Differs from the IDOK that ReportError gives without a hook, so the test can tell that the
    // hook's answer is passed back.
    return IDCANCEL;
}
BOOL LoadTestString(UINT id, CString& out) {
    // An unknown id leaves the output string untouched; the test of LoadString relies on this for
    // id 102.
    if (id != 101)
        return FALSE;
    out = "压缩工具";
    return TRUE;
}
} // namespace

TEST(Exception, ReportErrorThroughTheHook) {
    CFileException e(CFileException::accessDenied);
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.ReportError(), IDOK) << "without a hook";
    EXPECT_NE(testing::internal::GetCapturedStderr().find("拒绝访问"), std::string::npos);
    AfxSetReportErrorHook(RecordReport);
    EXPECT_EQ(e.ReportError(MB_ICONEXCLAMATION), IDCANCEL);
    EXPECT_EQ(g_strReported, "拒绝访问");
    EXPECT_EQ(g_nReportedType, UINT(MB_ICONEXCLAMATION));
    // The base class has no reason: string nMessageID stands in.
    AfxSetStringLoader(LoadTestString);
    CException base;
    base.ReportError(MB_OK, 101);
    EXPECT_EQ(g_strReported, "压缩工具");
    // Hook and loader outlive the test that sets them. Both are taken out here, because the
    // LoadString test begins by expecting that no loader is installed.
    AfxSetReportErrorHook(nullptr);
    AfxSetStringLoader(nullptr);
}

// An exception that counts its destructions, to see what Delete frees.
class CCountedException : public CException {
public:
    CCountedException(BOOL bAutoDelete, int* pnDestroyed)
        : CException(bAutoDelete), m_pnDestroyed(pnDestroyed) {}
    ~CCountedException() override { ++*m_pnDestroyed; }

private:
    // Not owned. The counter lies outside the exception, so it can still be read after the object
    // is gone.
    int* m_pnDestroyed;
};

TEST(Exception, DeleteHonoursAutoDelete) {
    int nDestroyed = 0;
    CException* p = new CCountedException(TRUE, &nDestroyed);
    p->Delete();
    EXPECT_EQ(nDestroyed, 1) << "Delete did not free an auto-deleting exception";
    {
        // Lives on the stack, so it is built with FALSE: freeing it through Delete would be
        // undefined behaviour and would destroy it a second time at the end of the scope.
        CCountedException onStack(FALSE, &nDestroyed);
        onStack.Delete();
        EXPECT_EQ(nDestroyed, 1) << "Delete freed an exception that is not its to free";
    }
    // One destruction by Delete and one by leaving the scope.
    EXPECT_EQ(nDestroyed, 2);
}

TEST(String, Members) {
    CString s("C:\\data\\report.txt");
    // 3 for the drive and its backslash, 5 for the folder and its backslash, 10 for the file name.
    EXPECT_EQ(s.GetLength(), 18);
    EXPECT_STREQ(s.Right(1), "t");
    EXPECT_STREQ(s.Left(2), "C:");
    EXPECT_STREQ(s.Mid(3, 4), "data");
    EXPECT_STREQ(s.Mid(8), "report.txt");
    // Counts and positions out of range are clamped: too many gives the whole string, a negative
    // count or a start past the end gives an empty one.
    EXPECT_STREQ(s.Left(100), s);
    EXPECT_STREQ(s.Right(-1), "");
    EXPECT_STREQ(s.Mid(50, 2), "");
    EXPECT_EQ(s.Find('\\'), 2);
    // The search starts at index 3, past the first backslash, yet the result still counts from the
    // start of the string.
    EXPECT_EQ(s.Find('\\', 3), 7);
    EXPECT_EQ(s.Find("report"), 8);
    EXPECT_EQ(s.Find("zzz"), -1);
    EXPECT_EQ(s.ReverseFind('\\'), 7);
    EXPECT_EQ(s.GetAt(0), 'C');
    EXPECT_EQ(s[size_t(1)], ':');
    EXPECT_EQ(s[2], '\\');

    CString u("Abc中文");
    u.MakeUpper();
    EXPECT_STREQ(u, "ABC中文") << "ASCII only; UTF-8 bytes pass unchanged";
    u.MakeLower();
    EXPECT_STREQ(u, "abc中文");
    EXPECT_EQ(u.CompareNoCase("ABC中文"), 0);
    EXPECT_LT(CString("a").Compare("b"), 0);
    // Bytes compare as unsigned: 0xE4 is 228 and sorts after 'a' (97), though it would be negative
    // as a signed char.
    EXPECT_GT(CString("\xe4").Compare("a"), 0);

    CString f;
    f.Format("%s=%d %05.1f", "x", 42, 3.14159);
    EXPECT_STREQ(f, "x=42 003.1");
    // Far longer than the result before it, so Format must size its buffer by the output.
    std::string big(5000, 'q');
    f.Format("%s", big.c_str());
    EXPECT_EQ(f.GetLength(), 5000);

    CString b("abc");
    // The buffer must be asked for large enough before writing past the old three characters.
    // ReleaseBuffer without an argument then takes the length from the NUL.
    char* p = b.GetBuffer(260);
    strcpy(p, "longer text");
    b.ReleaseBuffer();
    EXPECT_STREQ(b, "longer text");
    // Asking for 0 keeps the present text, so a NUL written at index 3 shortens "longer text" to
    // "lon".
    p = b.GetBuffer(0);
    p[3] = '\0';
    b.ReleaseBuffer();
    EXPECT_STREQ(b, "lon");
    b.GetBuffer(10);
    // A length given explicitly is used as it stands, here cutting "lon" to two characters.
    b.ReleaseBuffer(2);
    EXPECT_STREQ(b, "lo");

    CString c = CString("a") + "b" + 'c' + CString("d");
    EXPECT_TRUE(c == "abcd");
    EXPECT_TRUE("abcd" == c);
    EXPECT_TRUE(c != CString("abce"));
    c += "e";
    c += 'f';
    EXPECT_STREQ(c, "abcdef");
    c.SetAt(0, 'A');
    EXPECT_STREQ(c, "Abcdef");
    c.Empty();
    EXPECT_TRUE(c.IsEmpty());
    EXPECT_STREQ(CString((LPCTSTR) nullptr), "");
    // With a length given, the NUL inside counts as a character; without one the string would end
    // at "a".
    EXPECT_EQ(CString("a\0b", 3).GetLength(), 3);
    EXPECT_STREQ(CString('-', 3), "---");
}

TEST(String, LoadStringThroughTheLoader) {
    CString s("unchanged");
    EXPECT_FALSE(s.LoadString(101)) << "no loader installed";
    EXPECT_STREQ(s, "unchanged");
    AfxSetStringLoader(LoadTestString);
    EXPECT_TRUE(s.LoadString(101));
    EXPECT_STREQ(s, "压缩工具");
    // A failed load reports FALSE and keeps the text loaded before.
    EXPECT_FALSE(s.LoadString(102));
    EXPECT_STREQ(s, "压缩工具");
    AfxSetStringLoader(nullptr);
}

TEST(PtrList, OrderRemovalAndSearch) {
    int a = 1, b = 2, c = 3, d = 4;
    CPtrList list(2); // blocks of two nodes: the list grows across several blocks
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(&b);
    list.AddTail(&c);
    list.AddHead(&a);
    POSITION posD = list.AddTail(&d);
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetHead(), &a);
    EXPECT_EQ(list.GetTail(), &d);
    EXPECT_EQ(list.GetAt(posD), &d);

    std::vector<void*> seen;
    // GetNext returns the item at pos and moves pos on; it becomes null after the tail, which ends
    // the loop.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        seen.push_back(list.GetNext(pos));
    EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c, &d}));
    seen.clear();
    for (POSITION pos = list.GetTailPosition(); pos;)
        seen.push_back(list.GetPrev(pos));
    EXPECT_EQ(seen, (std::vector<void*>{&d, &c, &b, &a}));

    POSITION posB = list.Find(&b);
    ASSERT_NE(posB, nullptr);
    // The search begins behind the given position, so neither b itself nor a, which lies before
    // it, is found.
    EXPECT_EQ(list.Find(&b, posB), nullptr) << "searching after it";
    EXPECT_EQ(list.Find(&a, posB), nullptr);
    // posB must not be used after this, as its node is gone.
    list.RemoveAt(posB);
    EXPECT_EQ(list.Find(&b), nullptr);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.RemoveHead(), &a);
    EXPECT_EQ(list.RemoveTail(), &d);
    EXPECT_EQ(list.GetHead(), &c);
    // Freed nodes are reused.
    for (int i = 0; i < 100; ++i)
        list.AddTail(&a);
    // c, the one item left after the removals, and the hundred added.
    EXPECT_EQ(list.GetCount(), 101);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    // An emptied list can be filled again.
    list.AddHead(&c);
    EXPECT_EQ(list.GetCount(), 1);
}
