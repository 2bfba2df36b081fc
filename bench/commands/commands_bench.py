#!/usr/bin/env python3
"""The commands' benchmarks; bench/commands/run-commands-bench.sh builds the tools and runs this.

Usage: commands_bench.py COMMAND_BENCH ZGTOOL CORPUS_DIR OUT_DIR

COMMAND_BENCH is orlemo-command-bench (one compress or decompress through the real main dialog,
offscreen), ZGTOOL the writer's command-line driver (for the single-stream sizes). Every timed
comparison alternates the command and its peer run by run and is judged by the median of the
pairwise ratios (bench/pairs.py).
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import corpora  # noqa: E402
from pairs import CPU_COUNT, alternate, met, pair_count, run_timed, say, write_summary  # noqa

bench, zgtool, corpus_dir, out = sys.argv[1:5]
cores = os.cpu_count()
big = corpora.text(corpus_dir, os.environ.get("ORLEMO_BENCH_SIZE", "256M"))
small = corpora.text(corpus_dir, "64M")
real = corpora.real_files(corpus_dir)
rand = corpora.random_bytes(corpus_dir)
# The timed comparisons run on the three kinds: 256 MiB with the whole pool, 64 MiB on one.
kinds = corpora.kinds(corpus_dir)
kinds_small = corpora.kinds(corpus_dir, "64M")
mixed_1g = corpora.mixed_1g(corpus_dir)
gaps = {"compress": 0.0, "extract": 0.0, "stop": 0.0}
def fields(text):
    return dict(f.split("=", 1) for f in text.split())


def command(mode, src, dst, threads=None, memory=False):
    """One run of the command; returns its figures (seconds from the click to the worker's
    end, the UI timer's longest gap, and with memory the process's peak RSS from time -v)."""
    env = dict(os.environ)
    if threads is not None:
        env["ORLEMO_COMPRESS_THREADS"] = str(threads)
    if os.path.exists(dst):
        os.remove(dst)
    argv = [bench, mode, src, dst]
    if memory:
        argv = ["/usr/bin/time", "-v", "-o", os.path.join(out, "time-v.txt")] + argv
    wall, text = run_timed(argv, env=env)
    f = fields(text.strip().splitlines()[-1])
    f["wall"] = wall
    gaps[mode] = max(gaps[mode], float(f["max_gap_ms"]))
    if memory:
        for line in open(os.path.join(out, "time-v.txt")):
            if "Maximum resident set size" in line:
                f["peak_kib"] = int(line.split(":")[1])
    return f


def command_seconds(mode, src, dst, threads=None):
    return lambda: float(command(mode, src, dst, threads)["seconds"])


def peer_seconds(argv, stdout_path):
    return lambda: run_timed(argv, stdout_path=stdout_path)[0]


def same(a, b):
    if subprocess.run(["cmp", "-s", a, b]).returncode != 0:
        sys.exit("%s differs from %s" % (b, a))


def size_of_entry(archive):
    """The compressed size in the first local header: only the data bytes differ."""
    with open(archive, "rb") as f:
        header = f.read(30)
    return int.from_bytes(header[18:22], "little")


for path in [big, small, real, rand] + list(kinds.values()) + list(kinds_small.values()):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)

archive = os.path.join(out, "command.zg")
pigz_out = os.path.join(out, "pigz.zip")
goals = {"text": 0.5, "mixed": 0.3, "random": None}
for kind, path in kinds.items():
    print("== compress %s (%s) through the command, %d pairs, %d CPUs"
          % (os.path.basename(path), kind, pair_count(), CPU_COUNT), flush=True)
    p = alternate("compress %s, all %d CPUs" % (kind, CPU_COUNT), "command",
                  command_seconds("compress", path, archive), "pigz -9 -K",
                  peer_seconds(["pigz", "-9", "-K", "-c", path], pigz_out))
    say(p.summary(goal=goals[kind]))
for kind, path in kinds_small.items():
    p = alternate("compress %s %s, pool of 1" % (kind, os.path.basename(path)), "command",
                  command_seconds("compress", path, archive, 1), "pigz -9 -p 1 -K",
                  peer_seconds(["pigz", "-9", "-p", "1", "-K", "-c", path], pigz_out),
                  warmup=False)
    say(p.summary(goal=goals[kind]))
for threads in (4, 2):
    p = alternate("compress pool of %d" % threads, "command",
                  command_seconds("compress", big, archive, threads),
                  "pigz -9 -p %d -K" % threads,
                  peer_seconds(["pigz", "-9", "-p", str(threads), "-K", "-c", big], pigz_out),
                  warmup=False)
    say(p.summary(goal=1.0) + " (a win over pigz on as many threads)")

print("== sizes: the command's entry against the single zlib stream's (zgtool, "
      "ORLEMO_COMPRESS_THREADS=0)", flush=True)
single = os.path.join(out, "single.zg")
for name, path in (("text-like", big), ("mixed real files", real), ("random", rand)):
    command("compress", path, archive)
    env = dict(os.environ, ORLEMO_COMPRESS_THREADS="0")
    subprocess.run([zgtool, "c", path, single], env=env, check=True)
    ours, zlib9 = size_of_entry(archive), size_of_entry(single)
    say("size %-16s %s: command %d bytes, zlib 9 single stream %d bytes, %+.3f %% "
        "(goal <= zlib 9: %s)" % (name, os.path.basename(path), ours, zlib9,
                                   100.0 * (ours - zlib9) / zlib9, met(ours <= zlib9)))

print("== extract %s through the command" % os.path.basename(big), flush=True)
command("compress", big, archive)
extracted = os.path.join(out, "command.out")
peer_out = os.path.join(out, "peer.out")
for peer, argv, goal in (("bsdtar -xOf", ["bsdtar", "-xOf", archive], 0.7),
                         ("unzip -p", ["unzip", "-p", archive], None)):
    p = alternate("extract vs %s" % peer, "command",
                  command_seconds("extract", archive, extracted), peer,
                  peer_seconds(argv, peer_out))
    same(big, extracted)
    same(big, peer_out)
    say(p.summary(goal=goal))

print("== a compress stopped 300 ms after its click, as the dialog's end stops it", flush=True)
stop_dir = os.path.join(out, "stop")
os.makedirs(stop_dir, exist_ok=True)
for threads in (None, 1):
    times = []
    for _ in range(5):
        for name in os.listdir(stop_dir):
            os.remove(os.path.join(stop_dir, name))
        times.append(float(command("stop", big, os.path.join(stop_dir, "stopped.zg"),
                                   threads)["stop_ms"]))
        left = os.listdir(stop_dir)
        if left:
            sys.exit("a stopped compress left %s behind" % left)
    say("stop compress, pool of %d: longest %.1f ms of 5 runs, nothing left in the output "
        "folder (goal under 500 ms: %s)" % (threads or CPU_COUNT, max(times), met(max(times) < 500)))

print("== peak memory (/usr/bin/time -v)", flush=True)
mem = {}
for tag, path in (("256M", kinds["mixed"]), ("1G", mixed_1g)):
    mem[tag] = command("compress", path, archive, memory=True)["peak_kib"]
    mem["x" + tag] = command("extract", archive, extracted, memory=True)["peak_kib"]
for key, what in (("", "compress"), ("x", "extract ")):
    a, b = mem[key + "256M"], mem[key + "1G"]
    say("memory %s peak RSS %d KiB (mixed 256 MiB), %d KiB (mixed 1 GiB), difference %+d KiB "
        "(goal within 2048: %s; under 200 MiB: %s)"
        % (what, a, b, b - a, met(abs(b - a) <= 2048), met(max(a, b) < 200 * 1024)))
say("ui longest gap between 10 ms ticks, every run: compress %.1f ms, extract %.1f ms "
    "(goal < 50: %s)" % (gaps["compress"], gaps["extract"],
                         met(max(gaps["compress"], gaps["extract"]) < 50)))

write_summary(os.path.join(out, "..", "results.txt"), cores)
