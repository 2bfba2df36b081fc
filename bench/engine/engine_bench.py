#!/usr/bin/env python3
"""The parallel engine's benchmark; bench/engine/run-engine-bench.sh builds the tools and runs
this.

Usage: engine_bench.py ENGINE_BENCH ZGTOOL CORPUS_DIR OUT_DIR

For each block size (the chosen level) and each level (the chosen block size), on all cores: the time
against `pigz -9 -K` in alternating pairs (bench/pairs.py) on the 64 MiB text corpus, and the
stream's size on the three corpora against the writer's single zlib level 9 stream. Then the
levels 8 and 9 on one core against `pigz -9 -p 1 -K`, and the time a pool stopped half way
takes to end (goal under 500 ms, every run).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import corpora  # noqa: E402
from pairs import alternate, met, run_timed, say, write_summary  # noqa: E402

engine, zgtool, corpus_dir, out = sys.argv[1:5]
cores = os.cpu_count()
text = corpora.text(corpus_dir, "64M")
files = {"text-like": text, "mixed real files": corpora.real_files(corpus_dir),
         "random": corpora.random_bytes(corpus_dir)}
CHOSEN_BLOCK, CHOSEN_LEVEL = 512 * 1024, 8
configs = [(block, CHOSEN_LEVEL) for block in (256 * 1024, 512 * 1024, 1 << 20, 2 << 20)]
configs += [(CHOSEN_BLOCK, level) for level in (6, 9, 10, 12)]
def run_engine(path, threads, level, block):
    seconds_text = run_timed([engine, "run", path, str(threads), str(level), str(block)])[1]
    f = dict(x.split("=") for x in seconds_text.split())
    if f["ok"] != "1":
        sys.exit("the engine's stream does not inflate back to %s" % path)
    return float(f["seconds"]), int(f["bytes"])


for path in files.values():
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)

print("== single zlib level 9 stream sizes (zgtool, ORLEMO_COMPRESS_THREADS=0)", flush=True)
zlib9 = {}
single = os.path.join(out, "single.zg")
for name, path in files.items():
    subprocess.run([zgtool, "c", path, single], check=True,
                   env=dict(os.environ, ORLEMO_COMPRESS_THREADS="0"))
    with open(single, "rb") as f:
        zlib9[name] = int.from_bytes(f.read(30)[18:22], "little")

print("== block size and level, all %d cores" % cores, flush=True)
pz = os.path.join(out, "pigz.zip")
for block, level in configs:
    tag = "block %4d KiB level %2d" % (block // 1024, level)
    p = alternate(tag, "engine", lambda: run_engine(text, cores, level, block)[0],
                  "pigz -9 -K", lambda: run_timed(["pigz", "-9", "-K", "-c", text],
                                                  stdout_path=pz)[0])
    sizes = []
    for name, path in files.items():
        n = run_engine(path, cores, level, block)[1]
        sizes.append("%s %d (%+.3f %%)" % (name, n, 100.0 * (n - zlib9[name]) / zlib9[name]))
    chosen = " (chosen)" if (block, level) == (CHOSEN_BLOCK, CHOSEN_LEVEL) else ""
    say("%s%s: time against pigz -9 -K %.3f x (min %.3f, max %.3f); size against zlib 9: %s"
        % (tag, chosen, p.median_ratio(), min(p.ratios()), max(p.ratios()), ", ".join(sizes)))

print("== one core, the chosen block size", flush=True)
for level in (8, 9):
    p = alternate("one core level %d" % level, "engine",
                  lambda: run_engine(text, 1, level, CHOSEN_BLOCK)[0], "pigz -9 -p 1 -K",
                  lambda: run_timed(["pigz", "-9", "-p", "1", "-K", "-c", text],
                                    stdout_path=pz)[0], warmup=False)
    say(p.summary(goal=0.6))

print("== a pool stopped half way through %s" % os.path.basename(text), flush=True)
for threads in (1, 4, cores):
    times = []
    for _ in range(5):
        times.append(float(run_timed([engine, "stop", text, str(threads)])[1].split("=")[1]))
    say("stop %2d workers: longest %.1f ms of 5 runs (goal under 500 ms: %s)"
        % (threads, max(times), met(max(times) < 500)))

write_summary(os.path.join(out, "..", "results.txt"), cores, "; zlib 9 single stream: %s"
              % ", ".join("%s %d" % kv for kv in zlib9.items()))
