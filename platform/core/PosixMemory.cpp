#include "platform/core/PosixSys.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace orlemo::sys {

namespace {

size_t RoundUp(size_t n, size_t nUnit) {
    return (n + nUnit - 1) / nUnit * nUnit;
}

size_t PageSize() {
    static const size_t nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return nPage;
}

} // namespace

int MapLarge(size_t n, void*& p) {
    p = nullptr;
    if (n == 0 || n > SIZE_MAX / 2)
        return EINVAL;
    const size_t nMapped = RoundUp(n, PageSize());
    const size_t nHuge = n / HUGE_PAGE_SIZE * HUGE_PAGE_SIZE;
    // Below one huge page there is nothing to align; above, one huge page more than needed, so
    // that an aligned start lies inside, and the rest goes back.
    const size_t nTaken = nHuge == 0 ? nMapped : nMapped + HUGE_PAGE_SIZE;
    void* pTaken =
        ::mmap(nullptr, nTaken, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pTaken == MAP_FAILED)
        return errno;
    auto* pFirst = static_cast<unsigned char*>(pTaken);
    auto* pStart = pFirst;
    if (nHuge != 0) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(pFirst);
        pStart += RoundUp(at, HUGE_PAGE_SIZE) - at;
        const size_t nHead = static_cast<size_t>(pStart - pFirst);
        if (nHead != 0)
            ::munmap(pFirst, nHead);
        if (nTaken - nHead != nMapped)
            ::munmap(pStart + nMapped, nTaken - nHead - nMapped);
        // Only whole huge pages: the tail stays on small pages, so that nothing past n's last
        // small page is ever resident.
        ::madvise(pStart, nHuge, MADV_HUGEPAGE);
    }
    p = pStart;
    return 0;
}

int UnmapLarge(void* p, size_t n) {
    if (p == nullptr || n == 0)
        return 0;
    return ::munmap(p, RoundUp(n, PageSize())) == 0 ? 0 : errno;
}

} // namespace orlemo::sys
