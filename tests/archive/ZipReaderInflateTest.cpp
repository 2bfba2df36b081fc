// The reader's inflate: small entries inflate on the caller's thread, large ones on a thread
// of their own unless the host refuses it, with the same bytes and failures either way; and
// what it does with a stream that zlib refuses but ISA-L can read.
#include "ArchiveTestSupport.h"

#include "archive/ZipReaderInflate.h"
#include "tests/support/ThreadLimit.h"

namespace {

using namespace archive_test;
using orlemo::test::ThreadLimit;

struct PipeResult {
    Bytes out;
    bool bEnd = false;
    int nError = 0;
    bool bThreaded = false;
    DWORD dwCrc32 = 0;
};

// Runs comp through a pipe the way the reader feeds it; ullClaimed is the compressed size the
// pipe is told, dwRecorded the uncompressed size.
PipeResult RunPipe(const Bytes& comp, DWORD dwRecorded, ULONGLONG ullClaimed) {
    PipeResult r;
    CZipInflatePipe pipe(NewRawInflateState(nullptr), dwRecorded, ullClaimed, true);
    r.bThreaded = pipe.IsThreaded();
    size_t at = 0;
    for (;;) {
        const CZipInflatePipe::Output* pOut = nullptr;
        while (pOut == nullptr) {
            while (at < comp.size()) {
                BYTE* pIn = pipe.FreeInput();
                if (pIn == nullptr)
                    break;
                size_t n = std::min<size_t>(comp.size() - at, ZIP_INFLATE_INPUT_SIZE);
                std::memcpy(pIn, comp.data() + at, n);
                at += n;
                pipe.PushInput((DWORD)n);
            }
            if (at == comp.size())
                pipe.EndInput();
            pOut = pipe.TakeOutput(at < comp.size());
        }
        r.out.insert(r.out.end(), pOut->pBuf.get(), pOut->pBuf.get() + pOut->dwSize);
        r.dwCrc32 = pOut->dwCrc32;
        if (pOut->bEnd || pOut->nError != 0) {
            r.bEnd = pOut->bEnd;
            r.nError = pOut->nError;
            return r;
        }
    }
}

// Bits in deflate's order: each value's least significant bit first; Huffman codes go most
// significant bit first.
class BitWriter {
public:
    void Bits(unsigned v, int n) {
        for (int i = 0; i < n; ++i)
            Bit((v >> i) & 1);
    }
    void Code(unsigned code, int nLength) {
        for (int i = nLength - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    Bytes Done() { return m_bytes; }

private:
    void Bit(unsigned b) {
        if (m_nBit == 0)
            m_bytes.push_back(0);
        m_bytes.back() |= static_cast<BYTE>(b << m_nBit);
        m_nBit = (m_nBit + 1) % 8;
    }
    Bytes m_bytes;
    int m_nBit = 0;
};

// One final dynamic block whose literal/length code is incomplete: 'a', 'b' and end-of-block
// have codes of two bits (00, 01, 10) and the pattern 11 stands for nothing. zlib refuses such
// a code set outright ("invalid literal/lengths set"); ISA-L decodes with it as long as 11
// never comes up. The data is the literals of text, then end-of-block, unless bMissing puts the
// missing pattern in its place.
Bytes IncompleteCodeStream(const std::string& text, bool bMissing) {
    BitWriter w;
    w.Bits(1, 1);  // BFINAL
    w.Bits(2, 2);  // BTYPE: dynamic codes
    w.Bits(0, 5);  // HLIT: 257 literal/length codes
    w.Bits(0, 5);  // HDIST: 1 distance code
    w.Bits(12, 4); // HCLEN: 16 code length codes
    // The code length code, a complete one: 18 has length 1 (code 0), 0 and 2 have length 2
    // (codes 10 and 11), in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2.
    const unsigned clLengths[16] = {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    for (unsigned n : clLengths)
        w.Bits(n, 3);
    auto zeros = [&](unsigned n) { // n from 11 to 138: code 18 and seven bits
        w.Code(0, 1);
        w.Bits(n - 11, 7);
    };
    auto two = [&] { w.Code(3, 2); };
    zeros(97); // 0 to 96
    two();     // 'a'
    two();     // 'b'
    zeros(138);
    zeros(19);    // 99 to 255
    two();        // 256, end-of-block
    w.Code(2, 2); // the one distance code: length 0
    for (char c : text)
        w.Code(c == 'a' ? 0 : 1, 2);
    w.Code(bMissing ? 3 : 2, 2);
    w.Bits(0, 7); // up to the byte boundary
    return w.Done();
}

std::string ZlibRefusal(const Bytes& comp) {
    z_stream s{};
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    Bytes out(64);
    s.next_in = const_cast<Bytef*>(comp.data());
    s.avail_in = (uInt)comp.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    int nStatus = inflate(&s, Z_FINISH);
    std::string msg = nStatus == Z_DATA_ERROR && s.msg != nullptr ? s.msg : "";
    inflateEnd(&s);
    return msg;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Where the engine runs: a small entry on the caller's thread, a large one on its own unless
// no thread can start; the bytes, the CRC-32 and the end are the same in every mode.
TEST(ZipInflatePipe, EveryModeGivesTheSameBytes) {
    const Bytes small = CompressibleBytes(300000, 3);
    const Bytes large = CompressibleBytes(9 << 20, 5);
    const Bytes random = RandomBytes(1 << 20, 6); // compresses to more than one input slot
    struct Row {
        const char* m_pszName;
        const Bytes* m_pData;
        int m_nThreadsAllowed; // -1: no limit
        bool m_bThreaded;
    };
    const Row rows[] = {
        {"small entry", &small, -1, false},
        {"large entry", &large, -1, true},
        {"large entry, no thread to be had", &large, 0, false},
        {"entry of many input slots", &random, -1, true},
        {"entry of many input slots, no thread", &random, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_pszName);
        const Bytes comp = RawDeflate(*row.m_pData);
        ThreadLimit limit(row.m_nThreadsAllowed);
        PipeResult r = RunPipe(comp, (DWORD)row.m_pData->size(), comp.size());
        EXPECT_EQ(r.bThreaded, row.m_bThreaded);
        EXPECT_TRUE(r.bEnd);
        EXPECT_EQ(r.nError, 0);
        EXPECT_EQ(r.dwCrc32, Crc(*row.m_pData));
        EXPECT_TRUE(r.out == *row.m_pData);
    }
}

// A cut stream fails as cut, and damage gives the same bytes and the same end, on either
// thread.
TEST(ZipInflatePipe, FailuresAreTheSameOnEitherThread) {
    const Bytes data = CompressibleBytes(2 << 20, 8);
    const Bytes comp = RawDeflate(data);
    const Bytes cut(comp.begin(), comp.begin() + comp.size() / 2);
    // A claimed size above one slot asks for a thread; the limit then refuses it.
    auto run = [&](const Bytes& stream, bool bOwnThread) {
        ThreadLimit limit(bOwnThread ? -1 : 0);
        PipeResult r = RunPipe(stream, (DWORD)data.size(), ZIP_INFLATE_INLINE_INPUT + 1);
        EXPECT_EQ(r.bThreaded, bOwnThread);
        return r;
    };
    for (bool bOwnThread : {true, false}) {
        SCOPED_TRACE(bOwnThread ? "own thread" : "caller's thread");
        PipeResult r = run(cut, bOwnThread);
        EXPECT_FALSE(r.bEnd);
        EXPECT_EQ(r.nError, Z_BUF_ERROR);
        EXPECT_GT(r.out.size(), data.size() / 4);
        EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin()));
    }
    for (size_t at = 1000; at < comp.size(); at += comp.size() / 7) {
        SCOPED_TRACE("damage at " + std::to_string(at));
        Bytes bad = comp;
        bad[at] ^= 0x5A;
        PipeResult own = run(bad, true);
        PipeResult caller = run(bad, false);
        EXPECT_TRUE(own.out == caller.out);
        EXPECT_EQ(own.bEnd, caller.bEnd);
        EXPECT_EQ(own.nError, caller.nError);
        EXPECT_EQ(own.dwCrc32, caller.dwCrc32);
    }
}

// The engine keeps the last bytes of its input in a buffer of its own, so a cut near the end is
// where a call that makes no headway must still be told from one that does: each cut within
// the last 64 bytes, and within the first, fails as cut (never waits, never reads as the end)
// and what came out before is the data's start; the whole stream ends.
TEST(ZipInflatePipe, EveryCutNearEitherEndFailsAsCut) {
    const Bytes data = CompressibleBytes(300000, 21);
    const Bytes comp = RawDeflate(data);
    std::vector<size_t> cuts;
    for (size_t n = 0; n < 64 && n < comp.size(); ++n) {
        cuts.push_back(n);
        cuts.push_back(comp.size() - 1 - n);
    }
    for (bool bOwnThread : {true, false}) {
        ThreadLimit limit(bOwnThread ? -1 : 0);
        for (size_t nCut : cuts) {
            SCOPED_TRACE(std::string(bOwnThread ? "own thread" : "caller's thread") + ", cut at " +
                         std::to_string(nCut));
            const Bytes cut(comp.begin(), comp.begin() + nCut);
            PipeResult r = RunPipe(cut, (DWORD)data.size(), ZIP_INFLATE_INLINE_INPUT + 1);
            EXPECT_FALSE(r.bEnd);
            EXPECT_EQ(r.nError, Z_BUF_ERROR);
            ASSERT_LE(r.out.size(), data.size());
            EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin()));
        }
        PipeResult whole = RunPipe(comp, (DWORD)data.size(), ZIP_INFLATE_INLINE_INPUT + 1);
        EXPECT_TRUE(whole.bEnd);
        EXPECT_EQ(whole.nError, 0);
        EXPECT_TRUE(whole.out == data);
    }
}

// A literal/length code that leaves bit patterns unused is accepted, as ISA-L reads it: the
// stream decodes to one sequence of bytes, which the recorded size and CRC-32 must still
// match. zlib (and the tools built on it) refuse the same stream. A missing pattern that does
// come up is damage.
class IncompleteCode : public ArchiveTest {};

TEST_F(IncompleteCode, IsReadAsIsaLReadsItAndAMissingPatternIsDamage) {
    const Bytes whole = IncompleteCodeStream("abbaab", false);
    const Bytes missing = IncompleteCodeStream("abbaab", true);
    EXPECT_EQ(ZlibRefusal(whole), "invalid literal/lengths set");
    EXPECT_EQ(ZlibRefusal(missing), "invalid literal/lengths set");
    for (ULONGLONG ullClaimed : {(ULONGLONG)whole.size(), ZIP_INFLATE_INLINE_INPUT + 1}) {
        SCOPED_TRACE("claimed compressed size " + std::to_string(ullClaimed));
        PipeResult r = RunPipe(whole, 6, ullClaimed);
        EXPECT_TRUE(r.bEnd);
        EXPECT_EQ(r.out, Text("abbaab"));
        r = RunPipe(missing, 6, ullClaimed);
        EXPECT_EQ(r.nError, Z_DATA_ERROR);
    }

    BuiltEntry entry;
    entry.data = Text("abbaab");
    entry.stored = whole;
    WriteHost("whole.zg", BuildArchive({entry}).bytes);
    EXPECT_EQ(ReadFirstEntry(Dos("whole.zg")), Text("abbaab"));
    entry.stored = missing;
    WriteHost("missing.zg", BuildArchive({entry}).bytes);
    EXPECT_EQ(CauseOf([&] { ReadFirstEntry(Dos("missing.zg")); }), ZIP_CAUSE_DATA_ERROR);
}

} // namespace
