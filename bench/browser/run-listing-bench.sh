#!/usr/bin/env bash
# The listing benchmark: the main dialog lists a folder of 100,000 files and 1,000 folders,
# from RestartListing until the listing thread ended, side by side in the same run with
# `ls -l --time-style=+%D` of the same folder to /dev/null. Goal: at most 3 x ls -l, and the
# rows under 100 MB. Prints medians, the ratio, the memory, and the time of the parts
# (enumeration alone, icon lookups alone, the rest) so that a missed goal shows where the time
# goes. The exit status is 0 whether or not a goal is met; the summary says MET or MISSED.
#
#   bench/browser/run-listing-bench.sh [runs] [files] [folders]     (defaults 7 100000 1000)
#
# Environment: ORLEMO_BENCH_DIR (build folder, default build/bench-browser).
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/setup.sh bench
dir=${ORLEMO_BENCH_DIR:-build/bench-browser}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON -DORLEMO_TESTS=OFF >/dev/null
cmake --build "$dir" --target browser_listing_bench
bench=$(find "$dir" -name browser_listing_bench -type f -executable | head -n 1)
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$dir/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$bench" "$@" | tee "$dir/listing-results.txt"
