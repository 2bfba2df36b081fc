#!/usr/bin/env python3
"""Writes the archive benchmarks' corpus: a deterministic mix of text and binary.

Usage: gen-corpus.py SIZE OUT     SIZE in bytes, or with a K, M or G suffix (256M)

The same size always gives the same bytes (fixed seed, Python's Mersenne
Twister), and a smaller corpus is a prefix of a larger one. The file is a chain
of segments of 16 KiB to 2 MiB, each of one kind, so that the compressor meets
what a user's files hold: prose, log lines, CSV tables, program text,
incompressible bytes (already compressed media), structured binary records,
arrays of small integers and floats, and runs of zeros.
"""

import itertools
import random
import struct
import sys

SEED = 0x0A1E3A0
SMALL = bytes(i & 3 for i in range(256))


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(text[:-1]) * units[text[-1].upper()]
    return int(text)


class Corpus:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        rng = self.rng
        syllables = [a + b for a in "bcdfghjklmnprstvwz"
                     for b in ("a", "e", "i", "o", "u", "ai", "ou")]
        self.words = []
        for _ in range(6000):
            count = rng.choice((1, 1, 2, 2, 2, 3, 3, 4))
            self.words.append("".join(rng.choice(syllables) for _ in range(count)))
        # Zipf-like weights, as word frequencies in prose follow.
        self.word_cum = list(itertools.accumulate(1.0 / (rank + 1)
                                                  for rank in range(len(self.words))))
        suffixes = ("", "_count", "Size", "_ptr", "Index", "2")
        self.idents = [rng.choice(self.words) + rng.choice(suffixes) for _ in range(400)]
        self.hosts = ["srv%02d.example.net" % i for i in range(24)]
        self.kinds = [
            (self.prose, 30),
            (self.logs, 20),
            (self.csv, 10),
            (self.code, 12),
            (self.random_bytes, 10),
            (self.records, 8),
            (self.int_array, 6),
            (self.float_array, 2),
            (self.zeros, 2),
        ]

    def segments(self):
        fns = [k for k, _ in self.kinds]
        weights = [w for _, w in self.kinds]
        while True:
            fn = self.rng.choices(fns, weights)[0]
            length = int(16384 * (128 ** self.rng.random()))  # 16 KiB to 2 MiB, log-uniform
            data = fn(length)
            yield data[:length]

    def prose(self, length):
        rng = self.rng
        out = []
        size = 0
        while size < length:
            n = rng.randint(5, 25)
            words = rng.choices(self.words, cum_weights=self.word_cum, k=n)
            words[0] = words[0].capitalize()
            sentence = " ".join(words) + rng.choice((". ", ". ", ". ", "? ", "! ", ".\n\n", ", "))
            out.append(sentence)
            size += len(sentence)
        return "".join(out).encode()

    def logs(self, length):
        rng = self.rng
        out = []
        size = 0
        t = rng.randint(1_600_000_000, 1_700_000_000)
        levels = ("INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR")
        while size < length:
            t += rng.randint(0, 3)
            line = "%d.%03d %s %s[%d]: %s %s id=%08x took=%dms\n" % (
                t, rng.randint(0, 999), rng.choice(self.hosts), rng.choice(self.idents),
                rng.randint(100, 40000), rng.choice(levels),
                " ".join(rng.choices(self.words, cum_weights=self.word_cum, k=rng.randint(2, 8))),
                rng.getrandbits(32), rng.randint(0, 5000))
            out.append(line)
            size += len(line)
        return "".join(out).encode()

    def csv(self, length):
        rng = self.rng
        out = ["id,name,qty,price,ratio,flag\n"]
        size = len(out[0])
        row = rng.randint(1, 100000)
        while size < length:
            row += 1
            line = "%d,%s,%d,%.2f,%.6f,%s\n" % (
                row, rng.choice(self.words), rng.randint(0, 999), rng.random() * 1000,
                rng.random(), rng.choice(("Y", "N")))
            out.append(line)
            size += len(line)
        return "".join(out).encode()

    def code(self, length):
        rng = self.rng
        out = []
        size = 0
        depth = 0
        while size < length:
            a, b, c = rng.choice(self.idents), rng.choice(self.idents), rng.choice(self.idents)
            choice = rng.randrange(8)
            if choice == 0 and depth < 6:
                line = "if (%s > %s) {" % (a, b)
                depth += 1
            elif choice == 1 and depth > 0:
                depth -= 1
                line = "}"
            elif choice == 2:
                line = "for (int %s = 0; %s < %s; ++%s) {" % (a, a, b, a)
                depth += 1
            elif choice == 3:
                k = rng.randint(3, 10)
                line = "// %s" % " ".join(rng.choices(self.words, cum_weights=self.word_cum, k=k))
            else:
                line = "%s = %s(%s, %d);" % (a, b, c, rng.randint(0, 255))
            text = "    " * depth + line + "\n"
            out.append(text)
            size += len(text)
        return "".join(out).encode()

    def random_bytes(self, length):
        return self.rng.getrandbits(length * 8).to_bytes(length, "little")

    def records(self, length):
        # Fixed 48-byte records: a counter, a type, a name field padded with NULs, a checksum.
        rng = self.rng
        out = bytearray()
        key = rng.getrandbits(31)
        while len(out) < length:
            key += rng.randint(1, 16)
            name = rng.choice(self.words).encode()[:24]
            out += struct.pack("<IHH24sQII", key, rng.randrange(5), rng.randrange(65536), name,
                               rng.getrandbits(20), rng.getrandbits(32), 0xFEEDFACE)
        return bytes(out)

    def int_array(self, length):
        rng = self.rng
        # Little-endian 32-bit counts near one base: a noisy low byte, a second byte
        # that takes a few values, and a constant upper half.
        n = length // 4 + 1
        out = bytearray(4 * n)
        out[0::4] = rng.getrandbits(8 * n).to_bytes(n, "little")
        out[1::4] = rng.getrandbits(8 * n).to_bytes(n, "little").translate(SMALL)
        out[2::4] = bytes([rng.randrange(256)]) * n
        return bytes(out)

    def float_array(self, length):
        rng = self.rng
        n = length // 8 + 1
        values = [round(rng.gauss(100.0, 15.0), 3) for _ in range(n)]
        return struct.pack("<%dd" % n, *values)

    def zeros(self, length):
        return bytes(length)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    total = parse_size(argv[1])
    written = 0
    with open(argv[2], "wb") as out:
        for segment in Corpus(SEED).segments():
            if written >= total:
                break
            piece = segment[: total - written]
            out.write(piece)
            written += len(piece)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
