#!/usr/bin/env python3
"""The extract benchmarks; bench/extract/run-extract-bench.sh builds the tools and runs this.

Usage: extract_bench.py COMMAND_BENCH ZGTOOL CORPUS_DIR OUT_DIR

Every command of both sides runs pinned to the same CPUs (taskset -c, ORLEMO_BENCH_CPUS, by
default every CPU this process may use); the CPUs and the load average are printed before and
after each part. Every timed comparison alternates our side and its peer run by run and is
judged by the median of the pairwise ratios (bench/pairs.py).
"""

import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import corpora  # noqa: E402
from pairs import alternate, met, pair_count, run_timed, say, write_summary  # noqa: E402

bench, zgtool, corpus_dir, out = sys.argv[1:5]
allowed = sorted(os.sched_getaffinity(0))
cpus = os.environ.get("ORLEMO_BENCH_CPUS") or ",".join(str(c) for c in allowed)


def cpu_list(text):
    result = []
    for item in text.split(","):
        lo, _, hi = item.partition("-")
        result.extend(range(int(lo), int(hi or lo) + 1))
    return result


ncpus = len(cpu_list(cpus))
first_two = ",".join(str(c) for c in cpu_list(cpus)[:2])
first_one = str(cpu_list(cpus)[0])


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def part(title):
    la = float(load().split()[0])
    note = " (LOADED: figures taken above load 2)" if la > 2 else ""
    say("== %s; CPUs %s (%d); load %s%s" % (title, cpus, ncpus, load(), note))


def pinned(argv, on=None):
    return ["taskset", "-c", on or cpus] + argv


def env_with(**values):
    env = dict(os.environ)
    for key, value in values.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = str(value)
    return env


def timed(argv, env=None, stdout_path=os.devnull):
    return lambda: run_timed(argv, env=env, stdout_path=stdout_path)[0]


def command_extract(archive, output, on=None):
    def run():
        if os.path.exists(output):
            os.remove(output)
        _, text = run_timed(pinned([bench, "extract", archive, output], on))
        fields = dict(f.split("=", 1) for f in text.strip().splitlines()[-1].split())
        return float(fields["seconds"])
    return run


def entry_stream(archive):
    """The first entry's deflate stream, its CRC-32 and size, from the local header and the
    central directory (ZIP64 fields included)."""
    data = open(archive, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    dir_offset = struct.unpack_from("<I", data, end + 16)[0]
    if dir_offset == 0xFFFFFFFF:
        locator = data.rfind(b"PK\x06\x07", 0, end)
        record = struct.unpack_from("<Q", data, locator + 8)[0]
        dir_offset = struct.unpack_from("<Q", data, record + 48)[0]
    c = dir_offset
    crc, csize, usize = struct.unpack_from("<III", data, c + 16)
    name_len, extra_len = struct.unpack_from("<HH", data, c + 28)
    extra = data[c + 46 + name_len:c + 46 + name_len + extra_len]
    at = 0
    while at + 4 <= len(extra):
        field_id, size = struct.unpack_from("<HH", extra, at)
        if field_id == 1:
            values = struct.unpack_from("<%dQ" % (size // 8), extra, at + 4)
            it = iter(values)
            if usize == 0xFFFFFFFF:
                usize = next(it)
            if csize == 0xFFFFFFFF:
                csize = next(it)
        at += 4 + size
    local = struct.unpack_from("<I", data, c + 42)[0]
    n, m = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + n + m
    return data[start:start + csize], crc, usize


def gzip_of(archive, gz):
    """The entry's stream as a gzip member, for igzip: the same deflate bytes."""
    stream, crc, usize = entry_stream(archive)
    with open(gz, "wb") as f:
        f.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff")
        f.write(stream)
        f.write(struct.pack("<II", crc, usize & 0xFFFFFFFF))
    return gz


def peak_kib(argv, env=None):
    report = os.path.join(out, "time-v.txt")
    subprocess.run(["/usr/bin/time", "-v", "-o", report] + argv, env=env,
                   stdout=subprocess.DEVNULL, check=True)
    for line in open(report):
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise RuntimeError("no peak in " + report)


def same(a, b):
    if subprocess.run(["cmp", "-s", a, b]).returncode != 0:
        sys.exit("%s differs from %s" % (b, a))


size = os.environ.get("ORLEMO_BENCH_SIZE", "256M")
kinds = list(corpora.kinds(corpus_dir, size).items())
say("pairs %d per figure; CPUs %s of %d on this machine" % (pair_count(), cpus, os.cpu_count()))

archives = {}
for kind, path in kinds:
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    ours = os.path.join(out, kind + ".zg")
    subprocess.run([zgtool, "c", path, ours], check=True)
    zip9 = os.path.join(out, kind + ".zip")
    if os.path.exists(zip9):
        os.remove(zip9)
    subprocess.run(["zip", "-q", "-9", "-j", zip9, path], check=True)
    archives[kind] = (path, ours, gzip_of(ours, ours + ".gz"), zip9, gzip_of(zip9, zip9 + ".gz"))

part("1. inflate our own archive, the reader alone (zgtool t) vs igzip -d -c of the same stream")
for kind, (path, ours, ours_gz, _, _) in archives.items():
    p = alternate("%s %s: zgtool t" % (kind, os.path.basename(path)), "zgtool t",
                  timed(pinned([zgtool, "t", ours])), "igzip -d -c",
                  timed(pinned(["igzip", "-d", "-c", ours_gz])))
    say(p.summary(goal=0.25))
part("after 1")

part("2. another tool's archive (zip -9), the reader alone vs igzip -d -c of the same stream")
for kind, (path, _, _, zip9, zip9_gz) in archives.items():
    p = alternate("%s zip -9: zgtool t" % kind, "zgtool t", timed(pinned([zgtool, "t", zip9])),
                  "igzip -d -c", timed(pinned(["igzip", "-d", "-c", zip9_gz])))
    say(p.summary(goal=1.2))
part("after 2")

part("3. extract our own archive through the command vs dd bs=1M conv=fsync, same file system")
for kind, (path, ours, _, _, _) in archives.items():
    output, copy = os.path.join(out, kind + ".out"), os.path.join(out, kind + ".dd")
    p = alternate("%s: the extract command" % kind, "command", command_extract(ours, output),
                  "dd conv=fsync", timed(pinned(["dd", "if=" + path, "of=" + copy, "bs=1M",
                                                 "conv=fsync", "status=none"])))
    same(path, output)
    say(p.summary(goal=1.1))
part("after 3")

part("4. the single stream (zip -9's, text), the reader alone: the pipe on a thread of its own "
     "(ORLEMO_INFLATE_PIPE_THREAD=1) vs on the caller's thread (the default)")
zip9 = archives["text"][3]
for on in (first_one, first_two, cpus):
    p = alternate("single stream on CPUs %s: own thread" % on, "own thread",
                  timed(pinned([zgtool, "t", zip9], on),
                        env=env_with(ORLEMO_INFLATE_PIPE_THREAD=1)),
                  "caller's thread",
                  timed(pinned([zgtool, "t", zip9], on),
                        env=env_with(ORLEMO_INFLATE_PIPE_THREAD=None)))
    say(p.summary())
part("after 4")

part("5. peak memory of zgtool x (our archive), %s of the mixed tar vs all 1 GiB of it" % size)
big = corpora.mixed_1g(corpus_dir)
big_zg = os.path.join(out, "mixed-1G.zg")
subprocess.run([zgtool, "c", big, big_zg], check=True)
a = peak_kib(pinned([zgtool, "x", archives["mixed"][1], os.path.join(out, "mem.out")]))
b = peak_kib(pinned([zgtool, "x", big_zg, os.path.join(out, "mem.out")]))
say("memory zgtool x: peak RSS %d KiB (%s), %d KiB (1 GiB), difference %+d KiB "
    "(goal within 2048: %s; under 200 MiB: %s)"
    % (a, size, b, b - a, met(abs(b - a) <= 2048), met(max(a, b) < 200 * 1024)))
part("after 5")

write_summary(os.path.join(out, "..", "results.txt"), os.cpu_count())
