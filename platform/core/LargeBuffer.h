// CLargeBuffer: one buffer of megabytes that is written whole soon after it is made (a block
// inflater's output slot), in memory of its own on huge pages where the kernel offers them: a
// few page faults fill it instead of one for every 4 KiB, and giving it back is as cheap.
#pragma once

#include "platform/core/Types.h"

#include <cstddef>

namespace orlemo {

class CLargeBuffer {
public:
    // Takes nSize bytes (at least 1), zeroed until written; throws std::bad_alloc when the system
    // gives none. Memory is resident only once touched, never past nSize's last small page.
    explicit CLargeBuffer(size_t nSize);
    ~CLargeBuffer();
    CLargeBuffer(const CLargeBuffer&) = delete;
    CLargeBuffer& operator=(const CLargeBuffer&) = delete;

    BYTE* Get() const { return m_p; }
    size_t GetSize() const { return m_nSize; }

private:
    BYTE* m_p = nullptr;
    size_t m_nSize = 0;
};

} // namespace orlemo
