#!/usr/bin/env bash
# CI step: builds the reader's libFuzzer target with clang, ASan and UBSan, and runs it on its
# seed corpus (archives made by zgtool, other tools' archives in tests/fuzz/peers, and
# tests/fuzz/regressions). Any crash, leak, timeout, out-of-memory or sanitizer report fails
# the step; the input that caused it is kept in build/fuzz/artifacts. ORLEMO_FUZZ_SECONDS sets the run time (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ORLEMO_FUZZ_BUILD_DIR:-build/fuzz}
seconds=${ORLEMO_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLEMO_FUZZ=ON -DORLEMO_GUI=OFF -DORLEMO_TESTS=ON >/dev/null
cmake --build "$dir" --target reader_fuzz reader_fuzz_seeds

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The first folder takes what the fuzzer finds; the seeds and regressions are only read.
"$dir/tests/fuzz/reader_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
  "$corpus" "$dir/tests/fuzz/seeds" tests/fuzz/peers tests/fuzz/regressions
