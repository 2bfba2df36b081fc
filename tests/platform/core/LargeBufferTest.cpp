// The large buffer: every byte of it is there and zeroed, whatever its size against the small
// and the huge pages, and two buffers alive at once never overlap; a size the system cannot give
// is refused with std::bad_alloc.
#include "platform/core/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using orlemo::CLargeBuffer;

TEST(LargeBuffer, EveryByteIsThereZeroedAndBuffersDoNotOverlap) {
    constexpr size_t kHuge = size_t(2) << 20;
    // Around a small page, below, at and past a huge page, and the inflater's slot sizes.
    const size_t sizes[] = {1,     4095,      4096,      4097,           kHuge - 1,
                            kHuge, kHuge + 1, 2 * kHuge, 2 * kHuge + 64, 3 * kHuge + 4097};
    std::vector<std::unique_ptr<CLargeBuffer>> alive;
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        alive.push_back(std::make_unique<CLargeBuffer>(n));
        CLargeBuffer& b = *alive.back();
        ASSERT_NE(b.Get(), nullptr);
        EXPECT_EQ(b.GetSize(), n);
        const std::vector<BYTE> zeros(n, 0);
        EXPECT_EQ(std::memcmp(b.Get(), zeros.data(), n), 0);
        std::memset(b.Get(), static_cast<int>(alive.size()), n);
    }
    // Each buffer still holds its own fill: none was handed out over another, nor given back in
    // part.
    for (size_t i = 0; i < alive.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::vector<BYTE> fill(sizes[i], static_cast<BYTE>(i + 1));
        EXPECT_EQ(std::memcmp(alive[i]->Get(), fill.data(), sizes[i]), 0);
    }
    // Given back and taken again, a buffer comes zeroed again.
    alive.clear();
    CLargeBuffer again(2 * kHuge + 64);
    const std::vector<BYTE> zeros(again.GetSize(), 0);
    EXPECT_EQ(std::memcmp(again.Get(), zeros.data(), zeros.size()), 0);
}

TEST(LargeBuffer, ASizeTheSystemCannotGiveThrowsBadAlloc) {
    EXPECT_THROW(CLargeBuffer(SIZE_MAX - 4096), std::bad_alloc);
    EXPECT_THROW(CLargeBuffer(size_t(1) << 62), std::bad_alloc);
}

} // namespace
