#!/usr/bin/env bash
# The commands' benchmarks: the compress and decompress commands run through the real main
# dialog (offscreen, the test responder answering the save dialog) by orlemo-command-bench,
# beside their peers in the same run. Every comparison alternates the command and its peer run
# by run (A B A B ..., at least 5 pairs) and is judged by the median of the pairwise ratios,
# printed with its minimum and maximum (bench/pairs.py).
#
#   bench/commands/run-commands-bench.sh           the whole run (about 15 minutes here)
#   ORLEMO_BENCH_PAIRS=7 bench/commands/run-commands-bench.sh
#
# What it measures (bench/commands/commands_bench.py):
#   1. compress the 256 MiB corpus with the pool at all cores against `pigz -9 -K` (goal
#      <= 0.5 x), at 4 and 2 against pigz on as many threads (goal: a win), and at 1 against
#      `pigz -9 -p 1 -K` (goal <= 0.6 x); ORLEMO_COMPRESS_THREADS limits the pool;
#   2. compressed size on three corpora (text-like, mixed real files, random) against the
#      single zlib level 9 stream of the same writer (goal: no larger);
#   3. extract the command's archive against `bsdtar -xOf` (goal <= 0.7 x) and `unzip -p`,
#      every output checked against the corpus;
#   4. a compress stopped 300 ms after its click as the dialog's end stops it, with the pool at
#      all cores and at 1: how long the stop takes (goal under 500 ms in every run), and that
#      nothing is left in the output folder;
#   5. peak memory (/usr/bin/time -v) of the command for 64 MiB and 256 MiB (goal: within
#      2 MiB, under 200 MiB);
#   6. throughout: the longest gap between two ticks of a 10 ms timer on the UI thread while a
#      command runs, over every run (goal: under 50 ms).
# The command's time runs from the click until its worker has finished (the program's start and
# the first listing are not in it). Results: build/bench-commands/results.txt (also printed),
# with the machine's core count. Exit status 0 whether or not a goal is met. Environment:
# ORLEMO_BENCH_PAIRS (default 5), ORLEMO_BENCH_SIZE (default 256M), ORLEMO_CORPUS_DIR (default
# build/bench/corpus), ORLEMO_COMMAND_BENCH and ORLEMO_ZGTOOL (ready tools to use instead of
# building them), ORLEMO_BUILD_JOBS (build jobs, default 8).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/setup.sh bench
dir=build/bench-commands
corpus_dir=${ORLEMO_CORPUS_DIR:-build/bench/corpus}
mkdir -p "$dir/out" "$corpus_dir" "$dir/xdg"
chmod 700 "$dir/xdg"
dir=$(cd "$dir" && pwd)
corpus_dir=$(cd "$corpus_dir" && pwd)

bench=${ORLEMO_COMMAND_BENCH:-}
zgtool=${ORLEMO_ZGTOOL:-}
if [ -z "$bench" ] || [ -z "$zgtool" ]; then
  cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON \
    -DORLEMO_TESTS=OFF >/dev/null
  cmake --build "$dir/build" -j "${ORLEMO_BUILD_JOBS:-8}" --target orlemo-command-bench zgtool
  bench=$(find "$dir/build" -name orlemo-command-bench -type f -perm -u+x | head -n 1)
  zgtool=$(find "$dir/build" -name zgtool -type f -perm -u+x | head -n 1)
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$dir/xdg
python3 "$root/bench/commands/commands_bench.py" "$bench" "$zgtool" "$corpus_dir" "$dir/out"
