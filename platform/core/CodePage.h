// Conversion between UTF-8, the layer's ANSI code page, and code page 936 (simplified Chinese,
// GBK as Windows has it), the code page of names stored in archives.
#pragma once

#include <cstddef>
#include <string>

namespace orlemo::codepage {

// Converts the nLength UTF-8 bytes at pUtf8 to code page 936 (ASCII byte for byte) into strOut.
// Returns false and leaves strOut alone when a character has no code page 936 form, when the
// bytes are not UTF-8 (an invalid sequence, or one cut short at the end), or when the host has no
// converter for code page 936. Throws std::bad_alloc only. Any thread may call it.
bool Utf8ToCp936(const char* pUtf8, size_t nLength, std::string& strOut);

// The UTF-8 form of the nLength code page 936 bytes at pCp936. A byte that does not begin a
// character that decodes (an invalid byte, or a lead byte cut short at the end) becomes U+FFFD,
// and decoding goes on with the byte after it. When the host has no converter for code page 936,
// ASCII bytes pass and every other byte becomes U+FFFD. Throws std::bad_alloc only. Any thread
// may call it.
std::string Cp936ToUtf8(const char* pCp936, size_t nLength);

} // namespace orlemo::codepage
