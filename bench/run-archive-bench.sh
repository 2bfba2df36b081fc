#!/usr/bin/env bash
# The archive benchmarks: Orlemo's writer and reader, driven by zgtool exactly as the compress
# and decompress commands drive them (1,024-byte pieces, the output through CFile), beside their
# peers in the same run. Every comparison alternates zgtool and its peer run by run (A B A B
# ..., at least 5 pairs) and is judged by the median of the pairwise ratios, printed with its
# minimum and maximum (bench/pairs.py).
#
#   bench/run-archive-bench.sh                      the whole run (about 8 minutes here)
#   ORLEMO_BENCH_PAIRS=9 bench/run-archive-bench.sh
#
# What it measures (bench/archive_bench.py), on the corpus of bench/gen-corpus.py (256 MiB and
# its 64 MiB prefix, in build/bench/corpus):
#   1. compress with the pool on all its CPUs against `pigz -9 -K` on the text tree, the
#      mixed tar (256 MiB each) and 64 MiB random, and on the 256 MiB corpus (goal <= 0.5 x), the
#      single zlib stream (ORLEMO_COMPRESS_THREADS=0) on 64 MiB against `pigz -9 -p 1 -K`
#      (goal <= 1.05 x); sizes beside the single stream's, pigz's and `gzip -9`'s;
#   2. extract against `bsdtar -xOf` (goal <= 0.7 x) and `unzip -p archive > out`, every output
#      checked against the corpus;
#   3. peak memory (/usr/bin/time -v) of both modes and of extraction, 64 MiB against 256 MiB.
# Every command is pinned with taskset to the same CPUs (ORLEMO_BENCH_CPUS, a taskset list;
# default every CPU allowed); the load average is printed before and after.
# Results: build/bench/results.txt (also printed), with the CPUs used. Exit status 0 whether
# or not a goal is met. Environment: ORLEMO_BENCH_DIR (build folder, default build/bench),
# ORLEMO_BENCH_PAIRS (default 5), ORLEMO_BENCH_SIZE (default 256M), ORLEMO_BUILD_JOBS (build
# jobs, default 8: other work shares the machine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh bench
dir=${ORLEMO_BENCH_DIR:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON -DORLEMO_TESTS=OFF \
  -DORLEMO_GUI=OFF >/dev/null
cmake --build "$dir" -j "${ORLEMO_BUILD_JOBS:-8}" --target zgtool
dir=$(cd "$dir" && pwd)
zgtool=$(find "$dir" -name zgtool -type f -perm -u+x | head -n 1)
mkdir -p "$dir/corpus" "$dir/out"
python3 "$root/bench/archive_bench.py" "$zgtool" "$dir/corpus" "$dir/out"
