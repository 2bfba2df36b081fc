// CString: the platform's string over UTF-8 bytes, with the MFC members the system uses.
#pragma once

#include "platform/core/Types.h"

#include <string>
#include <type_traits>

// A byte string; indexes and lengths count bytes, not characters. Case mapping (MakeUpper,
// MakeLower, CompareNoCase) touches ASCII letters only, so UTF-8 sequences pass unchanged.
// A CString is a value: copies are independent. One object must not be used by two threads
// at once; distinct objects may.
class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    // nullptr gives the empty string.
    CString(LPCTSTR lpsz);
    // The first nLength bytes of lpch (NULs included).
    CString(LPCTSTR lpch, int nLength);
    CString(TCHAR ch, int nRepeat = 1);
    explicit CString(const std::string& s) : m_str(s) {}

    int GetLength() const { return (int)m_str.size(); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }

    // Valid until the string is next changed.
    operator LPCTSTR() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(LPCTSTR lpsz);
    CString& operator=(TCHAR ch);
    CString& operator+=(const CString& s);
    CString& operator+=(LPCTSTR lpsz);
    CString& operator+=(TCHAR ch);

    TCHAR GetAt(int nIndex) const;
    template <typename I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
    TCHAR operator[](I nIndex) const {
        return GetAt((int)nIndex);
    }
    void SetAt(int nIndex, TCHAR ch);

    // Counts are clamped to the string as MFC does.
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;

    // Byte index of the first match at or after nStart, -1 when none.
    int Find(TCHAR ch, int nStart = 0) const;
    int Find(LPCTSTR lpszSub, int nStart = 0) const;
    // Byte index of the last ch, -1 when none.
    int ReverseFind(TCHAR ch) const;

    void MakeUpper();
    void MakeLower();

    // strcmp-like: < 0, 0 or > 0. Bytes compare unsigned.
    int Compare(LPCTSTR lpsz) const;
    int CompareNoCase(LPCTSTR lpsz) const;

    // printf-style. Pass a CString argument as (LPCTSTR)str.
    void Format(LPCTSTR lpszFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // Returns a writable buffer of at least nMinBufLength bytes plus a NUL, holding the current
    // text. ReleaseBuffer(-1) takes the length up to the first NUL; another value sets it.
    LPTSTR GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);

    // Loads string resource nID through the loader the UI layer installed (AfxSetStringLoader).
    // FALSE, and the string unchanged, when no loader is installed or it has no such string.
    BOOL LoadString(UINT nID);

private:
    std::string m_str;
};

// Installs the string-resource loader used by CString::LoadString (nullptr removes it). Call
// it once at start-up, before other threads load strings.
void AfxSetStringLoader(BOOL (*pfnLoader)(UINT nID, CString& out));

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, LPCTSTR b);
CString operator+(LPCTSTR a, const CString& b);
CString operator+(const CString& a, TCHAR b);
CString operator+(TCHAR a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, LPCTSTR b);
bool operator==(LPCTSTR a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, LPCTSTR b);
bool operator!=(LPCTSTR a, const CString& b);
bool operator<(const CString& a, const CString& b);
bool operator<(const CString& a, LPCTSTR b);
bool operator<(LPCTSTR a, const CString& b);
bool operator>(const CString& a, const CString& b);
bool operator<=(const CString& a, const CString& b);
bool operator>=(const CString& a, const CString& b);
