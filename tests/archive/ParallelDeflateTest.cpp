// The parallel compressor when the host gives fewer threads than asked (down to none), and
// once its stream has failed.
#include "ArchiveTestSupport.h"

#include "archive/ParallelDeflate.h"
#include "tests/support/ThreadLimit.h"

#include <atomic>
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

// Blocks that compress more than 64 to 1 go through zlib when its stream is the shorter, final
// or not; beside blocks of every other kind, the stream still gives back the input.
// A stream given up by its owner (a stopped job): every block fed after the flag is set fails
// without being compressed, so the stream fails in order at the first of them; the blocks before
// the flag still reach the sink whole. Without the flag the same feed is one whole stream.
TEST(ParallelDeflateThreads, AStreamGivenUpFailsAtItsFirstBlockAfterTheFlag) {
    const Bytes data = CompressibleBytes(8 * kBlock, 9);
    for (UINT nThreads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(nThreads) + " workers");
        std::atomic<bool> giveUp{false};
        Collected sink;
        CParallelDeflate engine(nThreads, 8, kBlock, [&](const BYTE* p, size_t n) {
            sink.out.insert(sink.out.end(), p, p + n);
            ++sink.nCalls;
        });
        engine.SetGiveUpFlag(&giveUp);
        // Two blocks in, the second waiting for more input to be handed over.
        ASSERT_EQ(engine.Write(data.data(), 2 * kBlock), Z_OK);
        giveUp = true;
        int nStatus = Z_OK;
        for (size_t at = 2 * kBlock; at < data.size() && nStatus == Z_OK; at += kBlock)
            nStatus = engine.Write(data.data() + at, kBlock);
        if (nStatus == Z_OK)
            nStatus = engine.Finish();
        EXPECT_EQ(nStatus, Z_STREAM_ERROR);
        EXPECT_EQ(engine.Finish(), Z_STREAM_ERROR);
        // Only blocks handed over before the flag can have been compressed and passed on.
        EXPECT_LE(sink.nCalls, 1);
    }
}

TEST(ParallelDeflateBlocks, RunsOfZerosBesideOtherBlocksJoinIntoOneStream) {
    const Bytes zeros(3 * kBlock, 0);
    const Bytes text = CompressibleBytes(2 * kBlock, 5), noise = RandomBytes(kBlock, 6);
    struct Row {
        const char* m_pszCase;
        std::vector<const Bytes*> m_parts;
        size_t m_nTail; // bytes of zeros after the parts: a short final block of zeros
    };
    const Row rows[] = {
        {"zeros only, a full final block", {&zeros}, 0},
        {"zeros, a short final block of zeros", {&zeros}, 1000},
        {"zeros between text and noise", {&text, &zeros, &noise, &zeros, &text}, 0},
        {"text, then zeros to the end", {&text, &zeros}, 77},
        {"noise after zeros, final", {&zeros, &noise}, 0},
    };
    for (const Row& row : rows) {
        Bytes data;
        for (const Bytes* pPart : row.m_parts)
            data.insert(data.end(), pPart->begin(), pPart->end());
        data.insert(data.end(), row.m_nTail, 0);
        for (UINT nThreads : {0u, 1u, 4u}) {
            SCOPED_TRACE(std::string(row.m_pszCase) + ", threads " + std::to_string(nThreads));
            ThreadLimit limit(static_cast<int>(nThreads));
            Collected sink;
            CParallelDeflate engine(std::max(nThreads, 1u), 9, kBlock,
                                    [&](const BYTE* p, size_t n) {
                                        sink.out.insert(sink.out.end(), p, p + n);
                                        ++sink.nCalls;
                                    });
            Compress(engine, data);
            EXPECT_EQ(sink.nCalls, static_cast<int>((data.size() + kBlock - 1) / kBlock));
            EXPECT_EQ(engine.GetCrc32(), Crc(data));
            EXPECT_EQ(RawInflate(sink.out, data.size()), data);
        }
    }
    // A block of zeros costs what zlib's does, not libdeflate's 300,000-byte blocks' headers.
    Collected sink;
    CParallelDeflate engine(
        2, 9, 4 << 20, [&](const BYTE* p, size_t n) { sink.out.insert(sink.out.end(), p, p + n); });
    const Bytes big(8 << 20, 0);
    Compress(engine, big);
    EXPECT_LT(sink.out.size(), 2u * 4200);
    EXPECT_EQ(RawInflate(sink.out, big.size()), big);
}

// The block size grows with the input while every worker still gets two blocks, stays within
// 1 to 4 MiB, and grows past that only to keep the block index within 16,000 blocks.
TEST(ParallelDeflateBlockSize, FollowsTheInputAndThePool) {
    constexpr ULONGLONG kMiB = 1 << 20;
    struct Row {
        const char* m_pszCase;
        ULONGLONG m_ullSize;
        UINT m_nThreads;
        DWORD m_dwExpected;
    };
    const Row rows[] = {
        {"not known", ZIP_SIZE_UNKNOWN, 8, CParallelDeflate::DEFAULT_BLOCK_SIZE},
        {"empty", 0, 8, 1 << 20},
        {"small input, large pool", 40 * kMiB, 15, 1 << 20},
        {"two blocks a worker", 64 * kMiB, 15, 2 << 20},
        {"just short of the next size", 8 * kMiB - 1, 1, 2 << 20},
        {"the next size", 8 * kMiB, 1, 4 << 20},
        {"256 MiB on 10 workers", 256 * kMiB, 10, 4 << 20},
        {"a pool of none counts as one", 64 * kMiB, 0, 4 << 20},
        {"16,000 blocks of 4 MiB", 16000 * 4 * kMiB, 15, 4 << 20},
        {"one byte more", 16000 * 4 * kMiB + 1, 15, 8 << 20},
        {"past the index's room at any size", 1ull << 42, 4, 512 << 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszCase);
        const DWORD dwBlock = CParallelDeflate::ChooseBlockSize(row.m_ullSize, row.m_nThreads);
        EXPECT_EQ(dwBlock, row.m_dwExpected);
        if (row.m_ullSize == ZIP_SIZE_UNKNOWN)
            continue;
        EXPECT_LE((row.m_ullSize + dwBlock - 1) / dwBlock, 16000u);
    }
}

// Large blocks keep the buffers in flight within their budget, but never below one block
// waiting beside every worker's and the one filling. Finished blocks hold no input, so on 10
// workers at 4 MiB the budget keeps 19 outputs beside 12 inputs, where blocks holding both
// would fit only 15 times.
TEST(ParallelDeflateBlockSize, LargeBlocksHaveFewerInFlight) {
    struct Row {
        UINT m_nThreads;
        DWORD m_dwBlock;
        size_t m_nExpected;
    };
    const Row rows[] = {
        {15, 1 << 20, 31}, {15, 4 << 20, 17}, {3, 4 << 20, 7},
        {10, 4 << 20, 20}, {15, 8 << 20, 17}, // the inputs alone pass the budget
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.m_nThreads) + " workers, block " +
                     std::to_string(row.m_dwBlock));
        CParallelDeflate engine(row.m_nThreads, 9, row.m_dwBlock, [](const BYTE*, size_t) {});
        ASSERT_EQ(engine.GetThreadCount(), row.m_nThreads);
        EXPECT_EQ(engine.GetMaxBlocksInFlight(), row.m_nExpected);
    }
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
