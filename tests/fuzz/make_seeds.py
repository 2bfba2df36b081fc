#!/usr/bin/env python3
"""Writes the reader fuzzer's seed corpus: archives that zgtool makes, and variants of them that
the reader accepts (bytes in front, an archive comment, a data-descriptor flag, a different
local extra field, a stored entry, two entries) or refuses in one field, so that the fuzzer
starts from every branch of the reader.

Usage: make_seeds.py ZGTOOL OUTDIR

Deterministic: the same inputs give the same files. Files stay small (below 40 KiB) so that the
fuzzer runs fast.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib

LOCAL_SIG = b"PK\x03\x04"
CENTRAL_SIG = b"PK\x01\x02"
END_SIG = b"PK\x05\x06"
SOURCE_MTIME = time.mktime((2003, 9, 5, 14, 30, 46, 0, 0, -1))


def sources():
    rng = random.Random(1234)
    words = [b"alpha", b"beta", b"gamma", b"zip", b"\xe6\x95\xb0\xe6\x8d\xae", b"\n"]
    text = b" ".join(rng.choice(words) for _ in range(3000))
    return [
        ("empty", b""),
        ("one_byte", b"A"),
        ("piece", bytes(rng.randrange(256) for _ in range(1024))),
        ("text", text[:9000]),
        ("random_3_refills", rng.randbytes(34000)),
        ("zeros", bytes(20000)),
    ]


def zgtool_archive(zgtool, workdir, label, data, name):
    src = os.path.join(workdir, label)
    with open(src, "wb") as f:
        f.write(data)
    os.utime(src, (SOURCE_MTIME, SOURCE_MTIME))  # the same DOS date and time in every run
    archive = src + ".zg"
    subprocess.run([zgtool, "c", src, archive, name], check=True)
    with open(archive, "rb") as f:
        return f.read()


def split(archive):
    """(local header + data, central directory, end record) of a one-entry archive of ours."""
    end = archive.rindex(END_SIG)
    cd_size, cd_offset = struct.unpack_from("<II", archive, end + 12)
    return archive[:cd_offset], archive[cd_offset:cd_offset + cd_size], archive[end:]


def build(entries, comment=b"", prefix=b"", data_descriptor=False, local_extra=b"",
          central_extra=b"", entry_comment=b""):
    """A ZIP of our own making: entries are (name, method, data)."""
    out = bytearray(prefix)
    central = bytearray()
    for name, method, data in entries:
        if method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            payload = c.compress(data) + c.flush()
        else:
            payload = data
        crc = zlib.crc32(data)
        flag = 2 | (8 if data_descriptor else 0)
        offset = len(out) - len(prefix)
        lcrc, lcs, lus = (0, 0, 0) if data_descriptor else (crc, len(payload), len(data))
        out += struct.pack("<4sHHHIIIIHH", LOCAL_SIG, 20, flag, method, 0x2F2573D7, lcrc, lcs, lus,
                           len(name), len(local_extra)) + name + local_extra + payload
        if data_descriptor:
            out += struct.pack("<4sIII", b"PK\x07\x08", crc, len(payload), len(data))
        central += struct.pack("<4sHHHHIIIIHHHHHII", CENTRAL_SIG, 0, 20, flag, method, 0x2F2573D7,
                               crc, len(payload), len(data), len(name), len(central_extra),
                               len(entry_comment), 0, 0, 0x20, offset)
        central += name + central_extra + entry_comment
    cd_offset = len(out) - len(prefix)
    out += central
    out += struct.pack("<4sHHHHIIH", END_SIG, 0, 0, len(entries), len(entries), len(central),
                       cd_offset, len(comment)) + comment
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    zgtool, outdir = os.path.abspath(argv[1]), argv[2]
    os.makedirs(outdir, exist_ok=True)
    seeds = {}
    with tempfile.TemporaryDirectory(prefix="orlemo-seeds-") as work:
        made = {}
        for label, data in sources():
            # A fixed stored name, of the form the compress command stores: a full DOS path.
            name = "C:\\data\\%s.bin" % label
            made[label] = (data, zgtool_archive(zgtool, work, label, data, name))
            seeds["zg_" + label] = made[label][1]
        seeds["zg_cjk_name"] = zgtool_archive(zgtool, work, "cjk", b"cjk", "C:\\数据\\报告.txt")
        seeds["zg_utf8_name"] = zgtool_archive(zgtool, work, "utf8", b"utf8", "C:\\한글.txt")
        seeds["zg_empty_name"] = zgtool_archive(zgtool, work, "noname", b"noname", "")
        # Longer than the decompress command's 100-byte name buffer.
        long_name = "C:\\" + "\\".join(["folder%02d" % i for i in range(20)]) + "\\报告.txt"
        seeds["zg_long_name"] = zgtool_archive(zgtool, work, "long", b"long name", long_name)

    text, archive = made["text"]
    head, central, end = split(archive)
    name = b"C:\\data\\report.txt"
    # Accepted variants.
    seeds["prefix_bytes"] = b"MZ" + bytes(98) + archive
    comment = b"an archive comment, 30 bytes.."
    seeds["archive_comment"] = archive[:-2] + struct.pack("<H", len(comment)) + comment
    seeds["stored"] = build([(name, 0, text)])
    seeds["stored_empty"] = build([(name, 0, b"")])
    seeds["data_descriptor"] = build([(name, 8, text)], data_descriptor=True)
    seeds["local_extra"] = build([(name, 8, text)], local_extra=b"UT\x05\x00\x01\x00\x00\x00\x00")
    seeds["central_extra_and_comment"] = build([(name * 6, 8, text[:700])],
                                               central_extra=b"UT\x05\x00\x01\x00\x00\x00\x00",
                                               entry_comment=b"an entry comment")
    seeds["two_entries"] = build([(name, 8, text[:500]), (b"second", 0, b"second")])
    # Refused in one field.
    seeds["end_record_alone"] = build([])
    seeds["signature_in_comment"] = (archive[:-2] + struct.pack("<H", 30) + b"comment " + END_SIG
                                     + bytes(18))
    zero = bytes(4)
    seeds["bad_crc"] = head[:14] + zero + head[18:] + central[:16] + zero + central[20:] + end
    damaged = bytearray(archive)
    damaged[len(head) // 2] ^= 0x55
    seeds["damaged_data"] = bytes(damaged)
    method = len(head) + 10  # the central header's compression method
    seeds["method_12"] = (archive[:8] + b"\x0c\x00" + archive[10:method] + b"\x0c\x00"
                          + archive[method + 2:])
    seeds["truncated_data"] = archive[:len(head) // 2]
    seeds["truncated_end"] = archive[:-5]

    # Raw deflate streams, behind the byte that tells the target to compare the reader's
    # inflate with zlib's: each kind of block, flushes, a stream cut short, trailing bytes.
    mark = b"\xdf"
    for label, level, strategy in (("stored", 0, zlib.Z_DEFAULT_STRATEGY),
                                   ("fixed", 9, zlib.Z_FIXED),
                                   ("dynamic", 9, zlib.Z_DEFAULT_STRATEGY),
                                   ("rle", 9, zlib.Z_RLE),
                                   ("huffman_only", 9, zlib.Z_HUFFMAN_ONLY)):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        seeds["raw_" + label] = mark + c.compress(text[:3000]) + c.flush()
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    flushed = c.compress(text[:1000]) + c.flush(zlib.Z_SYNC_FLUSH)
    flushed += c.compress(text[1000:2000]) + c.flush(zlib.Z_FULL_FLUSH)
    seeds["raw_flushes"] = mark + flushed + c.compress(text[2000:2500]) + c.flush()
    seeds["raw_no_final_block"] = mark + flushed
    seeds["raw_trailing_bytes"] = seeds["raw_dynamic"] + b"trailing"
    seeds["raw_empty"] = mark + b"\x03\x00"

    # Block indexes, behind the byte that tells the target to check the index's promise: a
    # 16-bit length, the central extra field, then the stream. Blocks of 64 KiB, the smallest an
    # index may name, of data that deflates to little, so that the seeds stay small.
    index_mark = b"\xb1"
    block = 1 << 16
    for label, data, flush in (("zeros_full_flush", bytes(3 * block + 100), zlib.Z_FULL_FLUSH),
                               ("text_full_flush", (text * 8)[:2 * block + 5], zlib.Z_FULL_FLUSH),
                               ("text_sync_flush", (text * 8)[:3 * block], zlib.Z_SYNC_FLUSH)):
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        stream, lengths = b"", []
        for at in range(0, len(data), block):
            part = c.compress(data[at:at + block])
            part += c.flush(flush if at + block < len(data) else zlib.Z_FINISH)
            stream += part
            lengths.append(len(part))
        index = struct.pack("<BI", 1, block) + b"".join(struct.pack("<I", n)
                                                         for n in lengths[:-1])
        field = struct.pack("<HH", 0x7A67, len(index)) + index
        seeds["index_" + label] = index_mark + struct.pack("<H", len(field)) + field + stream
    field = seeds["index_zeros_full_flush"][3:3 + 4 + 5 + 12]
    seeds["index_after_another_field"] = (index_mark + struct.pack("<H", 6 + len(field))
                                          + b"\x99\x99\x02\x00ab" + field
                                          + seeds["index_zeros_full_flush"][3 + len(field):])

    for label, data in sorted(seeds.items()):
        with open(os.path.join(outdir, label + ".zg"), "wb") as f:
            f.write(data)
    with open(os.path.join(outdir, ".stamp"), "w") as f:
        f.write("%d seeds\n" % len(seeds))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
