// A limit on thread starts for one scope, through the platform's seam: the first nAllowed
// starts go ahead, every later one fails as under RLIMIT_NPROC. Lifted when the scope ends.
#pragma once

#include "platform/core/Thread.h"

namespace orlemo::test {

class ThreadLimit {
public:
    explicit ThreadLimit(int nAllowed) { orlemo::FailThreadStartsAfter(nAllowed); }
    ~ThreadLimit() { orlemo::FailThreadStartsAfter(-1); }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;
};

} // namespace orlemo::test
