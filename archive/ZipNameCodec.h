// The entry name's encoding on disk: code page 936 when every character converts, else UTF-8
// marked by general purpose flag bit 11. Used by the writer and the reader only.
#pragma once

#include <cstddef>
#include <string>

namespace orlemo::zipname {

// Converts the UTF-8 name pszUtf8 to the bytes to store in strDisk. Returns false and stores
// code page 936 when every character converts (ASCII byte for byte); returns true and stores
// the bytes unchanged when one does not (or the input is not UTF-8): the caller then sets flag
// bit 11. Throws std::bad_alloc only. Thread-safe.
bool ToDisk(const char* pszUtf8, std::string& strDisk);

// The UTF-8 form of the nLength stored bytes at pDisk: unchanged when bUtf8 (flag bit 11),
// converted from code page 936 otherwise, each byte that does not decode becoming U+FFFD.
// Throws std::bad_alloc only. Thread-safe.
std::string FromDisk(const char* pDisk, size_t nLength, bool bUtf8);

} // namespace orlemo::zipname
