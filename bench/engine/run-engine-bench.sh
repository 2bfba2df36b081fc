#!/usr/bin/env bash
# The parallel engine's benchmark (bench/engine/engine_bench.py): the writer's size against its
# single zlib stream on every corpus of the size set; block sizes and levels timed against
# `pigz -9 -K`; one core against `pigz -9 -p 1 -K`; one worker's bytes per CPU-second against
# libdeflate's own gzip compressor at level 8; how long a stopped pool takes to end. Text, mixed
# and random corpora; every command pinned to the same CPUs.
#
#   ORLEMO_BENCH_CPUS=0-9 bench/engine/run-engine-bench.sh      about 15 minutes here
#
# Results: build/bench-engine/results.txt (also printed), with the CPUs and the load average.
# Environment: ORLEMO_BENCH_CPUS (a taskset list, default every CPU allowed), ORLEMO_BENCH_PAIRS
# (default 5), ORLEMO_CORPUS_DIR (default build/bench/corpus), ORLEMO_BUILD_JOBS (default 8).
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
