// The parallel compressor when the host gives fewer threads than asked (down to none), and
// once its stream has failed.
#include "ArchiveTestSupport.h"

#include "archive/ParallelDeflate.h"
#include "tests/support/ThreadLimit.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

using namespace archive_test;
using orlemo::test::ThreadLimit;

constexpr DWORD kBlock = 64 * 1024;

struct Collected {
    Bytes out;
    int nCalls = 0;
};

// Feeds data in pieces of 10,000 bytes and finishes; the statuses must all be Z_OK.
void Compress(CParallelDeflate& engine, const Bytes& data) {
    for (size_t at = 0; at < data.size(); at += 10000) {
        size_t n = std::min<size_t>(10000, data.size() - at);
        ASSERT_EQ(engine.Write(data.data() + at, n), Z_OK);
    }
    ASSERT_EQ(engine.Finish(), Z_OK);
}

// A pool that gets fewer threads than it asks for is that much smaller, and with none the
// feeder compresses: the stream is one whole stream of the input either way.
TEST(ParallelDeflateThreads, ARefusedThreadGivesASmallerPoolNotAFailure) {
    const Bytes data = CompressibleBytes(5 * kBlock + 333, 4);
    struct Row {
        int m_nAllowed; // thread starts the host grants
        UINT m_nExpected;
    };
    const Row rows[] = {{0, 0}, {1, 1}, {3, 3}, {8, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE("starts allowed " + std::to_string(row.m_nAllowed));
        Collected sink;
        ThreadLimit limit(row.m_nAllowed);
        CParallelDeflate engine(8, 8, kBlock, [&](const BYTE* p, size_t n) {
            sink.out.insert(sink.out.end(), p, p + n);
            ++sink.nCalls;
        });
        EXPECT_EQ(engine.GetThreadCount(), row.m_nExpected);
        EXPECT_EQ(engine.GetMaxBlocksInFlight(), 2 * row.m_nExpected + 1);
        Compress(engine, data);
        EXPECT_EQ(sink.nCalls, 6);
        EXPECT_EQ(engine.GetTotalIn(), data.size());
        EXPECT_EQ(engine.GetTotalOut(), sink.out.size());
        EXPECT_EQ(engine.GetCrc32(), Crc(data));
        EXPECT_EQ(RawInflate(sink.out, data.size()), data);
    }
}

// Once a call failed, the block it did not finish is a hole in the stream: every later call
// fails at once with the same status and the sink is never called again (before, a further
// Write waited for ever for the block that was dropped). The failure's kind decides how the
// first call reports it: the pool's own kinds (memory, a lock) as a status, anything else
// thrown through. Each kind is raised here by the sink, in the middle of the stream.
TEST(ParallelDeflateThreads, AFailedStreamStaysFailed) {
    constexpr int kThrown = 1000; // no zlib status
    const Bytes data = RandomBytes(12 * kBlock, 9);
    struct Row {
        const char* m_pszName;
        std::function<void()> m_throw;
        int m_nStatus; // the first failing call's status; kThrown: it throws
        int m_nAfter;  // what every later call returns
    };
    const Row rows[] = {
        {"a library's error", [] { throw std::runtime_error("disk gone"); }, kThrown,
         Z_STREAM_ERROR},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, Z_MEM_ERROR, Z_MEM_ERROR},
        {"std::system_error", [] { throw std::system_error(EAGAIN, std::generic_category()); },
         Z_ERRNO, Z_ERRNO},
    };
    for (const Row& row : rows) {
        for (int nAllowed : {0, 1, 4}) {
            SCOPED_TRACE(std::string(row.m_pszName) + ", starts allowed " +
                         std::to_string(nAllowed));
            ThreadLimit limit(nAllowed);
            int nCalls = 0;
            CParallelDeflate engine(4, 8, kBlock, [&](const BYTE*, size_t) {
                ++nCalls;
                row.m_throw();
            });
            int nStatus = Z_OK;
            for (size_t at = 0; at < data.size() && nStatus == Z_OK; at += kBlock) {
                try {
                    nStatus = engine.Write(data.data() + at, kBlock);
                } catch (const std::runtime_error&) {
                    nStatus = kThrown;
                }
            }
            ASSERT_EQ(nStatus, row.m_nStatus);
            EXPECT_EQ(nCalls, 1);
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(engine.Write(data.data(), kBlock), row.m_nAfter);
            EXPECT_EQ(engine.Finish(), row.m_nAfter);
            EXPECT_EQ(engine.Finish(), row.m_nAfter);
            EXPECT_EQ(nCalls, 1);
        }
    }
}

// The same for an empty stream, whose two bytes go to the sink at Finish.
TEST(ParallelDeflateThreads, AnEmptyStreamWhoseSinkFailedStaysFailed) {
    int nCalls = 0;
    CParallelDeflate engine(2, 8, kBlock, [&](const BYTE*, size_t) {
        ++nCalls;
        throw std::runtime_error("disk gone");
    });
    EXPECT_THROW(engine.Finish(), std::runtime_error);
    EXPECT_EQ(engine.Finish(), Z_STREAM_ERROR);
    EXPECT_EQ(engine.Write("x", 1), Z_STREAM_ERROR);
    EXPECT_EQ(nCalls, 1);
}

class ThreadLimitArchive : public ArchiveTest {};

// Under a limit that refuses every thread, the writer's pool and the reader's inflate both work
// on the caller's thread: an entry large enough for both to want threads comes back whole.
TEST_F(ThreadLimitArchive, AnArchiveIsWrittenAndReadWithoutAnyThread) {
    const Bytes data = CompressibleBytes(6 << 20, 17);
    ThreadLimit limit(0);
    {
        CZipWriter writer(Dos("a.zg").c_str(), false);
        writer.SetThreadCount(8);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
        for (size_t at = 0; at < data.size(); at += 1024)
            writer.WriteEntryData(data.data() + at, 1024);
        writer.CloseArchive("");
    }
    EXPECT_EQ(ReadFirstEntry(Dos("a.zg")), data);
}

} // namespace
