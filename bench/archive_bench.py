#!/usr/bin/env python3
"""The archive benchmarks; bench/run-archive-bench.sh builds zgtool and runs this.

Usage: archive_bench.py ZGTOOL CORPUS_DIR OUT_DIR

zgtool drives the writer and reader exactly as the commands do (1,024-byte pieces, the output
through CFile). Every timed comparison alternates zgtool and its peer run by run and is judged
by the median of the pairwise ratios (bench/pairs.py).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpora  # noqa: E402
from pairs import CPU_COUNT, alternate, met, pair_count, pinned, run_timed, say, write_summary  # noqa

zgtool, corpus_dir, out = sys.argv[1:4]
cores = os.cpu_count()
big = corpora.text(corpus_dir, os.environ.get("ORLEMO_BENCH_SIZE", "256M"))
small = corpora.text(corpus_dir, "64M")
def env_threads(threads):
    env = dict(os.environ)
    if threads is not None:
        env["ORLEMO_COMPRESS_THREADS"] = str(threads)
    return env


def zg(args, threads=None):
    return lambda: run_timed([zgtool] + args, env=env_threads(threads))[0]


def peer(argv, stdout_path):
    return lambda: run_timed(argv, stdout_path=stdout_path)[0]


def same(a, b):
    if subprocess.run(["cmp", "-s", a, b]).returncode != 0:
        sys.exit("%s differs from %s" % (b, a))


def peak_kib(argv, threads=None):
    report = os.path.join(out, "time-v.txt")
    subprocess.run(pinned(["/usr/bin/time", "-v", "-o", report] + argv), env=env_threads(threads),
                   stdout=subprocess.DEVNULL, check=True)
    for line in open(report):
        if "Maximum resident set size" in line:
            return int(line.split(":")[1])
    raise RuntimeError("no peak in " + report)


for path in (big, small):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
zga, pz, gz = (os.path.join(out, n) for n in ("zgtool.zg", "pigz.zip", "gzip.gz"))

for kind, path in corpora.kinds(corpus_dir).items():
    print("== compress %s (%s), %d pairs, %d CPUs"
          % (os.path.basename(path), kind, pair_count(), CPU_COUNT), flush=True)
    p = alternate("zgtool c %s, all CPUs" % kind, "zgtool c", zg(["c", path, zga]), "pigz -9 -K",
                  peer(["pigz", "-9", "-K", "-c", path], pz))
    say(p.summary(goal={"text": 0.5, "mixed": 0.3}.get(kind)))
p = alternate("zgtool c all CPUs", "zgtool c", zg(["c", big, zga]), "pigz -9 -K",
              peer(["pigz", "-9", "-K", "-c", big], pz))
say(p.summary(goal=0.5))
sizes = {"zgtool": os.path.getsize(zga), "pigz -9 -K": os.path.getsize(pz)}
single = os.path.join(out, "single.zg")
p = alternate("zgtool c single zlib stream, %s" % os.path.basename(small), "zgtool c",
              zg(["c", small, single], threads=0), "pigz -9 -p 1 -K",
              peer(["pigz", "-9", "-p", "1", "-K", "-c", small], pz), warmup=False)
say(p.summary(goal=1.05) + " (the single stream's own goal)")
subprocess.run([zgtool, "c", big, single], env=env_threads(0), check=True)
run_timed(["gzip", "-9", "-c", big], stdout_path=gz)
sizes["single stream"] = os.path.getsize(single)
sizes["gzip -9"] = os.path.getsize(gz)
say("size %s: zgtool %d, zlib 9 single stream %d (zgtool %+.3f %%, goal no larger: %s), "
    "pigz -9 -K %d, gzip -9 %d bytes"
    % (os.path.basename(big), sizes["zgtool"], sizes["single stream"],
       100.0 * (sizes["zgtool"] - sizes["single stream"]) / sizes["single stream"],
       met(sizes["zgtool"] <= sizes["single stream"]), sizes["pigz -9 -K"], sizes["gzip -9"]))

print("== extract %s" % os.path.basename(big), flush=True)
zx, px = os.path.join(out, "zgtool.out"), os.path.join(out, "peer.out")
for name, argv, goal in (("bsdtar -xOf", ["bsdtar", "-xOf", zga], 0.7),
                         ("unzip -p", ["unzip", "-p", zga], None)):
    p = alternate("zgtool x vs %s" % name, "zgtool x", zg(["x", zga, zx]), name, peer(argv, px))
    same(big, zx)
    same(big, px)
    say(p.summary(goal=goal))

print("== peak memory (/usr/bin/time -v)", flush=True)
mem = {}
for tag, path in (("64M", small), ("big", big)):
    mem["c" + tag] = peak_kib([zgtool, "c", path, os.path.join(out, "mem.zg")])
    mem["s" + tag] = peak_kib([zgtool, "c", path, os.path.join(out, "mem1.zg")], threads=0)
    mem["x" + tag] = peak_kib([zgtool, "x", os.path.join(out, "mem.zg"),
                               os.path.join(out, "mem.out")])
for key, what, limit in (("c", "zgtool c (all cores)", 2048), ("s", "zgtool c (single stream)",
                                                               1024), ("x", "zgtool x", 1024)):
    a, b = mem[key + "64M"], mem[key + "big"]
    say("memory %-24s peak RSS %d KiB (64M), %d KiB (%s), difference %+d KiB "
        "(goal within %d: %s)" % (what, a, b, os.path.basename(big), b - a, limit,
                                   met(abs(b - a) <= limit)))

write_summary(os.path.join(out, "..", "results.txt"), cores)
