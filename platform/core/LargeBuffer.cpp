/*
 * Ties one memory mapping to an object's lifetime; a size of 0 becomes 1, and unmapping uses that
 * stored size.
 */
#include "platform/core/LargeBuffer.h"

#include "platform/core/PosixSys.h"

#include <new>

namespace orlemo {

CLargeBuffer::CLargeBuffer(size_t nSize) : m_nSize(nSize > 0 ? nSize : 1) {
    void* p = nullptr;
    if (sys::MapLarge(m_nSize, p) != 0)
        throw std::bad_alloc();
    m_p = static_cast<BYTE*>(p);
}

CLargeBuffer::~CLargeBuffer() {
    sys::UnmapLarge(m_p, m_nSize);
}

} // namespace orlemo
