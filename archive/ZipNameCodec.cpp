#include "archive/ZipNameCodec.h"

#include "platform/core/CodePage.h"

namespace orlemo::zipname {
namespace {

bool IsAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

bool ToDisk(const char* pszUtf8, std::string& strDisk) {
    std::string strIn(pszUtf8 != nullptr ? pszUtf8 : "");
    if (IsAscii(strIn.data(), strIn.size())) {
        strDisk = strIn;
        return false;
    }
    if (codepage::Utf8ToCp936(strIn.data(), strIn.size(), strDisk))
        return false;
    // A character outside code page 936, a sequence that is not UTF-8 or no converter at all:
    // the name goes to disk as UTF-8, which flag bit 11 announces.
    strDisk = strIn;
    return true;
}

std::string FromDisk(const char* pDisk, size_t nLength, bool bUtf8) {
    if (bUtf8 || IsAscii(pDisk, nLength))
        return std::string(pDisk, nLength);
    return codepage::Cp936ToUtf8(pDisk, nLength);
}

} // namespace orlemo::zipname
