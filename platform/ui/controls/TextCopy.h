// Copying a control's text out into a caller's buffer, as the platform's messages do.
#pragma once

#include <cstring>
#include <string>

namespace orlemo::ui {

// Copies text into pszBuffer of cchMax bytes with its NUL, cut at a UTF-8 character boundary
// when it does not fit. Returns the bytes copied, without the NUL; 0 for no buffer.
inline int CopyTextOut(const std::string& text, char* pszBuffer, int cchMax) {
    if (!pszBuffer || cchMax <= 0)
        return 0;
    size_t n = text.size();
    if (n > (size_t)cchMax - 1) {
        n = (size_t)cchMax - 1;
        // Step back over continuation bytes so that no character is cut in two.
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(pszBuffer, text.data(), n);
    pszBuffer[n] = '\0';
    return (int)n;
}

} // namespace orlemo::ui
