/*
 * Converts entry names between UTF-8 in memory and the bytes an archive stores, and builds and
 * parses the extra field that carries the UTF-8 form. For writing, UnicodePathField runs ToDisk
 * itself, so its CRC-32 covers exactly the bytes ToDisk gives for that name. For reading,
 * CZipReader tries FindUnicodePath first and falls back to FromDisk, told by IsStoredAsUtf8 which
 * encoding to assume. The functions keep no state between calls.
 */
#include "archive/ZipNameCodec.h"

#include "archive/ZipFormat.h"
#include "platform/core/CodePage.h"

#include <zlib.h>

namespace orlemo::zipname {
namespace {

bool IsAscii(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    }
    return true;
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, nothing cut short.
bool IsUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        size_t nTrail;
        unsigned min;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes C0 and C1 could only begin overlong forms, and a bare 80 to BF is a trail
        // byte, so none of them is accepted here.
        if (c >= 0xC2 && c <= 0xDF) {
            nTrail = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            nTrail = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            nTrail = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // n - i counts the lead byte too, so a sequence needs at least nTrail + 1 bytes left; this
        // keeps the reads of p[i + k] in bounds.
        if (n - i <= nTrail)
            return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three trail
        // bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        unsigned cp = c & (0x3F >> nTrail);
        for (size_t k = 1; k <= nTrail; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0,
        // below 0x800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += nTrail + 1;
    }
    return true;
}

DWORD NameCrc(const char* p, size_t n) {
    return static_cast<DWORD>(crc32(0L, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
}

} // namespace

bool ToDisk(const char* pszUtf8, std::string& strDisk) {
    std::string strIn(pszUtf8 != nullptr ? pszUtf8 : "");
    if (IsAscii(strIn.data(), strIn.size())) {
        strDisk = strIn;
        return false;
    }
    // Must come before the conversion, since a failed conversion below is taken to mean valid
    // UTF-8 and returns true.
    if (!IsUtf8(strIn)) {
        strDisk = strIn;
        return false;
    }
    if (codepage::Utf8ToCp936(strIn.data(), strIn.size(), strDisk))
        return false;
    // A character outside code page 936, or no converter at all: the name goes to disk as
    // UTF-8, which flag bit 11 announces.
    strDisk = strIn;
    return true;
}

std::string FromDisk(const char* pDisk, size_t nLength, bool bUtf8) {
    if (bUtf8 || IsAscii(pDisk, nLength))
        return std::string(pDisk, nLength);
    return codepage::Cp936ToUtf8(pDisk, nLength);
}

bool IsStoredAsUtf8(DWORD dwFlag, DWORD dwVersionMadeBy, const char* pDisk, size_t nLength) {
    if ((dwFlag & ZIP_FLAG_UTF8) != 0)
        return true;
    if ((dwVersionMadeBy >> 8) != ZIP_HOST_UNIX)
        return false;
    return IsUtf8(std::string(pDisk, nLength));
}

std::string UnicodePathField(const char* pszUtf8) {
    std::string strUtf8(pszUtf8 != nullptr ? pszUtf8 : "");
    std::string strDisk;
    // A name stored as UTF-8 (bit 11) carries the field as well: readers that go by version
    // made by 0 take a stored name as the host's code page whatever bit 11 says, and show the
    // field's name instead.
    if (!ToDisk(strUtf8.c_str(), strDisk) && strDisk == strUtf8)
        return std::string();
    const size_t nData = ZIP_UNICODE_PATH_FIXED_SIZE + strUtf8.size();
    // The limit counts the field's own header as well, so the data size also fits the 16 bits
    // written for it.
    if (ZIP_EXTRA_HEADER_SIZE + nData > 0xffff)
        return std::string();
    const DWORD dwCrc = NameCrc(strDisk.data(), strDisk.size());
    std::string field;
    field.reserve(ZIP_EXTRA_HEADER_SIZE + nData);
    auto put16 = [&](DWORD v) {
        field += static_cast<char>(v & 0xff);
        field += static_cast<char>((v >> 8) & 0xff);
    };
    put16(ZIP_EXTRA_UNICODE_PATH);                        // header id
    put16(static_cast<DWORD>(nData));                     // data size
    field += static_cast<char>(ZIP_UNICODE_PATH_VERSION); // version
    // Low half first, each half low byte first, which gives the least-significant-first order
    // FindUnicodePath reads back.
    put16(dwCrc & 0xffff);                                // name crc-32
    put16(dwCrc >> 16);
    field += strUtf8; // UTF-8 name
    return field;
}

bool FindUnicodePath(const char* pStored, size_t nStored, const unsigned char* pExtra,
                     size_t nExtra, std::string& strUtf8) {
    size_t at = 0;
    // The subtraction cannot wrap: at grows only by a header and data already checked to fit in
    // nExtra.
    while (nExtra - at >= ZIP_EXTRA_HEADER_SIZE) {
        const unsigned char* p = pExtra + at;
        const DWORD dwId = p[0] | (DWORD)p[1] << 8;    // header id
        const size_t nData = p[2] | (size_t)p[3] << 8; // data size
        if (nData > nExtra - at - ZIP_EXTRA_HEADER_SIZE)
            return false;
        const unsigned char* pData = p + ZIP_EXTRA_HEADER_SIZE;
        if (dwId == ZIP_EXTRA_UNICODE_PATH) {
            if (nData < ZIP_UNICODE_PATH_FIXED_SIZE || pData[0] != ZIP_UNICODE_PATH_VERSION)
                return false;
            const DWORD dwCrc =
                pData[1] | (DWORD)pData[2] << 8 | (DWORD)pData[3] << 16 | (DWORD)pData[4] << 24;
            const size_t nName = nData - ZIP_UNICODE_PATH_FIXED_SIZE;
            // The CRC-32 ties the field to the stored name, so a field left over from a different
            // name is ignored. The factor 3 matches the worst case of FromDisk, where one
            // undecodable byte becomes the three bytes of U+FFFD.
            if (dwCrc != NameCrc(pStored, nStored) || nName > 3 * nStored)
                return false;
            strUtf8.assign(reinterpret_cast<const char*>(pData + ZIP_UNICODE_PATH_FIXED_SIZE),
                           nName);
            return true;
        }
        at += ZIP_EXTRA_HEADER_SIZE + nData;
    }
    return false;
}

} // namespace orlemo::zipname
