#include "platform/core/CodePage.h"

#include "platform/core/PosixSys.h"

#include <cerrno>

namespace orlemo::codepage {
namespace {

const char kCodePage936[] = "CP936";
const char kUtf8[] = "UTF-8";
const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Converts as much of [*ppIn, *ppIn + *pnIn) as it can, appending to out. Returns 0 when all of
// it converted, else the error that stopped it (EILSEQ, EINVAL); *ppIn then points at the first
// byte that did not convert.
int ConvertAppending(sys::Converter& conv, char** ppIn, size_t* pnIn, std::string& out) {
    char chunk[256];
    while (*pnIn > 0) {
        char* pOut = chunk;
        size_t nOut = sizeof chunk;
        int err = conv.Convert(ppIn, pnIn, &pOut, &nOut);
        out.append(chunk, static_cast<size_t>(pOut - chunk));
        if (err != 0 && err != E2BIG)
            return err;
    }
    return 0;
}

} // namespace

bool Utf8ToCp936(const char* pUtf8, size_t nLength, std::string& strOut) {
    sys::Converter conv;
    if (conv.Open(kCodePage936, kUtf8) != 0)
        return false;
    std::string strIn(pUtf8, nLength);
    std::string strConverted;
    char* pIn = strIn.data();
    size_t nIn = strIn.size();
    if (ConvertAppending(conv, &pIn, &nIn, strConverted) != 0)
        return false;
    strOut = strConverted;
    return true;
}

std::string Cp936ToUtf8(const char* pCp936, size_t nLength) {
    std::string strIn(pCp936, nLength);
    std::string strOut;
    sys::Converter conv;
    if (conv.Open(kUtf8, kCodePage936) != 0) {
        for (unsigned char c : strIn)
            strOut += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(kReplacement);
        return strOut;
    }
    char* pIn = strIn.data();
    size_t nIn = strIn.size();
    while (ConvertAppending(conv, &pIn, &nIn, strOut) != 0) {
        // Step over the one byte that does not decode and go on with the next.
        strOut += kReplacement;
        ++pIn;
        --nIn;
        conv.Reset();
    }
    return strOut;
}

} // namespace orlemo::codepage
