#!/usr/bin/env bash
# The commands' benchmarks: the compress and decompress commands run through the real main
# dialog (offscreen, the test responder answering the save dialog) by orlemo-command-bench,
# side by side in the same run with their peers, on the archive benchmarks' corpus.
#
#   bench/commands/run-commands-bench.sh           the whole run (about 12 minutes)
#   ORLEMO_BENCH_RUNS=1 bench/commands/run-commands-bench.sh
#
# What it does:
#   1. installs the bench packages, builds orlemo-command-bench in build/bench-commands
#      (Release, GUI, no tests);
#   2. reuses (or writes) the corpus of bench/run-archive-bench.sh: 256 MiB and its 64 MiB
#      prefix from bench/gen-corpus.py, in build/bench/corpus;
#   3. compress, per run: the command, `pigz -9 -p 1 -K` (one thread of zlib writing a
#      one-entry zip) and `gzip -9`; goal: the command at most 1.05 x pigz (medians);
#   4. extract, per run: the command and `unzip -p archive > out`, both checked against the
#      corpus; goal: at most 1.25 x unzip;
#   5. throughout: the longest gap between two ticks of a 10 ms timer on the UI thread while a
#      command runs; goal: under 50 ms in every run;
#   6. peak memory of the command's process for 64 MiB and 256 MiB; goal: within 2 MiB.
# The command's time runs from the click until its worker has finished (the program's start
# and the first listing are not in it); the process's whole time is reported beside it.
# Results: build/bench-commands/results.txt (also printed). Exit status 0 whether or not a goal
# is met; the summary says MET or MISSED per goal. Environment: ORLEMO_BENCH_RUNS (default 3),
# ORLEMO_BENCH_SIZE (default 256M), ORLEMO_CORPUS_DIR (default build/bench/corpus),
# ORLEMO_COMMAND_BENCH (a ready orlemo-command-bench to use instead of building one).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/setup.sh bench
dir=build/bench-commands
runs=${ORLEMO_BENCH_RUNS:-3}
size=${ORLEMO_BENCH_SIZE:-256M}
corpus_dir=${ORLEMO_CORPUS_DIR:-build/bench/corpus}
mkdir -p "$dir/out" "$corpus_dir" "$dir/xdg"
chmod 700 "$dir/xdg"
dir=$(cd "$dir" && pwd)
corpus_dir=$(cd "$corpus_dir" && pwd)

bench=${ORLEMO_COMMAND_BENCH:-}
if [ -z "$bench" ]; then
  cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON \
    -DORLEMO_TESTS=OFF >/dev/null
  cmake --build "$dir/build" --target orlemo-command-bench
  bench=$(find "$dir/build" -name orlemo-command-bench -type f -perm -u+x | head -n 1)
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$dir/xdg

corpus() { # corpus SIZE -> path, written when missing
  local file="$corpus_dir/corpus-$1.bin"
  if [ ! -s "$file" ]; then
    echo "writing the $1 corpus" >&2
    python3 "$root/bench/gen-corpus.py" "$1" "$file.tmp" && mv "$file.tmp" "$file"
  fi
  echo "$file"
}
big=$(corpus "$size")
small=$(corpus 64M)
out=$dir/out
cd "$out"
results=$dir/runs.txt
: >"$results"

# command LABEL MODE INPUT OUTPUT: one run of the command; appends its figures to runs.txt.
command_run() {
  local label=$1 mode=$2 input=$3 output=$4 line wall
  rm -f "$output"
  line=$(/usr/bin/time -f "%e" -o "$dir/wall.txt" "$bench" "$mode" "$input" "$output")
  wall=$(cat "$dir/wall.txt")
  echo "$label $line wall=$wall" | tee -a "$results"
}
# peer LABEL SHELL-COMMAND: one run of a peer; appends its time.
peer_run() {
  local label=$1
  /usr/bin/time -f "%e" -o "$dir/wall.txt" sh -c "$2"
  echo "$label seconds=$(cat "$dir/wall.txt")" | tee -a "$results"
}

cat "$big" "$small" >/dev/null # both corpora in the page cache for every contender
echo "== compress ($size), $runs runs"
for i in $(seq "$runs"); do
  command_run compress compress "$big" "$out/command.zg"
  peer_run pigz "pigz -9 -p 1 -K -c '$big' > '$out/pigz.zip'"
  peer_run gzip "gzip -9 -c '$big' > '$out/gzip.gz'"
done
echo "== extract ($size), $runs runs"
for i in $(seq "$runs"); do
  command_run extract extract "$out/command.zg" "$out/command.out"
  cmp "$big" "$out/command.out"
  peer_run unzip "unzip -p '$out/command.zg' > '$out/unzip.out'"
  cmp "$big" "$out/unzip.out"
done
echo "== peak memory"
command_run mem-compress-64M compress "$small" "$out/mem.zg"
command_run mem-extract-64M extract "$out/mem.zg" "$out/mem.out"
command_run mem-compress-big compress "$big" "$out/mem.zg"
command_run mem-extract-big extract "$out/mem.zg" "$out/mem.out"

python3 - "$results" "$big" "$out" <<'PY' | tee "$dir/results.txt"
import os, statistics, sys
path, big, out = sys.argv[1:4]
runs = {}
for line in open(path):
    label, *fields = line.split()
    runs.setdefault(label, []).append(dict(f.split("=") for f in fields))
def med(label, key="seconds"):
    return statistics.median(float(r[key]) for r in runs[label])
def goal(ok):
    return "MET" if ok else "MISSED"
src = os.path.getsize(big)
tc, tp, tg = med("compress"), med("pigz"), med("gzip")
zc = os.path.getsize(os.path.join(out, "command.zg"))
zp = os.path.getsize(os.path.join(out, "pigz.zip"))
zg = os.path.getsize(os.path.join(out, "gzip.gz"))
print("corpus %s: %d bytes; medians of %d runs" % (os.path.basename(big), src, len(runs["compress"])))
print("compress  command %.2f s (process %.2f s)  pigz -9 -p 1 -K %.2f s  gzip -9 %.2f s"
      % (tc, med("compress", "wall"), tp, tg))
print("  time    command/pigz %.3f x (goal <= 1.05: %s)  command/gzip %.3f x"
      % (tc / tp, goal(tc / tp <= 1.05), tc / tg))
print("  size    command %d  pigz %d  gzip %d bytes; command/gzip %.4f; %.2f %% of the input"
      % (zc, zp, zg, zc / zg, 100.0 * zc / src))
tx, tu = med("extract"), med("unzip")
print("extract   command %.2f s (process %.2f s)  unzip -p %.2f s" % (tx, med("extract", "wall"), tu))
print("  time    command/unzip %.3f x (goal <= 1.25: %s)" % (tx / tu, goal(tx / tu <= 1.25)))
# Every run of a command counts, the memory runs included.
def gap(mode):
    return max(float(r["max_gap_ms"]) for k, rs in runs.items() if mode in k for r in rs)
print("ui        longest gap between 10 ms ticks, over every run: compress %.1f ms, extract %.1f ms"
      " (goal < 50: %s)" % (gap("compress"), gap("extract"),
                            goal(max(gap("compress"), gap("extract")) < 50)))
for mode in ("compress", "extract"):
    a = int(runs["mem-%s-64M" % mode][0]["peak_rss_kib"])
    b = int(runs["mem-%s-big" % mode][0]["peak_rss_kib"])
    print("memory    %-8s peak RSS %d KiB (64M)  %d KiB (big)  difference %+d KiB (goal within 2048: %s)"
          % (mode, a, b, b - a, goal(abs(b - a) <= 2048)))
PY
