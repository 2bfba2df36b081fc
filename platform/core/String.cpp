/*
 * Implements CString over a std::string, where a null pointer counts as empty text and
 * out-of-range counts are clamped, so callers need no checks of their own. The ordering operators
 * and the comparisons with an LPCTSTR go through Compare, which stops at the first NUL. LoadString
 * reaches its text through one process-wide function pointer, which AfxSetStringLoader sets.
 */
#include "platform/core/String.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<BOOL (*)(UINT, CString&)> g_pfnStringLoader{nullptr};

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int Clamp(int n, int lo, int hi) {
    return n < lo ? lo : (n > hi ? hi : n);
}

} // namespace

CString::CString(LPCTSTR lpsz) : m_str(lpsz ? lpsz : "") {}

CString::CString(LPCTSTR lpch, int nLength) {
    if (lpch && nLength > 0)
        m_str.assign(lpch, size_t(nLength));
}

CString::CString(TCHAR ch, int nRepeat) {
    if (nRepeat > 0)
        m_str.assign(size_t(nRepeat), ch);
}

CString& CString::operator=(LPCTSTR lpsz) {
    // lpsz may point into this string; assign copies before it frees.
    m_str.assign(lpsz ? lpsz : "");
    return *this;
}

CString& CString::operator=(TCHAR ch) {
    m_str.assign(1, ch);
    return *this;
}

CString& CString::operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
}

CString& CString::operator+=(LPCTSTR lpsz) {
    if (lpsz)
        m_str.append(lpsz);
    return *this;
}

CString& CString::operator+=(TCHAR ch) {
    m_str += ch;
    return *this;
}

// The index equal to the length is allowed and reads as NUL, like the terminator of a C string.
TCHAR CString::GetAt(int nIndex) const {
    ASSERT(nIndex >= 0 && nIndex <= GetLength());
    if (nIndex < 0 || nIndex >= GetLength())
        return '\0';
    return m_str[size_t(nIndex)];
}

void CString::SetAt(int nIndex, TCHAR ch) {
    ASSERT(nIndex >= 0 && nIndex < GetLength());
    if (nIndex >= 0 && nIndex < GetLength())
        m_str[size_t(nIndex)] = ch;
}

CString CString::Left(int nCount) const {
    nCount = Clamp(nCount, 0, GetLength());
    return CString(m_str.substr(0, size_t(nCount)));
}

CString CString::Right(int nCount) const {
    nCount = Clamp(nCount, 0, GetLength());
    return CString(m_str.substr(size_t(GetLength() - nCount)));
}

CString CString::Mid(int nFirst) const {
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const {
    // nFirst is clamped first, so that the room left for nCount is never negative and substr
    // cannot throw. For "hello", Mid(3, 10) gives nFirst 3 and nCount 2, hence "lo".
    nFirst = Clamp(nFirst, 0, GetLength());
    nCount = Clamp(nCount, 0, GetLength() - nFirst);
    return CString(m_str.substr(size_t(nFirst), size_t(nCount)));
}

int CString::Find(TCHAR ch, int nStart) const {
    if (nStart < 0 || nStart >= GetLength())
        return -1;
    size_t at = m_str.find(ch, size_t(nStart));
    return at == std::string::npos ? -1 : int(at);
}

int CString::Find(LPCTSTR lpszSub, int nStart) const {
    // Unlike the search for a single character, nStart may equal the length here, where an empty
    // lpszSub still matches.
    if (!lpszSub || nStart < 0 || nStart > GetLength())
        return -1;
    size_t at = m_str.find(lpszSub, size_t(nStart));
    return at == std::string::npos ? -1 : int(at);
}

int CString::ReverseFind(TCHAR ch) const {
    size_t at = m_str.rfind(ch);
    return at == std::string::npos ? -1 : int(at);
}

void CString::MakeUpper() {
    for (char& c : m_str)
        c = UpperAscii(c);
}

void CString::MakeLower() {
    for (char& c : m_str)
        c = LowerAscii(c);
}

int CString::Compare(LPCTSTR lpsz) const {
    return strcmp(m_str.c_str(), lpsz ? lpsz : "");
}

// Both sides are folded to lower case, which decides where the signs between "Z" and "a" sort: "_"
// (95) comes before "A" (folded to 97). The casts to unsigned char put UTF-8 bytes after ASCII. A
// shorter string ends the loop by its NUL, which differs from the other side's byte.
int CString::CompareNoCase(LPCTSTR lpsz) const {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_str.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(lpsz ? lpsz : "");
    for (;; ++a, ++b) {
        int ca = (unsigned char)LowerAscii(char(*a));
        int cb = (unsigned char)LowerAscii(char(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

void CString::Format(LPCTSTR lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, lpszFormat, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        m_str.clear();
        return;
    }
    // n leaves out the NUL that vsnprintf writes: 42 through "%d" gives n = 2, a buffer of 3 bytes
    // and a final length of 2. The text is built apart from m_str because an argument may point
    // into this very string.
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), lpszFormat, again);
    va_end(again);
    out.resize(size_t(n));
    m_str.swap(out);
}

// Never shortens the string. When it grows, the added bytes are NULs and count in GetLength until
// ReleaseBuffer sets the real length.
LPTSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > GetLength())
        m_str.resize(size_t(nMinBufLength), '\0');
    return &m_str[0];
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0)
        nNewLength = int(strlen(m_str.c_str()));
    // The clamp means that a length beyond the current buffer cannot extend the string.
    m_str.resize(size_t(Clamp(nNewLength, 0, GetLength())));
}

BOOL CString::LoadString(UINT nID) {
    // The pointer is read once, so the null test and the call see the same loader even if it is
    // replaced in between.
    auto pfn = g_pfnStringLoader.load();
    if (!pfn)
        return FALSE;
    // The loader fills a local string, so a failed load leaves this one as it was.
    CString strLoaded;
    if (!pfn(nID, strLoaded))
        return FALSE;
    *this = strLoaded;
    return TRUE;
}

void AfxSetStringLoader(BOOL (*pfnLoader)(UINT nID, CString& out)) {
    g_pfnStringLoader.store(pfnLoader);
}

CString operator+(const CString& a, const CString& b) {
    CString s(a);
    s += b;
    return s;
}
CString operator+(const CString& a, LPCTSTR b) {
    CString s(a);
    s += b;
    return s;
}
CString operator+(LPCTSTR a, const CString& b) {
    CString s(a);
    s += b;
    return s;
}
CString operator+(const CString& a, TCHAR b) {
    CString s(a);
    s += b;
    return s;
}
CString operator+(TCHAR a, const CString& b) {
    CString s(a);
    s += b;
    return s;
}

// Compares the full lengths, bytes after an embedded NUL included, unlike the overloads that take
// an LPCTSTR.
bool operator==(const CString& a, const CString& b) {
    return a.str() == b.str();
}
bool operator==(const CString& a, LPCTSTR b) {
    return a.Compare(b) == 0;
}
bool operator==(LPCTSTR a, const CString& b) {
    return b.Compare(a) == 0;
}
bool operator!=(const CString& a, const CString& b) {
    return !(a == b);
}
bool operator!=(const CString& a, LPCTSTR b) {
    return !(a == b);
}
bool operator!=(LPCTSTR a, const CString& b) {
    return !(a == b);
}
bool operator<(const CString& a, const CString& b) {
    return a.Compare(b) < 0;
}
bool operator<(const CString& a, LPCTSTR b) {
    return a.Compare(b) < 0;
}
// The operands are swapped to use b's Compare, so the sign is turned round: a < b holds when b
// compares greater than a.
bool operator<(LPCTSTR a, const CString& b) {
    return b.Compare(a) > 0;
}
bool operator>(const CString& a, const CString& b) {
    return a.Compare(b) > 0;
}
bool operator<=(const CString& a, const CString& b) {
    return a.Compare(b) <= 0;
}
bool operator>=(const CString& a, const CString& b) {
    return a.Compare(b) >= 0;
}
