// The block index: the writer records its pool's blocks in the central header only; the reader
// inflates the blocks of an index that fits the entry side by side, ignores one that does not,
// and gives the same bytes either way, also when a length lies; a reader stopped mid-entry ends
// its pool.
#include "ArchiveTestSupport.h"

#include "archive/ParallelDeflate.h"
#include "archive/ZipBlockIndex.h"
#include "archive/ZipBlockInflate.h"

namespace {

using namespace archive_test;

constexpr DWORD kBlock = 64 * 1024;

// Blocks are read in pieces: at 1 MiB a block of random bytes spans several.
constexpr DWORD kLargeBlock = 1u << 20;
static_assert(kLargeBlock > 2 * ZIP_BLOCK_INFLATE_PIECE);

// Blocks of text and of random bytes in turn, so that their compressed lengths differ.
Bytes MixedBlocks(size_t nBlocks, size_t nLastLength, DWORD dwBlock = kBlock) {
    Bytes data;
    for (size_t i = 0; i < nBlocks; ++i) {
        const size_t n = i + 1 == nBlocks ? nLastLength : dwBlock;
        const Bytes part =
            i % 2 == 0 ? RandomBytes(n, 40 + (unsigned)i) : CompressibleBytes(n, 40 + (unsigned)i);
        data.insert(data.end(), part.begin(), part.end());
    }
    return data;
}

// The pool's stream of data in blocks of dwBlock, and each block's compressed length.
struct PoolStream {
    Bytes comp;
    std::vector<DWORD> lengths;
};
PoolStream Deflate(const Bytes& data, DWORD dwBlock = kBlock) {
    PoolStream s;
    CParallelDeflate pool(3, 6, dwBlock,
                          [&](const BYTE* p, size_t n) { s.comp.insert(s.comp.end(), p, p + n); });
    EXPECT_EQ(pool.Write(data.data(), data.size()), Z_OK);
    EXPECT_EQ(pool.Finish(), Z_OK);
    s.lengths = pool.GetBlockLengths();
    return s;
}

// An index field as bytes, whatever it says: header id, data size, version, block size, the
// stored lengths.
Bytes IndexField(BYTE version, DWORD dwBlock, const std::vector<DWORD>& stored) {
    Bytes b;
    Add16(b, 0x7a67);
    Add16(b, (DWORD)(5 + 4 * stored.size()));
    b.push_back(version);
    Add32(b, dwBlock);
    for (DWORD dwLength : stored)
        Add32(b, dwLength);
    return b;
}

// Reads the whole entry in pieces of 1,024 bytes, checked as the decompress command has it
// checked (CRC-32 at close); *pbBlocks: the reader still inflated blocks after the last byte.
Bytes ReadChecked(const std::string& dos, int* pCause, bool* pbBlocks = nullptr) {
    Bytes out;
    *pCause = CauseOf([&] {
        CZipReader reader(dos.c_str());
        reader.OpenEntry();
        Bytes piece(1024);
        DWORD n;
        while ((n = reader.ReadEntryData(piece.data(), 1024)) > 0)
            out.insert(out.end(), piece.begin(), piece.begin() + n);
        if (pbBlocks != nullptr)
            *pbBlocks = reader.IsInflatingBlocks();
        reader.CloseArchive();
    });
    return out;
}

// Feeds a block inflater as the reader does and collects what it hands out: the bytes of the
// blocks before the first failed one, and whether one failed.
struct Collected {
    Bytes bytes;
    size_t nBlocks = 0;
    bool bFailed = false;
    bool bEnded = false;
    DWORD dwCrc32 = 0;
};
CZipBlockInflater::ReadAt ReaderOf(const Bytes& comp) {
    return [&comp](ULONGLONG ullOffset, BYTE* pData, DWORD dwLength) {
        if (ullOffset > comp.size() || dwLength > comp.size() - ullOffset)
            return false;
        std::memcpy(pData, comp.data() + ullOffset, dwLength);
        return true;
    };
}
Collected RunBlocks(const ZipBlockIndex& index, const Bytes& comp, UINT nThreads) {
    CZipBlockInflater blocks(index, nThreads, ReaderOf(comp));
    Collected c;
    for (;;) {
        const CZipBlockInflater::Output* pOut = blocks.TakeOutput();
        if (pOut->bFailed) {
            c.bFailed = true;
            EXPECT_EQ(pOut->dwSize, 0u) << "nothing of a failed block comes out";
            break;
        }
        c.bytes.insert(c.bytes.end(), pOut->pData, pOut->pData + pOut->dwSize);
        c.dwCrc32 = pOut->dwCrc32;
        ++c.nBlocks;
        EXPECT_LE(blocks.GetSlotCount(), blocks.GetMaxSlotCount());
        EXPECT_LE(blocks.GetThreadCount(), nThreads);
        if (pOut->bEnd) {
            c.bEnded = true;
            const CZipBlockInflater::Output* pAfter = blocks.TakeOutput();
            EXPECT_TRUE(pAfter->bEnd && pAfter->dwSize == 0) << "nothing follows the last block";
            break;
        }
    }
    return c;
}

// The first entry's central extra field, and its fixed fields in info.
Bytes CentralExtra(const std::string& dos, ZipEntryInfo& info) {
    CZipReader reader(dos.c_str());
    Bytes extra(65535);
    reader.GetEntryInfo(&info, nullptr, 0, extra.data(), (DWORD)extra.size());
    extra.resize(info.m_dwExtraFieldLength);
    reader.CloseArchive();
    return extra;
}

// True when a begins b.
bool Begins(const Bytes& a, const Bytes& b) {
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

class ZipBlockIndexTest : public ArchiveTest {};

// Each row changes what the index says of the pool's own stream. Only an index that fits the
// entry is trusted, and the entry's bytes come out whole and checked in every case: a row
// that is trusted but wrong costs the reader time (it goes back to the one stream), never a
// byte.
TEST_F(ZipBlockIndexTest, AnIndexIsTrustedOnlyWhenItFitsAndTheBytesNeverChange) {
    const Bytes data = MixedBlocks(9, 5000);
    const PoolStream pool = Deflate(data);
    ASSERT_EQ(pool.lengths.size(), 9u);
    const std::vector<DWORD> stored(pool.lengths.begin(), pool.lengths.end() - 1);
    const Bytes good = IndexField(1, kBlock, stored);
    auto with = [&](std::function<void(std::vector<DWORD>&)> change) {
        std::vector<DWORD> s = stored;
        change(s);
        return IndexField(1, kBlock, s);
    };
    auto concat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const DWORD dwBound = orlemo::zipindex::MaxCompressedLength(kBlock);
    struct Row {
        const char* name;
        Bytes extra;
        bool bTrusted;
        bool bRight = false; // trusted and right: the blocks serve the whole entry
    };
    const Row rows[] = {
        {"as written", good, true, true},
        {"after another field", concat(Bytes{0x99, 0x99, 2, 0, 'a', 'b'}, good), true, true},
        {"version 2", IndexField(2, kBlock, stored), false},
        {"a block size below 64 KiB", IndexField(1, kBlock - 1, stored), false},
        {"a block size that makes one block more", IndexField(1, kBlock - 4096, stored), false},
        {"a block size above 16 MiB, one block", IndexField(1, (16u << 20) + 1, {}), false},
        {"one length too few", with([](auto& s) { s.pop_back(); }), false},
        {"one length too many", with([](auto& s) { s.push_back(100); }), false},
        {"a length of 0", with([](auto& s) { s[0] += s[1], s[1] = 0; }), false},
        {"a length above its bound",
         with([&](auto& s) { s[1] -= dwBound + 1 - s[0], s[0] = dwBound + 1; }), false},
        {"lengths that reach the compressed size",
         with([&](auto& s) { s.back() += pool.lengths.back(); }), false},
        {"a last block above its bound", with([](auto& s) { s.assign(s.size(), 1); }), false},
        {"two index fields", concat(good, good), false},
        {"fields that do not add up", concat(good, Bytes{0x01, 0x00, 9}), false},
        {"a truncated index", Bytes(good.begin(), good.end() - 2), false},
        // Consistent, so trusted; wrong, so a block fails and the one stream takes over.
        {"the first boundary a byte early", with([](auto& s) { s[0] -= 1, s[1] += 1; }), true},
        {"a middle boundary a byte late", with([](auto& s) { s[3] += 1, s[4] -= 1; }), true},
        {"the last boundary a byte late", with([](auto& s) { s.back() += 1; }), true},
        {"two lengths swapped", with([](auto& s) { std::swap(s[0], s[1]); }), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZipBlockIndex index;
        EXPECT_EQ(orlemo::zipindex::FindBlockIndex(row.extra.data(), row.extra.size(), data.size(),
                                                   pool.comp.size(), index),
                  row.bTrusted);
        BuiltEntry entry;
        entry.data = data;
        entry.stored = pool.comp;
        entry.centralExtra = row.extra;
        WriteHost("i.zg", BuildArchive({entry}).bytes);
        int nCause = -2;
        bool bBlocks = !row.bRight;
        EXPECT_TRUE(ReadChecked(Dos("i.zg"), &nCause, &bBlocks) == data);
        EXPECT_EQ(nCause, 0);
        EXPECT_EQ(bBlocks, row.bRight);
    }
}

// The blocks come out in order on any pool, the CRC-32 of the whole joined from theirs; the
// slots stay within the pool's bound. Blocks longer than a piece come out the same.
TEST_F(ZipBlockIndexTest, BlocksComeOutInOrderWithTheWholeCrcOnAnyPool) {
    for (DWORD dwBlock : {kBlock, kLargeBlock}) {
        const Bytes data = MixedBlocks(9, dwBlock, dwBlock);
        const PoolStream pool = Deflate(data, dwBlock);
        const std::vector<DWORD> stored(pool.lengths.begin(), pool.lengths.end() - 1);
        const Bytes field = IndexField(1, dwBlock, stored);
        ZipBlockIndex index;
        ASSERT_TRUE(orlemo::zipindex::FindBlockIndex(field.data(), field.size(), data.size(),
                                                     pool.comp.size(), index));
        for (UINT nThreads : {0u, 1u, 2u, 8u, 16u}) {
            SCOPED_TRACE(std::to_string(dwBlock) + " bytes a block, threads " +
                         std::to_string(nThreads));
            const Collected c = RunBlocks(index, pool.comp, nThreads);
            EXPECT_FALSE(c.bFailed);
            EXPECT_TRUE(c.bEnded);
            EXPECT_EQ(c.nBlocks, 9u);
            EXPECT_TRUE(c.bytes == data);
            EXPECT_EQ(c.dwCrc32, Crc(data));
            CZipBlockInflater blocks(index, nThreads, ReaderOf(pool.comp));
            EXPECT_EQ(blocks.GetMaxSlotCount(),
                      std::min<size_t>(9, nThreads == 0 ? 1 : 2 * nThreads + 2));
        }
    }
}

// A length that lies fails its own block: what came out before it is the stream's own, and
// nothing of it or after it comes out, on any pool. A block read in several pieces is caught
// the same way, whether its end comes a byte early or late.
TEST_F(ZipBlockIndexTest, AWrongLengthFailsItsBlockAndOnlyTheBlocksBeforeComeOut) {
    for (DWORD dwBlock : {kBlock, kLargeBlock}) {
        const Bytes data = MixedBlocks(7, 777, dwBlock);
        const PoolStream pool = Deflate(data, dwBlock);
        for (size_t nMoved : {size_t(0), size_t(2), size_t(5)}) {
            for (int nBy : {1, -1}) {
                std::vector<DWORD> stored(pool.lengths.begin(), pool.lengths.end() - 1);
                stored[nMoved] += nBy; // block nMoved takes a byte of the next, or gives one
                if (nMoved + 1 < stored.size())
                    stored[nMoved + 1] -= nBy;
                const Bytes field = IndexField(1, dwBlock, stored);
                ZipBlockIndex index;
                ASSERT_TRUE(orlemo::zipindex::FindBlockIndex(field.data(), field.size(),
                                                             data.size(), pool.comp.size(), index));
                for (UINT nThreads : {0u, 3u}) {
                    SCOPED_TRACE(std::to_string(dwBlock) + " bytes a block, block " +
                                 std::to_string(nMoved) + " by " + std::to_string(nBy) +
                                 ", threads " + std::to_string(nThreads));
                    const Collected c = RunBlocks(index, pool.comp, nThreads);
                    EXPECT_TRUE(c.bFailed);
                    EXPECT_EQ(c.nBlocks, nMoved);
                    EXPECT_TRUE(Bytes(data.begin(), data.begin() + nMoved * dwBlock) == c.bytes);
                }
            }
        }
    }
}

// A stream whose blocks reach back into the ones before (zlib's sync flush keeps the history)
// has byte-aligned boundaries that an index can name exactly. Every block after the first then
// fails on its own, and the reader gives the stream's bytes through the one stream.
TEST_F(ZipBlockIndexTest, AStreamWhoseBlocksReachBackIsReadAsOneStream) {
    const Bytes data = CompressibleBytes(5u << 20, 9); // above the reader's small entries
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes comp(deflateBound(&s, data.size()) + 4096);
    s.next_out = comp.data();
    s.avail_out = (uInt)comp.size();
    std::vector<DWORD> lengths;
    for (size_t at = 0; at < data.size(); at += kBlock) {
        const uLong before = s.total_out;
        s.next_in = const_cast<Bytef*>(data.data() + at);
        s.avail_in = (uInt)std::min<size_t>(kBlock, data.size() - at);
        const bool bLast = at + kBlock >= data.size();
        ASSERT_EQ(deflate(&s, bLast ? Z_FINISH : Z_SYNC_FLUSH), bLast ? Z_STREAM_END : Z_OK);
        lengths.push_back((DWORD)(s.total_out - before));
    }
    comp.resize(s.total_out);
    deflateEnd(&s);
    const Bytes field =
        IndexField(1, kBlock, std::vector<DWORD>(lengths.begin(), lengths.end() - 1));
    ZipBlockIndex index;
    ASSERT_TRUE(orlemo::zipindex::FindBlockIndex(field.data(), field.size(), data.size(),
                                                 comp.size(), index));
    const Collected c = RunBlocks(index, comp, 4);
    EXPECT_TRUE(c.bFailed);
    EXPECT_TRUE(Begins(c.bytes, data));

    BuiltEntry entry;
    entry.data = data;
    entry.stored = comp;
    entry.centralExtra = field;
    WriteHost("back.zg", BuildArchive({entry}).bytes);
    int nCause = -2;
    bool bBlocks = true;
    EXPECT_TRUE(ReadChecked(Dos("back.zg"), &nCause, &bBlocks) == data);
    EXPECT_EQ(nCause, 0);
    EXPECT_FALSE(bBlocks);
}

// The writer's side: the pool's entry of several blocks carries the index in its central header
// only, last after the caller's field and the ZIP64 field; the single stream and an entry of
// one block carry none. Each archive reads back whole.
TEST_F(ZipBlockIndexTest, ThePoolsEntryOfSeveralBlocksCarriesTheIndexInItsCentralHeader) {
    const DWORD dwDefault = CParallelDeflate::DEFAULT_BLOCK_SIZE;
    const Bytes callerExtra = {0x99, 0x99, 3, 0, 'a', 'b', 'c'};
    // An announced size past 4 GiB gives the ZIP64 fields and the pool's larger blocks.
    const ULONGLONG ullAnnounced = 6ull << 30;
    struct Row {
        const char* name;
        UINT nThreads;
        size_t nWholeBlocks; // the entry's length: this many blocks of its size, plus nMore
        long nMore;
        bool bZip64;
        size_t nBlocks; // 0: no index
    };
    const Row rows[] = {
        {"pool, three blocks", 4, 2, 1, false, 3}, {"pool, exactly two blocks", 2, 2, 0, false, 2},
        {"pool, one block", 4, 1, 0, false, 0},    {"pool, ZIP64 fields", 3, 3, -5, true, 3},
        {"single stream", 0, 3, 0, false, 0},
    };
    const Bytes all = RandomBytes(3 * CParallelDeflate::ChooseBlockSize(ullAnnounced, 3), 5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DWORD dwBlock =
            row.bZip64 ? CParallelDeflate::ChooseBlockSize(ullAnnounced, row.nThreads) : dwDefault;
        const size_t nLength = row.nWholeBlocks * dwBlock + row.nMore;
        const Bytes data(all.begin(), all.begin() + nLength);
        {
            CZipWriter writer(Dos("w.zg").c_str(), false);
            writer.SetThreadCount(row.nThreads);
            if (row.bZip64)
                writer.SetSourceSize(ullAnnounced);
            ZipFileInfo info = FixedInfo();
            writer.BeginEntry("entry.bin", &info, 9, "", callerExtra.data(),
                              (DWORD)callerExtra.size(), callerExtra.data(),
                              (DWORD)callerExtra.size(), 8);
            writer.WriteEntryData(data.data(), (DWORD)data.size());
            writer.CloseArchive("");
        }
        const Bytes archive = ReadHost("w.zg");
        // The local header holds the caller's field (and the ZIP64 field), never the index.
        const size_t nLocalExtra = Le16(archive, 28);
        EXPECT_EQ(nLocalExtra, callerExtra.size() + (row.bZip64 ? 20 : 0));
        ZipEntryInfo info;
        const Bytes extra = CentralExtra(Dos("w.zg"), info);
        const size_t nZip64 = row.bZip64 ? 4 + 16 : 0;
        ASSERT_GE(extra.size(), nZip64 + callerExtra.size());
        if (row.bZip64) {
            EXPECT_EQ(Le16(extra, 0), 0x0001u) << "the ZIP64 field goes first";
        }
        EXPECT_TRUE(Bytes(extra.begin() + nZip64, extra.begin() + nZip64 + callerExtra.size()) ==
                    callerExtra);
        const Bytes rest(extra.begin() + nZip64 + callerExtra.size(), extra.end());
        ZipBlockIndex index;
        const bool bFound =
            orlemo::zipindex::FindBlockIndex(extra.data(), extra.size(), info.m_ullUncompressedSize,
                                             info.m_ullCompressedSize, index);
        EXPECT_EQ(bFound, row.nBlocks > 0);
        if (row.nBlocks > 0) {
            EXPECT_EQ(rest.size(), 4 + 5 + 4 * (row.nBlocks - 1)) << "the index goes last";
            EXPECT_EQ(index.m_dwBlockSize, dwBlock);
            EXPECT_EQ(index.GetBlockCount(), row.nBlocks);
        } else {
            EXPECT_TRUE(rest.empty());
        }
        int nCause = -2;
        bool bBlocks = false;
        EXPECT_TRUE(ReadChecked(Dos("w.zg"), &nCause, &bBlocks) == data);
        EXPECT_EQ(nCause, 0);
        EXPECT_EQ(bBlocks, row.nBlocks > 0);
    }
}

// A source announced too large for the default blocks' index gets larger blocks, so that the
// index still fits in the central header beside the other fields.
TEST_F(ZipBlockIndexTest, ASourceTooLargeForTheDefaultBlocksGetsLargerOnes) {
    // More than one of the blocks the size gives, so that the entry has an index.
    const Bytes data =
        CompressibleBytes(2 * CParallelDeflate::ChooseBlockSize(16ull << 30, 2) + 1, 6);
    CZipWriter writer(Dos("big.zg").c_str(), false);
    writer.SetThreadCount(2);
    writer.SetSourceSize(16ull << 30); // 16,384 blocks of 1 MiB: their index would not fit
    ZipFileInfo info = FixedInfo();
    writer.BeginEntry("entry.bin", &info, 9, "", nullptr, 0, nullptr, 0, 8);
    writer.WriteEntryData(data.data(), (DWORD)data.size());
    writer.CloseArchive("");
    ZipEntryInfo entry;
    const Bytes extra = CentralExtra(Dos("big.zg"), entry);
    ZipBlockIndex index;
    ASSERT_TRUE(orlemo::zipindex::FindBlockIndex(extra.data(), extra.size(), data.size(),
                                                 entry.m_ullCompressedSize, index));
    const ULONGLONG ullBlocksAt16GiB =
        ((16ull << 30) + index.m_dwBlockSize - 1) / index.m_dwBlockSize;
    EXPECT_LE(4 + 5 + 4 * (ullBlocksAt16GiB - 1) + 28, 65535u);
    EXPECT_EQ(index.m_dwBlockSize % (64 * 1024), 0u);
    EXPECT_TRUE(ReadFirstEntry(Dos("big.zg")) == data);
}

// A reader closed or destroyed in the middle of an entry with an index stops its pool, whose
// workers are busy with blocks then; nothing is checked of an entry closed early.
TEST_F(ZipBlockIndexTest, AReaderStoppedMidEntryEndsItsPool) {
    const Bytes data = MixedBlocks(40, kBlock);
    const PoolStream pool = Deflate(data);
    BuiltEntry entry;
    entry.data = data;
    entry.stored = pool.comp;
    entry.centralExtra =
        IndexField(1, kBlock, std::vector<DWORD>(pool.lengths.begin(), pool.lengths.end() - 1));
    WriteHost("stop.zg", BuildArchive({entry}).bytes);
    Bytes piece(1024);
    for (bool bClose : {true, false}) {
        SCOPED_TRACE(bClose ? "closed" : "destroyed");
        CZipReader reader(Dos("stop.zg").c_str());
        reader.OpenEntry();
        ASSERT_EQ(reader.ReadEntryData(piece.data(), 1024), 1024u);
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin()));
        if (bClose) {
            EXPECT_EQ(CauseOf([&] { reader.CloseEntry(); }), 0);
            EXPECT_EQ(CauseOf([&] { reader.CloseArchive(); }), 0);
        }
    }
}

} // namespace
