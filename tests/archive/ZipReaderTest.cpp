// What the reader accepts and refuses, each row an archive built field by field with the cause
// it must end with; then the reading rules: pieces, name buffers, entry information.
#include "ArchiveTestSupport.h"

using namespace archive_test;

namespace {

// Field offsets inside the three records.
enum : size_t {
    // The offsets count from the first byte of a record's signature, so a test adds localOfs,
    // centralOfs or endOfs to them. The central header has a "version made by" field in front that
    // the local header lacks, which puts the shared fields two bytes further on: flag 6 and 8,
    // method 8 and 10, crc-32 14 and 16.
    kLocFlag = 6,
    kLocMethod = 8,
    kLocCrc = 14,
    kLocCSize = 18,
    kLocUSize = 22,
    kLocNameLen = 26,
    kCenFlag = 8,
    kCenMethod = 10,
    kCenCrc = 16,
    kCenCSize = 20,
    kCenUSize = 24,
    kCenExternal = 38,
    kEndDisk = 4,
    kEndDirDisk = 6,
    // The four fields from kEndDisk to kEndCount are 16 bits wide and need Put16; the directory
    // size is 32 bits wide and needs Put32. The wrong width would spill into the next field or
    // leave half of the old value.
    kEndCountDisk = 8,
    kEndCount = 10,
    kEndDirSize = 12,
    kEndDirOfs = 16
};

// The order follows the calls RunReader makes, and the values index the array in StageName. A new
// stage needs its text at the same place there. kDone must stay 0 to match "no failure" at the
// front.
enum Stage { kDone, kAtOpen, kAtOpenEntry, kAtRead, kAtClose };
// Tests compare stages through these words so that a mismatch prints "OpenEntry" rather than a
// number. The returned pointers belong to one static array, so the same stage gives the same
// pointer each time.
const char* StageName(Stage s) {
    static const char* const names[] = {"no failure", "open", "OpenEntry", "ReadEntryData",
                                        "CloseArchive"};
    return names[s];
}

// stage tells which step threw and nCause what CauseOf made of the exception; 0 means that nothing
// was thrown. The two go together: kDone comes with 0, any other stage with a cause that is not 0.
struct Outcome {
    Stage stage = kDone;
    int nCause = 0;
    Bytes data; // bytes delivered before the failure (all of them without one)
};

// Opens, reads the first entry in 1,024-byte pieces (or nPiece) and closes, as the decompress
// command does.
Outcome RunReader(const std::string& dosPath, DWORD nPiece = 1024) {
    // Each step runs inside CauseOf, and the first one that throws ends the run with its stage. On
    // such a return the reader's destructor closes the archive without a check, so a later failure
    // cannot hide the first one.
    Outcome r;
    std::unique_ptr<CZipReader> pReader;
    // The constructor already reads and compares the headers, which is why most damaged archives
    // of the table end here. If it throws, reset is never reached and pReader stays null, hence
    // the return before any use of it.
    if ((r.nCause = CauseOf([&] { pReader.reset(new CZipReader(dosPath.c_str())); })) != 0) {
        r.stage = kAtOpen;
        return r;
    }
    ZipEntryInfo info;
    char szName[100] = {};
    // These three calls share one stage. No row of the table expects it: what can be seen from the
    // headers has to be refused by the constructor, and a failure that slips through to here shows
    // up as "OpenEntry".
    if ((r.nCause = CauseOf([&] {
             pReader->GoToFirstEntry();
             pReader->GetEntryInfo(&info, szName, sizeof szName);
             pReader->OpenEntry();
         })) != 0) {
        r.stage = kAtOpenEntry;
        return r;
    }
    if ((r.nCause = CauseOf([&] {
             Bytes piece(nPiece);
             // A piece shorter than asked for marks the end. An entry of 5,000 bytes gives four
             // pieces of 1,024 and one of 904; an entry of 2,048 bytes gives two full pieces and
             // then needs a third call that returns 0.
             for (;;) {
                 DWORD n = pReader->ReadEntryData(piece.data(), nPiece);
                 // Appending inside the loop keeps the pieces that arrived before a later call
                 // throws, so an Outcome with kAtRead still shows what was delivered.
                 r.data.insert(r.data.end(), piece.begin(), piece.begin() + n);
                 if (n < nPiece)
                     break;
             }
         })) != 0) {
        r.stage = kAtRead;
        return r;
    }
    // The checks of size and crc-32 come with the close, after the caller has all the bytes. A
    // kAtClose outcome therefore carries complete data, and rows can state both the failure and
    // the bytes.
    if ((r.nCause = CauseOf([&] { pReader->CloseArchive(); })) != 0)
        r.stage = kAtClose;
    return r;
}

// build is a function, so an archive is made when its row runs and not when the table is set up;
// with comments of 64 KiB and data of 3,000,000 bytes in the rows, that keeps them from all being
// held at once.
struct ReaderCase {
    const char* pszLabel;
    std::function<Bytes()> build;
    Stage stage;
    int nCause;
    std::function<Bytes()> expected; // bytes delivered; null: not checked
};

BuiltEntry Deflated() {
    return BuiltEntry{};
}
// Bits 1 and 2 of the flag tell the deflate level and mean nothing for stored data, so the flag is
// cleared together with the method.
BuiltEntry Stored() {
    BuiltEntry e;
    e.dwMethod = 0;
    e.dwFlag = 0;
    return e;
}
// Many numbers in the tests rest on this data being 5,000 bytes long: recorded sizes of 4,000 and
// 4,999 fall short of it, 6,000 goes beyond it, and 4,990 is what remains after reading 10. A
// change to the default entry's data has to be carried through to them.
Bytes DefaultData() {
    return BuiltEntry{}.data;
}

// Writes v into the field of the local header and of the central header.
void SetBoth(Built& b, size_t nLocal, size_t nCentral, DWORD v, int nWidth = 4) {
    // The reader compares the two headers when it opens the archive. A value changed in just one
    // of them would end there with ZIP_CAUSE_BADARCHIVE and the row would never reach the check it
    // is about. The method needs nWidth 2: a 32-bit write at local offset 8 would also overwrite
    // the time at offset 10.
    if (nWidth == 2) {
        Put16(b.bytes, b.localOfs + nLocal, v);
        Put16(b.bytes, b.centralOfs + nCentral, v);
    } else {
        Put32(b.bytes, b.localOfs + nLocal, v);
        Put32(b.bytes, b.centralOfs + nCentral, v);
    }
}

Bytes Truncated(size_t Built::*pField, long nDelta) {
    // pField picks the record the cut is measured from and nDelta the distance behind its start:
    // localOfs with 20 leaves 20 of the local header's 30 bytes. The result has to stay below the
    // full length, because resize would otherwise append zeros instead of cutting.
    Built b = BuildArchive({Deflated()});
    b.bytes.resize((size_t)((long)(b.*pField) + nDelta));
    return b.bytes;
}

Bytes WithComment(size_t n) {
    // The end record takes 22 bytes, so a comment of 65,513 bytes puts its start 65,535 bytes from
    // the end of the file and one of 65,514 bytes exactly 65,536: the two sides of 64 KiB. The
    // length field has 16 bits, which makes 65,535 the longest comment and 65,557 the greatest
    // distance.
    return BuildArchive({Deflated()}, {}, std::string(n, 'c')).bytes;
}

Bytes WithFirstName(const std::string& name) {
    // The name goes into the headers byte for byte, without the conversion the writer makes. That
    // lets a row use a code page 936 character whose second byte is a backslash.
    BuiltEntry e;
    e.name = name;
    return BuildArchive({e}).bytes;
}

// A Unicode path extra field: header id 0x7075, data size, version, name crc-32, UTF-8 name.
Bytes UnicodePathExtra(DWORD dwVersion, DWORD dwCrc, const std::string& name) {
    // The data size counts the version byte, the four bytes of the crc-32 and the name, but not
    // the four bytes of id and size. A name of 10 bytes gives a data size of 15 and a field of 19
    // bytes. The crc-32 is passed in, so that a test can give one that does not fit the stored
    // name.
    Bytes b;
    Add16(b, 0x7075);
    Add16(b, (DWORD)(5 + name.size()));
    b.push_back((BYTE)dwVersion);
    Add32(b, dwCrc);
    AddStr(b, name);
    return b;
}

// A whole second archive as the comment: its end record is the one nearest the end, so its
// entry is the one read.
const Bytes& InnerData() {
    // Both the inner archive and the row's expected bytes come from here. With 300 random bytes it
    // cannot be mistaken for the outer entry's 5,000, and the archive around it fits into a
    // comment.
    static const Bytes data = RandomBytes(300, 9);
    return data;
}
Bytes WithArchiveInComment() {
    BuiltEntry inner;
    inner.name = "inner";
    inner.data = InnerData();
    // The offsets in the inner archive count from its own start. For the reader the whole outer
    // archive is then just bytes in front, as in the row with prefix bytes.
    Bytes innerBytes = BuildArchive({inner}).bytes;
    return BuildArchive({Deflated()}, {}, std::string(innerBytes.begin(), innerBytes.end())).bytes;
}

// A copy of the end record inside the comment: the reader looks for the directory right in
// front of it, finds none there and refuses the archive.
Bytes WithEndRecordCopyInComment() {
    // BuildArchive gives the same end record for the same entry, so the one of a twin archive
    // serves as the copy. It has no comment of its own and ends with the file, which makes it the
    // record nearest the end. In front of it lies "note " and not a central header.
    Built real = BuildArchive({Deflated()});
    std::string copy(real.bytes.begin() + (long)real.endOfs, real.bytes.end());
    return BuildArchive({Deflated()}, {}, "note " + copy).bytes;
}

// n must not exceed data.size(); the end iterator is formed without a check.
Bytes Start(const Bytes& data, size_t n) {
    return Bytes(data.begin(), data.begin() + (long)n);
}

// Longer than several of the reader's input and output buffers.
const Bytes& LongData() {
    // Built once and shared by the table and the test that leaves entries early. That test reads
    // 2,999,999 bytes as "all but one", so the length here and the number there belong together.
    static const Bytes data = CompressibleBytes(3000000, 13);
    return data;
}

// An archive of data whose directory records only its first n bytes, with their CRC-32.
Bytes RecordedAsItsStart(const Bytes& data, size_t n) {
    // The stream and its compressed size stay whole; just the recorded size and crc-32 are those
    // of the first n bytes. Since the crc-32 fits what is delivered, the rest of the stream is the
    // one sign that something is wrong. With the crc-32 of the full data the close would report
    // ZIP_CAUSE_CRC instead.
    BuiltEntry e;
    e.data = data;
    Built b = BuildArchive({e});
    SetBoth(b, kLocUSize, kCenUSize, (DWORD)n);
    SetBoth(b, kLocCrc, kCenCrc, Crc(Start(data, n)));
    return b.bytes;
}

const std::vector<ReaderCase>& Cases() {
    static const std::vector<ReaderCase> cases = {
        {"deflated entry", [] { return BuildArchive({Deflated()}).bytes; }, kDone, 0, DefaultData},
        {"stored entry", [] { return BuildArchive({Stored()}).bytes; }, kDone, 0, DefaultData},
        {"empty deflated entry",
         [] {
             BuiltEntry e;
             // A deflate stream of no data still has a block header and an end-of-block code, so
             // some compressed bytes are left to read. The stored entry in the next row has none
             // at all.
             e.data = {};
             return BuildArchive({e}).bytes;
         },
         kDone, 0, [] { return Bytes{}; }},
        {"empty stored entry",
         [] {
             BuiltEntry e = Stored();
             e.data = {};
             return BuildArchive({e}).bytes;
         },
         kDone, 0, [] { return Bytes{}; }},
        {"prefix bytes", [] { return BuildArchive({Deflated()}, RandomBytes(777, 1)).bytes; },
         kDone, 0, DefaultData},
        {"several entries: the first is read",
         [] {
             BuiltEntry second, third = Stored();
             second.name = "two";
             second.data = RandomBytes(3000, 2);
             third.name = "three";
             return BuildArchive({Deflated(), second, third}).bytes;
         },
         kDone, 0, DefaultData},
        {"archive comment of 65,513 bytes", [] { return WithComment(65513); }, kDone, 0,
         DefaultData},
        {"archive comment of 65,514 bytes", [] { return WithComment(65514); }, kDone, 0,
         DefaultData},
        {"archive comment of 65,535 bytes, the longest there is", [] { return WithComment(65535); },
         kDone, 0, DefaultData},
        {"an end record 65,558 bytes from the end is out of reach",
         [] {
             Bytes b = WithComment(65535);
             // The end record began 65,557 bytes from the end, the furthest a comment can push it.
             // One more byte makes that 65,558, and the record may no longer be found although it
             // is intact.
             b.push_back('x');
             return b;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"an archive inside the comment is the one read", WithArchiveInComment, kDone, 0,
         InnerData},
        {"a copy of the end record inside the comment is the one taken", WithEndRecordCopyInComment,
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"a broken end record inside the comment is the one taken",
         [] {
             std::string comment = "PK\x05\x06";
             // The signature's 4 bytes and these 18 make up the 22 bytes of an end record, so the
             // reader meets a candidate of full length. Its fields are all ones, among them a disk
             // number that is not 0, and the reader does not go on to the real record in front of
             // it.
             comment += std::string(18, '\xFF');
             return BuildArchive({Deflated()}, {}, comment).bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"flag bit 3 with zero local crc-32 and sizes",
         [] {
             Built b = BuildArchive({Deflated()});
             // Bit 3 says that the local crc-32 and sizes are not filled in, so the zeros written
             // below must not be compared with the directory, whose values are used. The 2 keeps
             // the level bit as it was.
             Put16(b.bytes, b.localOfs + kLocFlag, 2 | 8);
             for (size_t f : {kLocCrc, kLocCSize, kLocUSize})
                 Put32(b.bytes, b.localOfs + f, 0);
             return b.bytes;
         },
         kDone, 0, DefaultData},
        {"bit 3 in the directory only: the local flag decides",
         [] {
             Built b = BuildArchive({Deflated()});
             // With bit 3 missing from the local flag the local fields count as filled in. The
             // zero crc-32 is then compared with the directory's and refused, whatever the
             // directory's own flag says.
             Put16(b.bytes, b.centralOfs + kCenFlag, 2 | 8);
             Put32(b.bytes, b.localOfs + kLocCrc, 0);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local extra field of another length",
         [] {
             BuiltEntry e;
             // The data starts behind the local header's own extra field. A reader that took the
             // directory's length of 4 instead of the local 9 would start 5 bytes early, inside
             // the extra field.
             e.localExtra = RandomBytes(9, 3);
             e.centralExtra = {1, 2, 3, 4};
             return BuildArchive({e}).bytes;
         },
         kDone, 0, DefaultData},
        {"local name length differs",
         [] {
             Built b = BuildArchive({Deflated()});
             // The 17 has to differ from the length of BuiltEntry's default name, or this row
             // would change nothing.
             Put16(b.bytes, b.localOfs + kLocNameLen, 17);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"method 12 in both headers",
         [] {
             Built b = BuildArchive({Deflated()});
             // The headers agree here, so the refusal can come only from the method itself and not
             // from the comparison of the two.
             SetBoth(b, kLocMethod, kCenMethod, 12, 2);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"method 1 in both headers",
         [] {
             Built b = BuildArchive({Stored()});
             SetBoth(b, kLocMethod, kCenMethod, 1, 2);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local method differs from the directory's",
         [] {
             Built b = BuildArchive({Deflated()});
             Put16(b.bytes, b.localOfs + kLocMethod, 0);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local crc-32 differs",
         [] {
             Built b = BuildArchive({Deflated()});
             Put32(b.bytes, b.localOfs + kLocCrc, 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local uncompressed size differs",
         [] {
             Built b = BuildArchive({Deflated()});
             Put32(b.bytes, b.localOfs + kLocUSize, 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local compressed size differs",
         [] {
             Built b = BuildArchive({Deflated()});
             Put32(b.bytes, b.localOfs + kLocCSize, (DWORD)b.dataLen + 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"local version needed and date and time are not compared",
         [] {
             Built b = BuildArchive({Deflated()});
             // Offset 4 is the 16-bit version needed. At offset 10 time and date are written as
             // one 32-bit value that ends right before the crc-32 at 14, so no compared field is
             // touched.
             Put16(b.bytes, b.localOfs + 4, 45);
             Put32(b.bytes, b.localOfs + 10, 0x12345678);
             return b.bytes;
         },
         kDone, 0, DefaultData},
        {"local signature wrong",
         [] {
             Built b = BuildArchive({Deflated()});
             // A local header starts with P, K, 3, 4; this turns the 4 into a 5.
             b.bytes[b.localOfs + 3] = 0x05;
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"central signature wrong",
         [] {
             Built b = BuildArchive({Deflated()});
             // A central header starts with P, K, 1, 2; this turns the 1 into a 3.
             b.bytes[b.centralOfs + 2] = 0x03;
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"entry counts differ",
         [] {
             Built b = BuildArchive({Deflated()});
             // The archive has one entry and must say so twice, once for this disk and once in
             // total. Now 2 stands beside 1, which would mean an archive split over several disks
             // or a damaged record.
             Put16(b.bytes, b.endOfs + kEndCountDisk, 2);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"disk number 1",
         [] {
             Built b = BuildArchive({Deflated()});
             Put16(b.bytes, b.endOfs + kEndDisk, 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"directory starts on disk 1",
         [] {
             Built b = BuildArchive({Deflated()});
             Put16(b.bytes, b.endOfs + kEndDirDisk, 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"directory reaches past the end record",
         [] {
             Built b = BuildArchive({Deflated()});
             // Offset plus size should come to the end record's own position. With one byte more
             // the directory would run into the end record.
             Put32(b.bytes, b.endOfs + kEndDirSize, Le32(b.bytes, b.endOfs + kEndDirSize) + 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"an end record alone", [] { return BuildArchive({}).bytes; }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"an end record alone after other bytes",
         [] { return BuildArchive({}, RandomBytes(100, 4)).bytes; }, kAtOpen, ZIP_CAUSE_BADARCHIVE,
         nullptr},
        {"empty file", [] { return Bytes{}; }, kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut inside the local header", [] { return Truncated(&Built::localOfs, 20); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut after the local header", [] { return Truncated(&Built::dataOfs, 0); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut inside the data", [] { return Truncated(&Built::dataOfs, 100); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut after the data", [] { return Truncated(&Built::centralOfs, 0); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut inside the central header", [] { return Truncated(&Built::centralOfs, 30); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut before the end record", [] { return Truncated(&Built::endOfs, 0); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut after the end record's signature", [] { return Truncated(&Built::endOfs, 4); },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut inside the end record's counts", [] { return Truncated(&Built::endOfs, 9); }, kAtOpen,
         ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut before the end record's comment length", [] { return Truncated(&Built::endOfs, 20); },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"cut inside the end record's comment length", [] { return Truncated(&Built::endOfs, 21); },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        {"damaged deflate byte: a reserved block type",
         [] {
             Built b = BuildArchive({Deflated()});
             b.bytes[b.dataOfs] = 0x07; // BFINAL 1, BTYPE 11
             return b.bytes;
         },
         kAtRead, ZIP_CAUSE_DATA_ERROR, nullptr},
        {"wrong crc-32 in both headers",
         [] {
             Built b = BuildArchive({Deflated()});
             // Flipping one bit makes the value differ from the right one whatever that is. The
             // data itself is fine, so it arrives whole and the failure waits for the close.
             SetBoth(b, kLocCrc, kCenCrc, Crc(DefaultData()) ^ 0x100);
             return b.bytes;
         },
         kAtClose, ZIP_CAUSE_CRC, DefaultData},
        {"wrong crc-32 of a stored entry",
         [] {
             Built b = BuildArchive({Stored()});
             SetBoth(b, kLocCrc, kCenCrc, 0);
             return b.bytes;
         },
         kAtClose, ZIP_CAUSE_CRC, DefaultData},
        {"recorded size smaller than the data",
         [] {
             Built b = BuildArchive({Deflated()});
             // The crc-32 is still that of all 5,000 bytes. The stream is also longer than
             // recorded, but the close reports the crc-32; the rows below, where the crc-32 fits,
             // get ZIP_CAUSE_DATA_ERROR for the length.
             SetBoth(b, kLocUSize, kCenUSize, 4000);
             return b.bytes;
         },
         kAtClose, ZIP_CAUSE_CRC,
         [] {
             Bytes d = DefaultData();
             d.resize(4000);
             return d;
         }},
        // The stream holds more than the directory says: the size is wrong, whatever the
        // CRC-32 of the part. The bytes up to the size arrive; the close refuses them.
        {"recorded size smaller than the data, crc-32 of the part",
         [] { return RecordedAsItsStart(DefaultData(), 4000); }, kAtClose, ZIP_CAUSE_DATA_ERROR,
         [] { return Start(DefaultData(), 4000); }},
        {"recorded size one byte short of the data, crc-32 of the part",
         [] { return RecordedAsItsStart(DefaultData(), 4999); }, kAtClose, ZIP_CAUSE_DATA_ERROR,
         [] { return Start(DefaultData(), 4999); }},
        {"recorded size of 131,072 in a longer stream, crc-32 of the part",
         [] { return RecordedAsItsStart(LongData(), 131072); }, kAtClose, ZIP_CAUSE_DATA_ERROR,
         [] { return Start(LongData(), 131072); }},
        {"recorded size of 1,048,576 in a longer stream, crc-32 of the part",
         [] { return RecordedAsItsStart(LongData(), 1048576); }, kAtClose, ZIP_CAUSE_DATA_ERROR,
         [] { return Start(LongData(), 1048576); }},
        {"recorded size of 600,000 in a longer stream, crc-32 of the part",
         [] { return RecordedAsItsStart(LongData(), 600000); }, kAtClose, ZIP_CAUSE_DATA_ERROR,
         [] { return Start(LongData(), 600000); }},
        {"a stream without its final block, cut where the recorded size ends",
         [] {
             BuiltEntry e;
             // A sync flush brings out all 5,000 bytes but writes no block marked as the last one.
             // The reads succeed, and the close, which looks for the stream's end, runs out of
             // input.
             e.stored = RawDeflate(e.data, 9, Z_SYNC_FLUSH);
             return BuildArchive({e}).bytes;
         },
         kAtClose, ZIP_CAUSE_BUF_ERROR, DefaultData},
        {"a stream damaged right after the recorded size",
         [] {
             BuiltEntry e;
             // The sync flush leaves the stream at a byte boundary, so the byte added next is read
             // as the header of another block and not as the rest of a code.
             e.stored = RawDeflate(e.data, 9, Z_SYNC_FLUSH);
             e.stored->push_back(0x07); // BFINAL 1, BTYPE 11: a block type that does not exist
             return BuildArchive({e}).bytes;
         },
         kAtClose, ZIP_CAUSE_DATA_ERROR, DefaultData},
        {"bytes after the stream's end, inside the compressed size, are not looked at",
         [] {
             BuiltEntry e;
             e.stored = RawDeflate(e.data);
             // Deflate marks its own end. These bytes are counted in the compressed size, but the
             // inflate has finished before it gets to them.
             Bytes tail = RandomBytes(3000, 12);
             e.stored->insert(e.stored->end(), tail.begin(), tail.end());
             return BuildArchive({e}).bytes;
         },
         kDone, 0, DefaultData},
        {"recorded size larger than the data",
         [] {
             Built b = BuildArchive({Deflated()});
             // The stream ends properly after 5,000 bytes. The reader treats that as the end of
             // the entry and does not complain about the 1,000 that are missing.
             SetBoth(b, kLocUSize, kCenUSize, 6000);
             return b.bytes;
         },
         kDone, 0, DefaultData},
        // The reader delivers what the stream holds and leaves the short count to its caller,
        // which compares it with the recorded size.
        {"deflate stream that ends early and does not match the crc-32",
         [] {
             Built b = BuildArchive({Deflated()});
             SetBoth(b, kLocUSize, kCenUSize, 6000);
             // This value fits neither the 5,000 bytes delivered nor the 6,000 it is computed
             // from. That the row still ends without a failure shows that the crc-32 is compared
             // only when the recorded size has been reached.
             SetBoth(b, kLocCrc, kCenCrc, Crc(CompressibleBytes(6000, 7)) ^ 1);
             return b.bytes;
         },
         kDone, 0, DefaultData},
        {"recorded compressed size smaller than the stream",
         [] {
             Built b = BuildArchive({Deflated()});
             // Both headers agree on half the stream, so the archive opens. The input then runs
             // out before the recorded 5,000 bytes are reached, which makes this a failure of a
             // read and not of the close.
             SetBoth(b, kLocCSize, kCenCSize, (DWORD)b.dataLen / 2);
             return b.bytes;
         },
         kAtRead, ZIP_CAUSE_BUF_ERROR, nullptr},
        {"recorded compressed size past the end of the file",
         [] {
             Built b = BuildArchive({Deflated()});
             // The 1,000 must be more than the directory and the end record take up behind the
             // data; otherwise the claimed end would still lie inside the file.
             SetBoth(b, kLocCSize, kCenCSize, (DWORD)b.dataLen + 1000);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_BADARCHIVE, nullptr},
        // Stored data is its own uncompressed form; peers refuse sizes that differ.
        {"stored data shorter than its size",
         [] {
             Built b = BuildArchive({Stored()});
             // For stored data the two sizes must be equal, which can be checked from the headers
             // alone. The cause is ZIP_CAUSE_DATA_ERROR and not ZIP_CAUSE_BADARCHIVE, since the
             // two headers do agree with each other.
             SetBoth(b, kLocUSize, kCenUSize, (DWORD)b.dataLen + 10);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_DATA_ERROR, nullptr},
        {"stored data longer than its size, crc-32 of the part",
         [] {
             Built b = BuildArchive({Stored()});
             Bytes part = DefaultData();
             part.resize(3000);
             // The compressed size stays at 5,000. The crc-32 below is made to fit the 3,000
             // bytes, so that the difference in size is all there is to refuse.
             SetBoth(b, kLocUSize, kCenUSize, 3000);
             SetBoth(b, kLocCrc, kCenCrc, Crc(part));
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_DATA_ERROR, nullptr},
        {"stored sizes differ in the directory only, with a data descriptor",
         [] {
             Built b = BuildArchive({Stored()});
             // Bit 3 takes the local sizes out of the comparison. Without it the changed directory
             // size would differ from the local one and the row would end with
             // ZIP_CAUSE_BADARCHIVE, never showing that the directory's two sizes are compared
             // with each other.
             Put16(b.bytes, b.localOfs + kLocFlag, 8);
             Put32(b.bytes, b.centralOfs + kCenCSize, (DWORD)b.dataLen - 1);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_DATA_ERROR, nullptr},
        // A folder holds no file: extracting it would make an empty one.
        {"first entry a folder: name ends in /", [] { return WithFirstName("data/"); }, kAtOpen,
         ZIP_CAUSE_FOLDER_ENTRY, nullptr},
        {"first entry a folder: name ends in \\", [] { return WithFirstName("C:\\data\\"); },
         kAtOpen, ZIP_CAUSE_FOLDER_ENTRY, nullptr},
        {"first entry a folder: the MS-DOS folder attribute",
         [] {
             Built b = BuildArchive({Deflated()});
             Put32(b.bytes, b.centralOfs + kCenExternal, 0x10);
             return b.bytes;
         },
         kAtOpen, ZIP_CAUSE_FOLDER_ENTRY, nullptr},
        {"first entry a folder, the second a file",
         [] {
             BuiltEntry folder, file;
             // The reader does not move on to the first real file: the archive is refused even
             // though its second entry could be extracted.
             folder.name = "dir/";
             folder.data = {};
             file.name = "dir/a.txt";
             return BuildArchive({folder, file}).bytes;
         },
         kAtOpen, ZIP_CAUSE_FOLDER_ENTRY, nullptr},
        {"a code page 936 name whose last byte is 0x5C is a file",
         [] { return WithFirstName("C:\\\x81\x5C"); }, kDone, 0, DefaultData},
        {"a file whose Unicode path field names a folder is a folder",
         [] {
             BuiltEntry e;
             e.name = "\xCA\xFD";
             // The crc-32 must be that of the two stored bytes, or the field would be ignored. The
             // stored name has no slash at its end, so the row passes only if the folder test
             // looks at the name from the field.
             e.centralExtra = UnicodePathExtra(1, Crc(Bytes{0xCA, 0xFD}), "数/");
             return BuildArchive({e}).bytes;
         },
         kAtOpen, ZIP_CAUSE_FOLDER_ENTRY, nullptr},
        {"the other attribute bits do not make a folder",
         [] {
             Built b = BuildArchive({Deflated()});
             // The lowest byte is 0x27, in which 0x10, the folder bit, is clear while bits on both
             // sides of it are set. A test for "any attribute" or for the wrong bit would fail
             // here.
             Put32(b.bytes, b.centralOfs + kCenExternal, 0x81A40027);
             return b.bytes;
         },
         kDone, 0, DefaultData},
    };
    return cases;
}

class ZipReaderTable : public ArchiveTest {};

TEST_F(ZipReaderTable, AcceptsAndRefusesAsEachRowSays) {
    for (const ReaderCase& c : Cases()) {
        SCOPED_TRACE(c.pszLabel);
        // Every row reuses one file name. RunReader's reader is gone when it returns, so the next
        // row can overwrite the file.
        WriteHost("t.zg", c.build());
        Outcome got = RunReader(Dos("t.zg"));
        EXPECT_STREQ(StageName(got.stage), StageName(c.stage)) << c.pszLabel;
        EXPECT_EQ(got.nCause, c.nCause) << c.pszLabel;
        if (c.expected) {
            EXPECT_EQ(got.data, c.expected()) << c.pszLabel;
        }
    }
}

TEST_F(ZipReaderTable, EveryCutOfAnArchiveIsRefused) {
    // Whatever length the file is cut to, the reader ends with ZIP_ERR_BADARCHIVE and never
    // looks at bytes it did not get (the sanitizers and valgrind watch that).
    Built b = BuildArchive({Deflated()});
    // The loop stops one short of the full length, since the uncut archive is valid. It starts
    // with the empty file.
    for (size_t n = 0; n < b.bytes.size(); ++n) {
        WriteHost("t.zg", Bytes(b.bytes.begin(), b.bytes.begin() + (long)n));
        Outcome got = RunReader(Dos("t.zg"));
        EXPECT_NE(got.stage, kDone) << "cut at " << n;
        EXPECT_EQ(got.nCause, ZIP_CAUSE_BADARCHIVE) << "cut at " << n;
    }
}

TEST_F(ZipReaderTable, EveryBitFlipInTheHeadersIsRefusedWhenOpenedOrHarmless) {
    // The decompress command opens the archive before its save dialog: header damage must be
    // found then, not after the user picked a name. A flip the reader cannot see (a time, an
    // attribute, a level bit, the archive comment's length) changes nothing it delivers.
    Built b = BuildArchive({Deflated()});
    // The two ranges cover the local header with its name and extra field, and everything from the
    // directory to the end of the file. The compressed bytes between them are left to the next
    // test, because damage there is found only while reading.
    std::vector<size_t> at;
    for (size_t i = b.localOfs; i < b.dataOfs; ++i)
        at.push_back(i);
    for (size_t i = b.centralOfs; i < b.bytes.size(); ++i)
        at.push_back(i);
    for (size_t i : at) {
        for (int nBit = 0; nBit < 8; ++nBit) {
            Bytes damaged = b.bytes;
            damaged[i] ^= (BYTE)(1 << nBit);
            WriteHost("t.zg", damaged);
            Outcome got = RunReader(Dos("t.zg"));
            // Any cause will do as long as it comes when the archive is opened. A flip that gets
            // past the constructor has to change nothing at all: a failure in OpenEntry, in a read
            // or at the close is an error of the reader.
            if (got.stage == kAtOpen)
                continue;
            // This compares two pointers, which works because StageName returns elements of one
            // static array.
            EXPECT_EQ(StageName(got.stage), StageName(kDone))
                << "byte " << i << " bit " << nBit << ": cause " << got.nCause;
            EXPECT_EQ(got.data, DefaultData()) << "byte " << i << " bit " << nBit;
        }
    }
}

TEST_F(ZipReaderTable, DamageAnywhereInTheDataIsCaught) {
    Built b = BuildArchive({Deflated()});
    // Every seventh byte is enough to hit block headers, codes and extra bits at varying places
    // and keeps the number of archives low.
    for (size_t at = b.dataOfs; at < b.dataOfs + b.dataLen; at += 7) {
        Bytes damaged = b.bytes;
        damaged[at] ^= 0x5A;
        WriteHost("t.zg", damaged);
        Outcome got = RunReader(Dos("t.zg"));
        // A stream that the damage ends early comes out short, which the caller sees by the
        // recorded size; anything else must fail in the reader.
        bool bShort = got.nCause == 0 && got.data.size() < DefaultData().size();
        EXPECT_TRUE(got.nCause == ZIP_CAUSE_DATA_ERROR || got.nCause == ZIP_CAUSE_BUF_ERROR ||
                    got.nCause == ZIP_CAUSE_CRC || bShort)
            << "byte " << at << ": stage " << StageName(got.stage) << ", cause " << got.nCause;
    }
}

class ZipReaderTest : public ArchiveTest {};

TEST_F(ZipReaderTest, PiecesAreTheCallersSizeUntilTheEnd) {
    BuiltEntry e;
    // 2,048 is exactly two pieces of 1,024, so the end falls on a piece boundary and has to show
    // as a separate call that returns 0.
    e.data = RandomBytes(2048, 5);
    WriteHost("t.zg", BuildArchive({e}).bytes);
    CZipReader reader(Dos("t.zg").c_str());
    EXPECT_EQ(CauseOf([&] { reader.ReadEntryData(nullptr, 0); }), ZIP_CAUSE_ARGUMENT)
        << "no entry open, whatever the arguments";
    reader.OpenEntry();
    BYTE buf[4096];
    // A null buffer or a size of 0 returns 0 and moves nothing: the first real read below still
    // starts at byte 0. A caller cannot tell this 0 from the one at the end of the entry.
    EXPECT_EQ(reader.ReadEntryData(nullptr, 10), 0u);
    EXPECT_EQ(reader.ReadEntryData(buf, 0), 0u);
    EXPECT_EQ(reader.ReadEntryData(buf, 1024), 1024u);
    EXPECT_EQ(Bytes(buf, buf + 1024), Bytes(e.data.begin(), e.data.begin() + 1024));
    EXPECT_EQ(reader.ReadEntryData(buf, 1024), 1024u);
    EXPECT_EQ(reader.ReadEntryData(buf, 1024), 0u) << "a multiple of the piece size ends with 0";
    EXPECT_EQ(reader.ReadEntryData(buf, 1024), 0u);
    reader.CloseEntry();
    EXPECT_EQ(CauseOf([&] { reader.ReadEntryData(buf, 1); }), ZIP_CAUSE_ARGUMENT);

    // A piece larger than what remains delivers what remains.
    reader.OpenEntry();
    EXPECT_EQ(reader.ReadEntryData(buf, 1000), 1000u);
    // 2,048 bytes less the 1,000 already read leaves 1,048, although the buffer has room for
    // 4,096.
    EXPECT_EQ(reader.ReadEntryData(buf, sizeof buf), 1048u);
    reader.CloseArchive();
    EXPECT_TRUE(reader.IsClosed());
    reader.CloseArchive(); // closed: nothing happens
}

TEST_F(ZipReaderTest, EarlyCloseMakesNoCheckAndOpenEntryStartsOver) {
    Built b = BuildArchive({Deflated()});
    SetBoth(b, kLocCrc, kCenCrc, 12345); // wrong: only a complete read may notice
    WriteHost("t.zg", b.bytes);
    CZipReader reader(Dos("t.zg").c_str());
    BYTE buf[1024];
    reader.OpenEntry();
    EXPECT_EQ(reader.ReadEntryData(buf, 100), 100u);
    reader.CloseEntry(); // stopped early: no check
    reader.OpenEntry();
    EXPECT_EQ(reader.ReadEntryData(buf, 100), 100u);
    reader.OpenEntry(); // closes the entry, unchecked, and opens it again from its start
    EXPECT_EQ(reader.ReadEntryData(buf, 10), 10u);
    const Bytes data = DefaultData();
    EXPECT_EQ(Bytes(buf, buf + 10), Bytes(data.begin(), data.begin() + 10));
    Bytes rest(5000);
    // With the 10 bytes read since the last OpenEntry this makes 5,000. The recorded size is now
    // reached, and so the next close compares the crc-32, which the two earlier closes did not.
    EXPECT_EQ(reader.ReadEntryData(rest.data(), 5000), 4990u);
    EXPECT_EQ(CauseOf([&] { reader.CloseArchive(); }), ZIP_CAUSE_CRC);
    EXPECT_FALSE(reader.IsClosed()) << "a failed check leaves the archive open";
    EXPECT_EQ(CauseOf([&] { reader.CloseEntry(); }), ZIP_CAUSE_CRC) << "and the entry too";
    // The destructor releases the entry and the inflate state without a check.
}

TEST_F(ZipReaderTest, AnEntryLeftAnywhereStopsItsInflateAndStartsOverWhole) {
    // 64 MiB of zeros inflate from a few KiB: the inflate runs ahead as far as it may and waits.
    BuiltEntry zeros;
    zeros.data = Bytes(64u << 20, 0);
    BuiltEntry text;
    text.data = LongData();
    // The ways to abandon an entry. kOpenEntry has nothing to do in the switch below: the
    // OpenEntry call that follows the switch is itself what ends the entry left open.
    enum Leave { kCloseEntry, kOpenEntry, kCloseArchive, kDestroy };
    const struct {
        const char* pszLabel;
        // A reference, so that the 64 MiB are not copied for each case; zeros and text above have
        // to outlive the array.
        const BuiltEntry& entry;
        size_t nRead; // bytes read before leaving
        Leave leave;
    } cases[] = {
        {"zeros, nothing read, CloseEntry", zeros, 0, kCloseEntry},
        {"zeros, one piece read, destroyed", zeros, 1024, kDestroy},
        {"zeros, 20 MiB read, OpenEntry again", zeros, 20u << 20, kOpenEntry},
        {"text, one piece read, CloseArchive", text, 1024, kCloseArchive},
        {"text, all but one byte read, CloseEntry", text, 2999999, kCloseEntry},
        {"text, 300,000 bytes read, destroyed", text, 300000, kDestroy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszLabel);
        WriteHost("t.zg", BuildArchive({c.entry}).bytes);
        std::unique_ptr<CZipReader> pReader(new CZipReader(Dos("t.zg").c_str()));
        pReader->OpenEntry();
        Bytes got(c.nRead);
        // Pieces of at most 65,536 bytes, the last one cut so that exactly nRead bytes are taken
        // and the reader stops in mid-entry. With nRead 0 the loop does not run and the entry is
        // left right after it was opened.
        for (size_t at = 0; at < c.nRead;)
            at += pReader->ReadEntryData(got.data() + at,
                                         (DWORD)std::min<size_t>(65536, c.nRead - at));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), c.entry.data.begin()));
        switch (c.leave) {
        case kCloseEntry:
            pReader->CloseEntry();
            EXPECT_EQ(pReader->m_allocList.GetCount(), 0) << "the engine's state is freed";
            break;
        case kOpenEntry:
            break;
        case kCloseArchive:
            pReader->CloseArchive();
            EXPECT_EQ(pReader->m_allocList.GetCount(), 0) << "the engine's state is freed";
            // The closed reader has no file any more, so a new one takes its place for the second
            // reading.
            pReader.reset(new CZipReader(Dos("t.zg").c_str()));
            break;
        case kDestroy:
            // The new reader is constructed before reset destroys the old one. For a moment both
            // have the file open, and the old one goes while its entry is still unfinished.
            pReader.reset(new CZipReader(Dos("t.zg").c_str()));
            break;
        }
        // The entry read again from its start comes back whole and passes its checks.
        pReader->OpenEntry();
        Bytes all(c.entry.data.size() + 1);
        size_t at = 0;
        for (DWORD n; (n = pReader->ReadEntryData(all.data() + at, 1u << 20)) > 0;)
            at += n;
        // at is the number of bytes delivered. Shrinking to it lets the comparison below catch an
        // entry that came back too short as well as one with wrong bytes.
        all.resize(at);
        EXPECT_TRUE(all == c.entry.data);
        EXPECT_EQ(CauseOf([&] { pReader->CloseArchive(); }), 0);
    }
}

// data deflated by zlib with the given level and strategy, flushed with nFlush after every
// nEvery input bytes (0: never), and finished.
Bytes DeflateInSteps(const Bytes& data, int nLevel, int nStrategy, size_t nEvery = 0,
                     int nFlush = Z_SYNC_FLUSH) {
    // The result is a raw deflate stream as ZIP stores it: the negative window bits (-15) leave
    // out zlib's header and checksum. With nEvery above 0 each step but the last is flushed with
    // nFlush; the last is finished with Z_FINISH.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, nLevel, Z_DEFLATED, -15, 8, nStrategy), Z_OK);
    size_t nSteps = nEvery == 0 ? 1 : data.size() / nEvery + 1;
    // deflateBound allows for a single call that finishes the stream, not for flushes, and each
    // flush can add an empty block. 20,000 bytes in steps of 3 make 6,667 steps, so 106,672 bytes
    // are added for them.
    Bytes out(deflateBound(&s, data.size()) + 16 * nSteps + 16);
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    size_t at = 0;
    for (;;) {
        size_t n = nEvery == 0 ? data.size() - at : std::min(nEvery, data.size() - at);
        s.next_in = const_cast<Bytef*>(data.data() + at);
        s.avail_in = (uInt)n;
        at += n;
        // Decided after at has moved on, so data that is an exact multiple of nEvery ends with its
        // last full step: 300,000 bytes in steps of 1,000 get 299 flushes and one finish, not an
        // extra empty step.
        bool bLast = at == data.size();
        int nStatus = deflate(&s, bLast ? Z_FINISH : nFlush);
        // The output buffer holds the whole stream, so one call per step is enough. A return of
        // Z_OK from the finishing call would mean that the room was too small.
        EXPECT_EQ(nStatus, bLast ? Z_STREAM_END : Z_OK);
        if (bLast)
            break;
    }
    // total_out lives in the stream record and is read before deflateEnd releases the state.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

TEST_F(ZipReaderTest, EveryKindOfDeflateBlockComesBack) {
    // 32 KiB of random bytes twice: the second copy is one match at the longest distance.
    Bytes twice = RandomBytes(32768, 14);
    twice.insert(twice.end(), twice.begin(), twice.end());
    const Bytes text = CompressibleBytes(300000, 15);
    const Bytes random = RandomBytes(200000, 16);
    const Bytes small = Start(text, 20000);
    struct StreamCase {
        const char* pszLabel;
        const Bytes& data;
        Bytes stream;
    };
    const StreamCase cases[] = {
        {"stored blocks (level 0)", random, DeflateInSteps(random, 0, Z_DEFAULT_STRATEGY)},
        {"fixed codes", text, DeflateInSteps(text, 9, Z_FIXED)},
        {"literals only", text, DeflateInSteps(text, 9, Z_HUFFMAN_ONLY)},
        {"runs of distance 1", text, DeflateInSteps(text, 9, Z_RLE)},
        {"a match 32,768 bytes back", twice, DeflateInSteps(twice, 9, Z_DEFAULT_STRATEGY)},
        {"random bytes at level 9", random, DeflateInSteps(random, 9, Z_DEFAULT_STRATEGY)},
        {"an empty stored block after every 1,000 bytes", text,
         DeflateInSteps(text, 9, Z_DEFAULT_STRATEGY, 1000)},
        {"a full flush after every 70,000 bytes", text,
         DeflateInSteps(text, 6, Z_DEFAULT_STRATEGY, 70000, Z_FULL_FLUSH)},
        {"a block after every 3 bytes", small, DeflateInSteps(small, 1, Z_DEFAULT_STRATEGY, 3)},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.pszLabel);
        BuiltEntry e;
        e.data = c.data;
        // A stream given here goes into the archive as it is, while the recorded size and crc-32
        // still come from e.data. The reader thus checks zlib's stream against the original bytes.
        e.stored = c.stream;
        WriteHost("t.zg", BuildArchive({e}).bytes);
        // The largest entry has 300,000 bytes, so 1 MiB asks for all of it in one call. With 1,024
        // the same stream is delivered over many calls, and matches and blocks run across the
        // pieces.
        for (DWORD nPiece : {1024u, 1u << 20}) {
            Outcome got = RunReader(Dos("t.zg"), nPiece);
            EXPECT_STREQ(StageName(got.stage), StageName(kDone)) << "pieces of " << nPiece;
            EXPECT_EQ(got.nCause, 0);
            EXPECT_TRUE(got.data == e.data) << "pieces of " << nPiece;
        }
    }
}

TEST_F(ZipReaderTest, AfterAStreamThatEndsEarlyEveryCallGivesNothing) {
    // The directory promises 1,000 more bytes than the deflate stream holds, and a crc-32 that
    // only the promised bytes could have.
    Built b = BuildArchive({Deflated()});
    SetBoth(b, kLocUSize, kCenUSize, 6000);
    SetBoth(b, kLocCrc, kCenCrc, 12345);
    WriteHost("t.zg", b.bytes);
    CZipReader reader(Dos("t.zg").c_str());
    reader.OpenEntry();
    // Room for more than the recorded 6,000 bytes, so that neither the buffer nor the size limits
    // the read but only the end of the stream.
    Bytes out(8000);
    EXPECT_EQ(reader.ReadEntryData(out.data(), 8000), 5000u) << "what the stream holds";
    out.resize(5000);
    EXPECT_EQ(out, DefaultData());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader.ReadEntryData(out.data(), 1024), 0u) << "call " << i;
    EXPECT_EQ(CauseOf([&] { reader.CloseArchive(); }), 0)
        << "the recorded size was not reached: no check";
}

TEST_F(ZipReaderTest, HeaderReadsBetweenPiecesDoNoHarm) {
    BuiltEntry e;
    e.data = RandomBytes(400000, 6); // more compressed data than the reader reads ahead
    WriteHost("t.zg", BuildArchive({e}).bytes);
    CZipReader reader(Dos("t.zg").c_str());
    reader.OpenEntry();
    Bytes out;
    BYTE piece[1000];
    for (;;) {
        DWORD n = reader.ReadEntryData(piece, sizeof piece);
        out.insert(out.end(), piece, piece + n);
        char szName[100];
        // This and GoToFirstEntry read the directory from the same file the entry data comes from.
        // The reader therefore has to go back to its own place in the data before it reads on, and
        // GoToFirstEntry must not restart the open entry.
        reader.GetEntryInfo(nullptr, szName, sizeof szName);
        reader.GoToFirstEntry();
        // 400,000 is a multiple of 1,000, so the loop ends after 400 full pieces with one of 0
        // bytes, and the header calls are made once more after the last data.
        if (n < sizeof piece)
            break;
    }
    EXPECT_EQ(out, e.data);
    reader.CloseArchive();
}

TEST_F(ZipReaderTest, EntryInformationIsTheDirectoryRecord) {
    Bytes data = CompressibleBytes(12345, 8);
    {
        CZipWriter writer(Dos("t.zg").c_str(), false);
        ZipFileInfo info = FixedInfo(0x2F2573D7, 0x21);
        info.m_dwInternalAttr = 1;
        // A well-formed field: two bytes of id, a size of 2 and two bytes of data. It is passed
        // for the central header only, so getting it back shows that the information comes from
        // the directory and not from the local header.
        const BYTE extra[] = {0xCA, 0xFE, 0x02, 0x00, 0x01, 0x02};
        writer.BeginEntry("C:\\data\\report.txt", &info, 9, "entry comment", nullptr, 0, extra,
                          sizeof extra, 8);
        writer.WriteEntryData(data.data(), (DWORD)data.size());
        writer.CloseArchive("");
    }
    Bytes a = ReadHost("t.zg");
    CZipReader reader(Dos("t.zg").c_str());
    ZipEntryInfo info;
    char szName[100], szComment[100];
    BYTE extra[100];
    reader.GetEntryInfo(&info, szName, sizeof szName, extra, sizeof extra, szComment,
                        sizeof szComment);
    EXPECT_EQ(info.m_dwVersionMadeBy, 0u);
    EXPECT_EQ(info.m_dwVersionNeeded, 20u);
    EXPECT_EQ(info.m_dwFlag, 2u);
    EXPECT_EQ(info.m_dwMethod, 8u);
    EXPECT_EQ(info.m_dwDosDateTime, 0x2F2573D7u);
    EXPECT_EQ(info.m_dwCrc32, Crc(data));
    // Offset 18 of the file is the compressed size in the local header, since this archive has
    // nothing in front. The writer has filled it in there too.
    EXPECT_EQ(info.m_dwCompressedSize, Le32(a, 18));
    EXPECT_EQ(info.m_dwUncompressedSize, data.size());
    EXPECT_EQ(info.m_dwFileNameLength, 18u);
    EXPECT_EQ(info.m_dwExtraFieldLength, 6u);
    EXPECT_EQ(info.m_dwCommentLength, 13u);
    EXPECT_EQ(info.m_dwDiskNumberStart, 0u);
    EXPECT_EQ(info.m_dwInternalAttr, 1u);
    EXPECT_EQ(info.m_dwExternalAttr, 0x21u);
    // The value 0x2F2573D7 holds the date in its high half and the time in its low half. 0x2F25 is
    // year 23 after 1980, month 9, day 5; 0x73D7 is 14 hours, 30 minutes and 23 units of two
    // seconds, which is 46.
    EXPECT_EQ(info.m_time, CTime(2003, 9, 5, 14, 30, 46)) << "the DOS time as local time";
    EXPECT_STREQ(szName, "C:\\data\\report.txt");
    EXPECT_EQ(Bytes(extra, extra + 6), (Bytes{0xCA, 0xFE, 0x02, 0x00, 0x01, 0x02}));
    EXPECT_STREQ(szComment, "entry comment");

    // Without an information record the variable parts still arrive; a short extra buffer
    // takes the first bytes and a comment buffer after it still gets the whole comment.
    char szName2[100] = {}, szComment2[100] = {};
    BYTE extra2[2] = {};
    // Name, extra field and comment follow one another in the record. After two of the six extra
    // bytes the reader has to skip the other four, or the comment would begin with them.
    reader.GetEntryInfo(nullptr, szName2, sizeof szName2, extra2, sizeof extra2, szComment2,
                        sizeof szComment2);
    EXPECT_STREQ(szName2, "C:\\data\\report.txt");
    EXPECT_EQ(extra2[0], 0xCA);
    EXPECT_EQ(extra2[1], 0xFE);
    EXPECT_STREQ(szComment2, "entry comment");
    // Without a name or extra buffer the comment is found all the same.
    char szComment3[100] = {};
    // With no buffers for them, the 18 bytes of the name and the 6 of the extra field still have
    // to be stepped over to reach the comment.
    reader.GetEntryInfo(nullptr, nullptr, 0, nullptr, 0, szComment3, sizeof szComment3);
    EXPECT_STREQ(szComment3, "entry comment");
}

struct NameCase {
    const char* pszLabel;
    std::string given;     // the name the writer was given
    std::string delivered; // what the reader delivers: UTF-8
};

TEST_F(ZipReaderTest, NameBuffersOfNPlusOneNAndLess) {
    const NameCase names[] = {
        {"ASCII", "C:\\data\\report.txt", "C:\\data\\report.txt"},
        {"code page 936 on disk", "C:\\数据\\报告.txt", "C:\\数据\\报告.txt"},
        {"UTF-8 on disk (bit 11)", "C:\\\xF0\x9F\x98\x80.txt", "C:\\\xF0\x9F\x98\x80.txt"},
    };
    for (const NameCase& nc : names) {
        SCOPED_TRACE(nc.pszLabel);
        WriteOneEntry(Dos("t.zg"), nc.given, {'x'}, FixedInfo());
        CZipReader reader(Dos("t.zg").c_str());
        const size_t m = nc.delivered.size();
        struct Row {
            size_t nSize;
            bool bTerminated;
        };
        // The sizes are room for the name and its NUL, room for the name alone, and three bytes
        // too few. All the names end in ".txt", so the short size cuts inside ASCII and never
        // through a UTF-8 character.
        for (Row row : {Row{m + 1, true}, Row{m, false}, Row{m - 3, false}}) {
            // The filler 0x7F occurs in none of the names, so a byte that still holds it was not
            // written. The 8 spare bytes make an overrun visible inside the buffer.
            std::vector<char> buf(m + 8, '\x7F');
            reader.GetEntryInfo(nullptr, buf.data(), (DWORD)row.nSize);
            size_t nCopied = std::min(row.nSize, m);
            EXPECT_EQ(std::string(buf.data(), nCopied), nc.delivered.substr(0, nCopied))
                << "size " << row.nSize;
            EXPECT_EQ(buf[nCopied], row.bTerminated ? '\0' : '\x7F')
                << "size " << row.nSize << ": NUL only when the name is shorter";
            EXPECT_EQ(buf[nCopied + 1], '\x7F') << "nothing written past it";
        }
        char c = '\x7F';
        reader.GetEntryInfo(nullptr, &c, 0);
        EXPECT_EQ(c, '\x7F') << "size 0 writes nothing";
    }
}

TEST_F(ZipReaderTest, CommentBuffersOfNPlusOneNAndLessAfterSkippedParts) {
    const std::string comment = "entry comment";
    const BYTE extra[] = {0xCA, 0xFE, 0x02, 0x00, 0x01, 0x02};
    {
        CZipWriter writer(Dos("t.zg").c_str(), false);
        ZipFileInfo info = FixedInfo();
        writer.BeginEntry("C:\\data\\report.txt", &info, 9, comment.c_str(), nullptr, 0, extra,
                          sizeof extra, 8);
        // No data is written, so the entry is empty; CloseArchive ends the entry that is still
        // open.
        writer.CloseArchive("");
    }
    CZipReader reader(Dos("t.zg").c_str());
    const size_t m = comment.size();
    struct Row {
        size_t nSize;
        bool bTerminated;
    };
    // The comment has 13 bytes, so the sizes are 14, 13, 5 and 0. Size 5 gives "entry" without a
    // NUL, and size 0 must leave even the first byte alone.
    for (Row row : {Row{m + 1, true}, Row{m, false}, Row{5, false}, Row{0, false}}) {
        // The name and the extra field are passed over in three ways: no buffer, a buffer of
        // size 0, and a buffer shorter than the part.
        for (int nWay = 0; nWay < 3; ++nWay) {
            SCOPED_TRACE("size " + std::to_string(row.nSize) + ", way " + std::to_string(nWay));
            char szName[4] = {'\x7F', '\x7F', '\x7F', '\x7F'};
            BYTE extraBuf[2] = {0, 0};
            std::vector<char> buf(m + 8, '\x7F');
            if (nWay == 0)
                reader.GetEntryInfo(nullptr, nullptr, 0, nullptr, 0, buf.data(), (DWORD)row.nSize);
            else if (nWay == 1)
                reader.GetEntryInfo(nullptr, szName, 0, extraBuf, 0, buf.data(), (DWORD)row.nSize);
            else
                reader.GetEntryInfo(nullptr, szName, 2, extraBuf, 1, buf.data(), (DWORD)row.nSize);
            const size_t nCopied = std::min(row.nSize, m);
            EXPECT_EQ(std::string(buf.data(), nCopied), comment.substr(0, nCopied));
            EXPECT_EQ(buf[nCopied], row.bTerminated ? '\0' : '\x7F')
                << "NUL only when the comment is shorter than the buffer";
            EXPECT_EQ(buf[nCopied + 1], '\x7F') << "nothing written past it";
            // The short buffers take 2 of the 18 name bytes and 1 of the 6 extra bytes. The
            // comment checked above was still right, so what was left of both parts was skipped.
            if (nWay == 2) {
                EXPECT_EQ(std::string(szName, 2), "C:") << "cut to the buffer, no NUL";
                EXPECT_EQ(szName[2], '\x7F');
                EXPECT_EQ(extraBuf[0], 0xCA);
                EXPECT_EQ(extraBuf[1], 0) << "the extra field is cut to its buffer";
            } else {
                EXPECT_EQ(szName[0], '\x7F') << "a name buffer of size 0 gets nothing";
                EXPECT_EQ(extraBuf[0], 0);
            }
        }
    }

    // An empty comment gives an empty string in a buffer of any size above 0.
    WriteOneEntry(Dos("e.zg"), "e", {'x'}, FixedInfo());
    CZipReader empty(Dos("e.zg").c_str());
    char szComment[3] = {'\x7F', '\x7F', '\x7F'};
    // A size of 1 leaves room for the NUL alone, which is all that an empty comment needs.
    empty.GetEntryInfo(nullptr, nullptr, 0, nullptr, 0, szComment, 1);
    EXPECT_EQ(szComment[0], '\0');
    EXPECT_EQ(szComment[1], '\x7F');
}

TEST_F(ZipReaderTest, NamesInCodePage936AreDeliveredAsUtf8) {
    struct Row {
        const char* pszLabel;
        std::string stored;
        DWORD dwFlag;
        std::string delivered;
        // "Version made by": its high byte names the system, so 0x031E is 3 for Unix and 0x0A14 is
        // 10 for NTFS. Rows that leave it out count as MS-DOS, for which a name without bit 11 is
        // code page 936.
        DWORD dwMadeBy = 0; // MS-DOS
    };
    const Row rows[] = {
        {"code page 936", "C:\\\xCA\xFD\xBE\xDD\\\xB1\xA8\xB8\xE6.txt", 2, "C:\\数据\\报告.txt"},
        {"UTF-8 with bit 11", "C:\\数据.txt", 0x802, "C:\\数据.txt"},
        {"bytes that are not code page 936", "a\x81\x20z\xFF", 2, "a\xEF\xBF\xBD z\xEF\xBF\xBD"},
        {"a lead byte cut off at the end", "ab\xCA", 2, "ab\xEF\xBF\xBD"},
        {"three bytes of UTF-8 for each stored byte", "\xFF\x80\xFF", 2,
         "\xEF\xBF\xBD\xE2\x82\xAC\xEF\xBF\xBD"},
        // Unix tools store the name as the system holds it, UTF-8, without bit 11.
        {"UTF-8 made on Unix without bit 11", "目录/数据.txt", 0, "目录/数据.txt", 0x031E},
        {"code page 936 made on Unix is no UTF-8", "\xCA\xFD\xBE\xDD", 0, "数据", 0x031E},
        {"UTF-8 bytes made on NTFS are code page 936", "\xE6\x95\xB0", 0, "鏁\xEF\xBF\xBD", 0x0A14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        BuiltEntry e;
        e.name = row.stored;
        e.dwFlag = row.dwFlag;
        Built b = BuildArchive({e});
        // This field exists in the central header only, so there is no local copy to keep in step
        // with it.
        Put16(b.bytes, b.centralOfs + 4, row.dwMadeBy);
        WriteHost("t.zg", b.bytes);
        CZipReader reader(Dos("t.zg").c_str());
        ZipEntryInfo info;
        char szName[100];
        reader.GetEntryInfo(&info, szName, sizeof szName);
        EXPECT_EQ(std::string(szName), row.delivered);
        EXPECT_EQ(info.m_dwFileNameLength, row.stored.size()) << "the length as stored";
        // Three bytes per stored byte and one for the NUL always hold the whole name.
        std::vector<char> big(3 * info.m_dwFileNameLength + 1, '\x7F');
        reader.GetEntryInfo(nullptr, big.data(), (DWORD)big.size());
        EXPECT_EQ(std::string(big.data()), row.delivered);
        // Shows that the entry can also be opened under each of these names. Nothing is read, so
        // the close makes no check.
        reader.OpenEntry();
        reader.CloseArchive();
    }
}

TEST_F(ZipReaderTest, AValidUnicodePathFieldNamesTheEntry) {
    // "数据.txt" in code page 936; the field carries "报告.txt" so that its use shows.
    const std::string stored = "\xCA\xFD\xBE\xDD.txt";
    const Bytes storedBytes(stored.begin(), stored.end());
    // The field holds the crc-32 of the name as stored, which ties it to that name: if another
    // tool renames the entry and leaves the field behind, the two no longer fit and the field is
    // ignored.
    const DWORD dwCrc = Crc(storedBytes);
    const std::string field = "报告.txt";
    // It takes 9 bytes, 4 for id and size and 5 of data. The reader has to step over it by its
    // size to find the path field behind it.
    const Bytes other = {0x55, 0x54, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x04}; // a time stamp
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* pszLabel;
        Bytes centralExtra;
        Bytes localExtra;
        DWORD dwFlag;
        std::string delivered;
    };
    const Row rows[] = {
        {"valid field", UnicodePathExtra(1, dwCrc, field), {}, 2, field},
        {"valid field behind another one",
         cat(other, UnicodePathExtra(1, dwCrc, field)),
         {},
         2,
         field},
        {"valid field with flag bit 11 as well",
         UnicodePathExtra(1, dwCrc, field),
         {},
         0x802,
         field},
        {"CRC-32 of another name", UnicodePathExtra(1, dwCrc ^ 1, field), {}, 2, "数据.txt"},
        {"version 2", UnicodePathExtra(2, dwCrc, field), {}, 2, "数据.txt"},
        {"a name longer than three bytes per stored byte",
         UnicodePathExtra(1, dwCrc, std::string(3 * stored.size() + 1, 'n')),
         {},
         2,
         "数据.txt"},
        {"a name of exactly three bytes per stored byte",
         UnicodePathExtra(1, dwCrc, std::string(3 * stored.size(), 'n')),
         {},
         2,
         std::string(3 * stored.size(), 'n')},
        {"a field cut short by the extra length",
         [&] {
             Bytes b = UnicodePathExtra(1, dwCrc, field);
             // The field's data size still says 15, but just 14 bytes are left in the extra field.
             // It has to be ignored and not read into the comment that follows.
             b.resize(b.size() - 1);
             return b;
         }(),
         {},
         2,
         "数据.txt"},
        {"a data size below the version and CRC-32",
         Bytes{0x75, 0x70, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00},
         {},
         2,
         "数据.txt"},
        {"only in the local header: the directory names the entry",
         {},
         UnicodePathExtra(1, dwCrc, field),
         2,
         "数据.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pszLabel);
        BuiltEntry e;
        e.name = stored;
        e.dwFlag = row.dwFlag;
        e.centralExtra = row.centralExtra;
        e.localExtra = row.localExtra;
        WriteHost("t.zg", BuildArchive({e}).bytes);
        CZipReader reader(Dos("t.zg").c_str());
        ZipEntryInfo info;
        // The stored name has 8 bytes, so a caller that sizes its buffer by the stored length has
        // 24 bytes and a NUL. That is why a field with a name of 24 bytes is used and one with 25
        // is passed over.
        std::vector<char> name(3 * stored.size() + 1, '\x7F');
        BYTE extra[64] = {};
        // The first byte starts as 0x7F, so that the NUL expected below must have been written by
        // the reader.
        char szComment[4] = {'\x7F'};
        reader.GetEntryInfo(&info, name.data(), (DWORD)name.size(), extra, sizeof extra, szComment,
                            sizeof szComment);
        EXPECT_EQ(std::string(name.data()), row.delivered);
        EXPECT_EQ(info.m_dwFileNameLength, stored.size()) << "the length as stored";
        EXPECT_EQ(Bytes(extra, extra + row.centralExtra.size()), row.centralExtra)
            << "the extra field is delivered as stored";
        EXPECT_EQ(szComment[0], '\0') << "and the comment after it";
        // A second reader opens the file while the first still has it open. The data must come out
        // whole whether the field was used or ignored, also in the row where a local extra field
        // moves the start of the data.
        EXPECT_EQ(ReadFirstEntry(Dos("t.zg")), e.data);
    }
}

TEST_F(ZipReaderTest, AnArchiveBehind4GiBOfOtherBytesIsRead) {
    // Over 4 GiB of (sparse) bytes in front: the start offset and every position the reader
    // seeks to are 64-bit, so the 32-bit offsets inside the archive count from its start.
    const Bytes archive = BuildArchive({Deflated()}).bytes;
    // 2 to the power of 32, the first value that does not fit into 32 bits. A position cut to 32
    // bits would land in the zeros at the front of the file, where there is no record.
    const std::uintmax_t nPrefix = 0x100000000ull;
    { std::ofstream out(Host("big.zg"), std::ios::binary); }
    std::error_code ec;
    std::filesystem::resize_file(Host("big.zg"), nPrefix, ec);
    if (ec)
        GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();
    {
        // Append mode keeps what is there; opening for output alone would empty the file and drop
        // the 4 GiB just set up.
        std::ofstream out(Host("big.zg"), std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(archive.data()), (std::streamsize)archive.size());
    }
    ASSERT_EQ(std::filesystem::file_size(Host("big.zg")), nPrefix + archive.size());
    EXPECT_EQ(ReadFirstEntry(Dos("big.zg")), DefaultData());
}

TEST_F(ZipReaderTest, CallsAfterCloseArchiveFailOnTheClosedFile) {
    WriteHost("t.zg", BuildArchive({Deflated()}).bytes);
    CZipReader reader(Dos("t.zg").c_str());
    reader.CloseArchive();
    EXPECT_TRUE(reader.IsClosed());
    char szName[10];
    const std::function<void()> calls[] = {
        [&] { reader.OpenEntry(); },
        [&] { reader.GoToFirstEntry(); },
        [&] { reader.GetEntryInfo(nullptr, szName, sizeof szName); },
    };
    for (const auto& call : calls) {
        // Starts as "none", so that invalidFile can only have come from the exception itself.
        int nFileCause = CFileException::none;
        EXPECT_EQ(CauseOf(call, &nFileCause), kFileError) << "the closed file's own failure";
        EXPECT_EQ(nFileCause, CFileException::invalidFile);
    }
    BYTE b;
    // Here the cause is the argument error and not the file's: ReadEntryData looks for an open
    // entry before it touches the file.
    EXPECT_EQ(CauseOf([&] { reader.ReadEntryData(&b, 1); }), ZIP_CAUSE_ARGUMENT)
        << "no entry is open";
    reader.CloseArchive(); // closed: nothing happens
    // OpenArchive opens it again, and the first entry is current once more.
    reader.OpenArchive(Dos("t.zg").c_str());
    reader.OpenEntry();
    Bytes out(6000);
    EXPECT_EQ(reader.ReadEntryData(out.data(), 6000), 5000u);
    reader.CloseArchive();
}

} // namespace
