// POSIX part of the archive library: the entry-name conversion through glibc's iconv. Nothing
// else in archive/ may include a system header; keep it to this file.
#include "archive/ZipNameCodec.h"

#include <cerrno>
#include <iconv.h>

namespace orlemo::zipname {
namespace {

bool IsAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

// One conversion descriptor for the span of one call; iconv_t is not shareable across threads.
class Converter {
public:
    Converter(const char* pszTo, const char* pszFrom) : m_cd(iconv_open(pszTo, pszFrom)) {}
    ~Converter() {
        if (IsValid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsValid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Back to the initial shift state after a byte was skipped.
    void Reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of [*ppIn, *ppIn + *pnIn) as it can, appending to out. Returns 0 when all
    // of it converted, else the errno that stopped it (EILSEQ, EINVAL); *ppIn then points at the
    // first byte that did not convert.
    int Convert(char** ppIn, size_t* pnIn, std::string& out) {
        char chunk[256];
        while (*pnIn > 0) {
            char* pOut = chunk;
            size_t nOut = sizeof chunk;
            size_t r = iconv(m_cd, ppIn, pnIn, &pOut, &nOut);
            out.append(chunk, static_cast<size_t>(pOut - chunk));
            if (r != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            return errno;
        }
        return 0;
    }

private:
    iconv_t m_cd;
};

} // namespace

bool ToDisk(const char* pszUtf8, std::string& strDisk) {
    std::string strIn(pszUtf8 != nullptr ? pszUtf8 : "");
    if (IsAscii(strIn.data(), strIn.size())) {
        strDisk = strIn;
        return false;
    }
    Converter conv("CP936", "UTF-8");
    if (conv.IsValid()) {
        std::string strOut;
        char* pIn = strIn.data();
        size_t nIn = strIn.size();
        if (conv.Convert(&pIn, &nIn, strOut) == 0) {
            strDisk = strOut;
            return false;
        }
    }
    // A character outside code page 936 (EILSEQ), a cut sequence (EINVAL) or no converter at
    // all: the name goes to disk as UTF-8, which flag bit 11 announces.
    strDisk = strIn;
    return true;
}

std::string FromDisk(const char* pDisk, size_t nLength, bool bUtf8) {
    if (bUtf8 || IsAscii(pDisk, nLength))
        return std::string(pDisk, nLength);
    static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    std::string strIn(pDisk, nLength);
    std::string strOut;
    Converter conv("UTF-8", "CP936");
    if (!conv.IsValid()) {
        for (unsigned char c : strIn)
            strOut += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(kReplacement);
        return strOut;
    }
    char* pIn = strIn.data();
    size_t nIn = strIn.size();
    while (conv.Convert(&pIn, &nIn, strOut) != 0) {
        // Step over the one byte that does not decode and go on with the next.
        strOut += kReplacement;
        ++pIn;
        --nIn;
        conv.Reset();
    }
    return strOut;
}

} // namespace orlemo::zipname
