#!/usr/bin/env bash
# The listing benchmark: the main dialog lists a folder of 100,000 files and 1,000 folders from
# RestartListing until OnListEnd, in turn with `ls -l --time-style=+%D` and
# `find -maxdepth 1 -printf '%f %s %TD %y\n'` of the same folder (ours ls find ours ls find ...,
# at least 5 rounds). Goals, each met or missed by the median of the rounds: ours at most 0.8 x
# ls -l, and the first rows shown within 100 ms of the restart. Then, under strace, the system
# calls that read an entry's status or access per listed row, ours beside find's. The exit status
# is 0 whether or not a goal is met; the summary says MET or MISSED.
#
#   bench/browser/run-listing-bench.sh [rounds] [files] [folders]     (defaults 7 100000 1000)
#
# The bench and the peers it starts run pinned (taskset) to the same CPUs; the load average is
# printed before and after, with the CPUs used. ORLEMO_BENCH_BUSY=N runs the same rounds beside
# N busy loops pinned to those CPUs (the loaded machine), then stops them. The corpus is a
# folder of entries, so the text, mixed and random kinds of the other benchmarks do not apply.
#
# Environment: ORLEMO_BENCH_PAIRS (the rounds when none are given), ORLEMO_BENCH_CPUS (a taskset
# list, default every CPU allowed), ORLEMO_BENCH_BUSY (busy loops, default 0),
# ORLEMO_BENCH_DIR (build folder, default build/bench-browser), ORLEMO_BUILD_JOBS (build jobs,
# default 8). ORLEMO_LISTING_BENCH skips the build and runs that bench.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-${ORLEMO_BENCH_PAIRS:-7}}
files=${2:-100000}
folders=${3:-1000}
if [ "$rounds" -lt 5 ]; then
  echo "at least 5 rounds" >&2
  exit 2
fi

scripts/setup.sh bench
dir=${ORLEMO_BENCH_DIR:-build/bench-browser}
bench=${ORLEMO_LISTING_BENCH:-}
if [ -z "$bench" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON -DORLEMO_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "${ORLEMO_BUILD_JOBS:-8}" --target browser_listing_bench
  bench=$(find "$dir" -name browser_listing_bench -type f -executable | head -n 1)
fi
mkdir -p "$dir"
cpus=${ORLEMO_BENCH_CPUS:-$(taskset -cp $$ | sed 's/.*: //')}
busy=${ORLEMO_BENCH_BUSY:-0}
echo "CPUs used: $cpus; busy loops beside: $busy; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
busy_pids=()
stop_busy() { [ ${#busy_pids[@]} -eq 0 ] || kill "${busy_pids[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
for _ in $(seq 1 "$busy"); do
  taskset -c "$cpus" sh -c 'while :; do :; done' &
  busy_pids+=($!)
done
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$PWD/$dir/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
results=$dir/listing-results.txt
taskset -c "$cpus" "$bench" "$rounds" "$files" "$folders" | tee "$results"
stop_busy
busy_pids=()

# The status and access calls per row, under strace: ours between the marks the bench sets
# around one listing (every thread of the process), find's for its whole run.
if command -v strace >/dev/null; then
  calls=stat,lstat,fstat,newfstatat,statx,access,faccessat,faccessat2
  tmp=$(mktemp -d)
  strace -f -qq -e trace="$calls" -o "$tmp/ours" "$bench" --once "$files" "$folders" >/dev/null
  ours=$(awk '/orlemo-listing-bench-start/ { on = 1; next } /orlemo-listing-bench-end/ { on = 0 }
              on && !/resumed>/ { n++ } END { print n + 0 }' "$tmp/ours")
  mkdir -p "$tmp/corpus"
  (cd "$tmp/corpus" && seq -f 'file_%06g' 0 $((files - 1)) | xargs touch &&
     seq -f 'folder_%05g' 0 $((folders - 1)) | xargs mkdir)
  strace -f -qq -e trace="$calls" -o "$tmp/find" find "$tmp/corpus" -maxdepth 1 \
    -printf '%f %s %TD %y\n' >/dev/null
  peer=$(grep -vc 'resumed>' "$tmp/find")
  rm -rf "$tmp"
  awk -v o="$ours" -v f="$peer" -v r=$((files + folders)) 'BEGIN {
    printf "status and access calls per row (strace): ours %.3f, find %.3f  goal <= 1  %s\n",
      o / r, f / r, (o / r <= 1.01 ? "MET" : "MISSED") }' | tee -a "$results"
fi
load=$(cut -d' ' -f1-3 /proc/loadavg)
note=""
awk -v l="${load%% *}" 'BEGIN { exit !(l > 2) }' && note=" (measured at a load above 2)"
echo "CPUs used: $cpus of $(nproc) cores; busy loops beside: $busy; load average after: $load$note" |
  tee -a "$results"
