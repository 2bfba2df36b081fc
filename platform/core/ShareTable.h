// Internal to platform/core: the process-wide table of open files and their share modes.
#pragma once

#include "platform/core/Types.h"

#include <cstdint>
#include <memory>

namespace orlemo {

// One open file in the table; the destructor takes it out again.
struct ShareTicket {
    uint64_t dev;
    uint64_t ino;
    uint64_t id;
    ~ShareTicket();
};

namespace share {

// Enters an open of file (dev, ino) with the given access and CFile share flags (the 0x70
// bits; shareCompat counts as shareExclusive). Null when the open conflicts with one already in
// the table: either side asks for an access that the other does not share. Thread-safe.
std::unique_ptr<ShareTicket> Acquire(uint64_t dev, uint64_t ino, bool bRead, bool bWrite,
                                     UINT nShareFlags);
// True when some CFile of the process has (dev, ino) open. Thread-safe.
bool IsOpen(uint64_t dev, uint64_t ino);

} // namespace share
} // namespace orlemo
