// POSIX only: the wrapper over glibc's iconv; nothing here knows the platform's types.
#include "platform/core/PosixSys.h"

#include <cerrno>
#include <iconv.h>

namespace orlemo::sys {

// The value -1, which iconv_open returns on failure, marks a converter that is not open.
struct Converter::Impl {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

Converter::Converter() : m_pImpl(std::make_unique<Impl>()) {}

Converter::~Converter() {
    if (m_pImpl->cd != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(m_pImpl->cd);
}

// May be called again: the former descriptor is closed first. After a failure the converter stays
// closed and Convert answers EBADF.
int Converter::Open(const char* to, const char* from) {
    if (m_pImpl->cd != reinterpret_cast<iconv_t>(-1)) {
        ::iconv_close(m_pImpl->cd);
        m_pImpl->cd = reinterpret_cast<iconv_t>(-1);
    }
    m_pImpl->cd = ::iconv_open(to, from);
    if (m_pImpl->cd == reinterpret_cast<iconv_t>(-1))
        return errno;
    return 0;
}

int Converter::Convert(char** ppIn, size_t* pnIn, char** ppOut, size_t* pnOut) {
    if (m_pImpl->cd == reinterpret_cast<iconv_t>(-1))
        return EBADF;
    // A result other than -1 counts irreversible conversions; that count is dropped.
    if (::iconv(m_pImpl->cd, ppIn, pnIn, ppOut, pnOut) == static_cast<size_t>(-1))
        return errno;
    return 0;
}

// Shift state carries over between Convert calls, so call this before starting on unrelated text.
void Converter::Reset() {
    if (m_pImpl->cd != reinterpret_cast<iconv_t>(-1))
        ::iconv(m_pImpl->cd, nullptr, nullptr, nullptr, nullptr);
}

} // namespace orlemo::sys
