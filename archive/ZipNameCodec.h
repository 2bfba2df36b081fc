// The entry name's encoding on disk: code page 936 when every character converts, else UTF-8
// marked by general purpose flag bit 11, and bytes that are not UTF-8 as they are; the Unicode
// path extra field that carries the UTF-8 form beside any other name. Used by the writer,
// the reader and the compress command.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>
#include <string>

namespace orlemo::zipname {

// Converts the name pszUtf8 to the bytes to store in strDisk. Returns false and stores code
// page 936 when every character converts (ASCII byte for byte); returns false and stores the
// bytes unchanged when they are not valid UTF-8 (a host name may hold any bytes, and flag
// bit 11 would claim UTF-8 for them); returns true and stores the bytes unchanged when they are
// UTF-8 with a character outside code page 936 (or there is no converter): the caller then sets
// flag bit 11. Throws std::bad_alloc only. Thread-safe.
bool ToDisk(const char* pszUtf8, std::string& strDisk);

// The UTF-8 form of the nLength stored bytes at pDisk: unchanged when bUtf8 (flag bit 11),
// converted from code page 936 otherwise, each byte that does not decode becoming U+FFFD.
// Throws std::bad_alloc only. Thread-safe.
std::string FromDisk(const char* pDisk, size_t nLength, bool bUtf8);

// True when the nLength stored name bytes at pDisk are UTF-8: flag bit 11 (dwFlag 0x800) is
// set, or the entry was made on Unix (the upper byte of dwVersionMadeBy is 3, where names are
// written as the system holds them, UTF-8 today, without the flag) and the bytes are valid
// UTF-8. Otherwise they are code page 936. Thread-safe.
bool IsStoredAsUtf8(DWORD dwFlag, DWORD dwVersionMadeBy, const char* pDisk, size_t nLength);

// The Unicode path extra field (header id 0x7075, data size, version 1, the CRC-32 of the
// stored name, the UTF-8 name) for the name pszUtf8 when ToDisk stores it in code page 936 and
// its stored bytes differ from its UTF-8 bytes (it is not ASCII), or stores it as UTF-8 with
// flag bit 11 (the CRC-32 is then that of the UTF-8 bytes); empty otherwise (ASCII, bytes that
// are not UTF-8), and when the field would not fit in 65,535 bytes. Throws std::bad_alloc only.
// Thread-safe.
std::string UnicodePathField(const char* pszUtf8);

// Looks through the nExtra bytes of extra fields at pExtra for the first Unicode path field. It
// names the entry when its version is 1, its CRC-32 is that of the nStored stored name bytes
// at pStored, and its UTF-8 name is at most three times nStored bytes long (the most that
// FromDisk can make of the stored name, which callers size their buffers by). Returns true and
// sets strUtf8 to that name then; returns false, leaving strUtf8 alone, when there is no such
// field or it does not qualify. Extra fields that run past nExtra end the search. Throws
// std::bad_alloc only. Thread-safe.
bool FindUnicodePath(const char* pStored, size_t nStored, const unsigned char* pExtra,
                     size_t nExtra, std::string& strUtf8);

} // namespace orlemo::zipname
