#!/usr/bin/env python3
"""The parallel engine's benchmark; bench/engine/run-engine-bench.sh builds the tools and runs
this.

Usage: engine_bench.py ENGINE_BENCH ZGTOOL CORPUS_DIR OUT_DIR

Every command is pinned to the benchmark's CPUs (bench/pairs.py: ORLEMO_BENCH_CPUS), and the
pool is as large as those CPUs.
1. Sizes: every corpus of the size set (bench/corpora.py) compressed by the writer as the
   command compresses it (zgtool, the source's length announced), against the writer's single
   zlib level 9 stream (ORLEMO_COMPRESS_THREADS=0): goal no larger on every corpus.
2. Block sizes and levels on the text tree, timed against `pigz -9 -K` in alternating pairs.
3. One core, the chosen policy, against `pigz -9 -p 1 -K` on 64 MiB of text, mixed and random.
4. One worker's bytes per CPU-second against libdeflate's own gzip compressor at level 8 (the
   static archive, the whole file in one call as libdeflate-gzip does it), both at level 8 and
   the writer at its level 9, on the same three corpora: goal >= 0.9 at level 8.
5. The time a pool stopped half way takes to end (goal under 500 ms, every run).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import corpora  # noqa: E402
from pairs import CPU_COUNT, alternate, met, run_timed, say, write_summary  # noqa: E402

engine, zgtool, corpus_dir, out = sys.argv[1:5]
cores = os.cpu_count()
size_set = corpora.size_set(corpus_dir)
kinds = corpora.kinds(corpus_dir)
kinds_small = corpora.kinds(corpus_dir, "64M")
text = kinds["text"]
CHOSEN_LEVEL = 9


def fields(text_out):
    return dict(x.split("=") for x in text_out.split())


def run_engine(path, threads, level, block=0):
    f = fields(run_timed([engine, "run", path, str(threads), str(level), str(block)])[1])
    if f["ok"] != "1":
        sys.exit("the engine's stream does not inflate back to %s" % path)
    return float(f["seconds"]), int(f["bytes"]), float(f["cpu"])


def entry_size(path, threads=None):
    archive = os.path.join(out, "size.zg")
    env = dict(os.environ)
    if threads is not None:
        env["ORLEMO_COMPRESS_THREADS"] = str(threads)
    run_timed([zgtool, "c", path, archive], env=env)
    with open(archive, "rb") as f:
        return int.from_bytes(f.read(30)[18:22], "little")


for path in list(kinds.values()) + list(kinds_small.values()):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)

print("== sizes: the writer (pool of %d) against its single zlib level 9 stream" % CPU_COUNT,
      flush=True)
above = 0
for name, path in size_set.items():
    ours, zlib9 = entry_size(path), entry_size(path, 0)
    above += ours > zlib9
    say("size %-16s %12d bytes: pool %d, zlib 9 single stream %d, %+.3f %% (no larger: %s)"
        % (name, os.path.getsize(path), ours, zlib9, 100.0 * (ours - zlib9) / zlib9,
           met(ours <= zlib9)))
say("sizes: %d of %d corpora above zlib 9's single stream" % (above, len(size_set)))

print("== block size and level on %s, %d CPUs" % (os.path.basename(text), CPU_COUNT),
      flush=True)
pz = os.path.join(out, "pigz.zip")
for block, level in ((0, CHOSEN_LEVEL), (1 << 20, 9), (2 << 20, 9), (4 << 20, 8)):
    tag = "block %s level %d" % ("chosen" if block == 0 else "%d KiB" % (block // 1024), level)
    p = alternate(tag, "engine", lambda: run_engine(text, CPU_COUNT, level, block)[0],
                  "pigz -9 -K", lambda: run_timed(["pigz", "-9", "-K", "-c", text],
                                                  stdout_path=pz)[0])
    say(p.summary())

print("== one core, the chosen policy, against pigz -9 -p 1 -K", flush=True)
for kind, path in kinds_small.items():
    p = alternate("one core %s %s" % (kind, os.path.basename(path)), "engine",
                  lambda: run_engine(path, 1, CHOSEN_LEVEL)[0], "pigz -9 -p 1 -K",
                  lambda: run_timed(["pigz", "-9", "-p", "1", "-K", "-c", path],
                                    stdout_path=pz)[0], warmup=False)
    say(p.summary(goal=0.5 if kind == "text" else 0.3 if kind == "mixed" else None))

print("== one worker's bytes per CPU-second against libdeflate's gzip compressor, level 8",
      flush=True)
for kind, path in kinds_small.items():
    for level in (8, CHOSEN_LEVEL):
        # CPU seconds of each side's compression alone; the ratio of times is the inverse of
        # the ratio of bytes per CPU-second.
        p = alternate("one worker level %d %s" % (level, kind), "engine cpu",
                      lambda: run_engine(path, 1, level)[2], "libdeflate gzip -8 cpu",
                      lambda: float(fields(run_timed([engine, "gzip", path, "8"])[1])["cpu"]),
                      warmup=False)
        r = sorted(1.0 / x for x in p.ratios())
        say("%s: bytes per CPU-second against libdeflate gzip -8 median %.3f (min %.3f, max "
            "%.3f)%s" % (p.name, r[len(r) // 2], r[0], r[-1],
                         " goal >= 0.9: %s" % met(r[len(r) // 2] >= 0.9) if level == 8 else ""))

print("== a pool stopped half way through %s" % os.path.basename(text), flush=True)
for threads in sorted({1, 4, CPU_COUNT}):
    times = []
    for _ in range(5):
        times.append(float(run_timed([engine, "stop", text, str(threads)])[1].split("=")[1]))
    say("stop %2d workers: longest %.1f ms of 5 runs (goal under 500 ms: %s)"
        % (threads, max(times), met(max(times) < 500)))

write_summary(os.path.join(out, "..", "results.txt"), cores)
