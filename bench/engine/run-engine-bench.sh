#!/usr/bin/env bash
# The parallel engine's benchmark (bench/engine/engine_bench.py): block sizes and levels, each
# timed against `pigz -9 -K` in alternating pairs and sized against the single zlib stream on
# the text-like, mixed real files and random corpora; then how long a stopped pool takes to end.
#
#   bench/engine/run-engine-bench.sh        about 5 minutes here
#
# Results: build/bench-engine/results.txt (also printed), with the core count. Environment:
# ORLEMO_BENCH_PAIRS (default 5), ORLEMO_CORPUS_DIR (default build/bench/corpus),
# ORLEMO_BUILD_JOBS (build jobs, default 8).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/setup.sh bench
dir=build/bench-engine
corpus_dir=${ORLEMO_CORPUS_DIR:-build/bench/corpus}
mkdir -p "$dir/out" "$corpus_dir"
cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON \
  -DORLEMO_TESTS=OFF -DORLEMO_GUI=OFF >/dev/null
cmake --build "$dir/build" -j "${ORLEMO_BUILD_JOBS:-8}" --target orlemo-engine-bench zgtool
dir=$(cd "$dir" && pwd)
engine=$(find "$dir/build" -name orlemo-engine-bench -type f -perm -u+x | head -n 1)
zgtool=$(find "$dir/build" -name zgtool -type f -perm -u+x | head -n 1)
python3 "$root/bench/engine/engine_bench.py" "$engine" "$zgtool" "$(cd "$corpus_dir" && pwd)" \
  "$dir/out"
