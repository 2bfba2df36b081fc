// POSIX only: wrappers over the environment and the password database.
#include "platform/core/PosixSys.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orlemo::sys {

const char* GetEnv(const char* name) {
    return ::getenv(name);
}

int UserInfo(std::string& name, std::string& home) {
    long nSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the fallback.
    std::vector<char> buf(size_t(nSize > 0 ? nSize : 16384));
    struct passwd pw;
    struct passwd* pResult = nullptr;
    int err = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &pResult);
    if (err)
        return err;
    // A user without an entry is reported as success with a null result, so it needs its own
    // error.
    if (!pResult)
        return ENOENT;
    // pw's strings point into buf, so they are copied out before it goes.
    name = pw.pw_name ? pw.pw_name : "";
    home = pw.pw_dir ? pw.pw_dir : "";
    return 0;
}

} // namespace orlemo::sys
