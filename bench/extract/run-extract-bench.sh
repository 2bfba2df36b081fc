#!/usr/bin/env bash
# The extract benchmarks: the reader on our own archives (the block index inflated on every CPU)
# and on another tool's (zip -9), each beside igzip on the same deflate stream; the extract
# command beside `dd bs=1M conv=fsync` of the same bytes on the same file system; the single
# stream's pipe on its own thread against the caller's thread on 1, 2 and all CPUs; and the
# reader's peak memory on 256 MiB against 1 GiB. Text, mixed and random corpora
# (bench/corpora.py). Both sides of every comparison run pinned to the same CPUs (taskset), the
# load average is printed before and after each part, and a part begun above load 2 says so.
#
#   bench/extract/run-extract-bench.sh
#   ORLEMO_BENCH_CPUS=0-9 ORLEMO_BENCH_PAIRS=9 bench/extract/run-extract-bench.sh
#
# Results: build/bench-extract/results.txt (also printed). Environment: ORLEMO_BENCH_CPUS (the
# CPUs, taskset's list; default every CPU allowed), ORLEMO_BENCH_PAIRS (default 5),
# ORLEMO_BENCH_SIZE (the text and mixed corpora, default 256M; random is 64 MiB), ORLEMO_CORPUS_DIR (default
# build/bench/corpus), ORLEMO_COMMAND_BENCH and ORLEMO_ZGTOOL (built tools to use instead of
# building them), ORLEMO_BUILD_JOBS (default 8).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/setup.sh bench
dir=build/bench-extract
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
python3 "$root/bench/extract/extract_bench.py" "$bench" "$zgtool" "$corpus_dir" "$dir/out"
