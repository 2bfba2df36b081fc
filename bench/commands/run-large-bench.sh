#!/usr/bin/env bash
# A round trip of one large file (default 6 GiB of bench/gen-corpus.py's mix; ORLEMO_LARGE_KIND
# text repeats bench/corpora.py's text tree to the size, random is seeded random bytes) through the
# compress and decompress commands (orlemo-command-bench, the real dialog offscreen) beside
# `7z a -tzip` / `7z x` and `zip` / `unzip -p` of the same file, every side pinned to the same
# CPUs. Prints, for each tool, the archive's size, the seconds to compress and to extract and
# whether the bytes came back, with the core count, the CPUs used and the load average before
# and after; a load above 2 is said.
#
#   bench/commands/run-large-bench.sh                   6 GiB on the CPUs this shell may use
#   ORLEMO_LARGE_SIZE=5G ORLEMO_BENCH_CPUS=0-7 bench/commands/run-large-bench.sh
#
# Environment: ORLEMO_LARGE_SIZE (default 6G), ORLEMO_LARGE_KIND (mixed, text or random; default
# mixed), ORLEMO_BENCH_CPUS (a taskset list, default every
# CPU allowed), ORLEMO_LARGE_DIR (the corpus and outputs, default build/bench-large; needs about
# four times the size free), ORLEMO_COMMAND_BENCH (a ready tool instead of building it).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

scripts/setup.sh bench
size=${ORLEMO_LARGE_SIZE:-6G}
kind=${ORLEMO_LARGE_KIND:-mixed}
cpus=${ORLEMO_BENCH_CPUS:-$(taskset -cp $$ | sed 's/.*: //')}
dir=${ORLEMO_LARGE_DIR:-build/bench-large}
mkdir -p "$dir/xdg" "$dir/out"
chmod 700 "$dir/xdg"
dir=$(cd "$dir" && pwd)

bench=${ORLEMO_COMMAND_BENCH:-}
if [ -z "$bench" ]; then
  cmake -S . -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON \
    -DORLEMO_TESTS=OFF >/dev/null
  cmake --build "$dir/build" --target orlemo-command-bench >/dev/null
  bench=$(find "$dir/build" -name orlemo-command-bench -type f -perm -u+x | head -n 1)
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$dir/xdg

case $kind in
  mixed)
    src=$dir/mix-$size.bin
    [ -s "$src" ] || python3 "$root/bench/gen-corpus.py" "$size" "$src" ;;
  text | random)
    src=$dir/$kind-$size.bin
    [ -s "$src" ] || python3 - "$root/bench" "$dir" "$kind" "$size" "$src" <<'PY'
import os, random, sys
sys.path.insert(0, sys.argv[1])
import corpora
folder, kind, size, out = sys.argv[2:]
units = {"K": 10, "M": 20, "G": 30}
n = int(size[:-1]) << units[size[-1]] if size[-1] in units else int(size)
rng = random.Random(0x0A1E3A3)
with open(out + ".tmp", "wb") as f:
    if kind == "text":
        tree = open(corpora.text_tree(folder), "rb").read()
        while n > 0:
            f.write(tree[:n])
            n -= min(n, len(tree))
    else:
        while n > 0:
            f.write(rng.randbytes(min(n, 1 << 20)))
            n -= min(n, 1 << 20)
os.replace(out + ".tmp", out)
PY
    ;;
  *) echo "ORLEMO_LARGE_KIND: mixed, text or random" >&2; exit 2 ;;
esac
out=$dir/out

load() { cut -d' ' -f1-3 /proc/loadavg; }
seconds() { # COMMAND...: runs it pinned, prints its wall seconds
  local t0 t1
  t0=$(date +%s.%N)
  taskset -c "$cpus" "$@" >/dev/null
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' 
}
check() { # FILE: "same" when FILE holds the source's bytes
  if cmp -s "$src" "$1"; then echo same; else echo DIFFERENT; fi
}

echo "cores $(nproc --all), CPUs used $cpus, $kind source $(stat -c %s "$src") bytes"
before=$(load)
echo "load before: $before"
printf '%-10s %16s %12s %12s  %s\n' tool archive_bytes compress_s extract_s bytes
rm -rf "${out:?}"/*

c=$(seconds "$bench" compress "$src" "$out/a.zg")
x=$(seconds "$bench" extract "$out/a.zg" "$out/a.out")
printf '%-10s %16s %12.1f %12.1f  %s\n' orlemo "$(stat -c %s "$out/a.zg")" "$c" "$x" "$(check "$out/a.out")"
rm -f "$out/a.zg" "$out/a.out"

c=$(seconds 7z a -tzip "$out/b.zip" "$src")
x=$(seconds sh -c '7z x -so "$1" > "$2"' sh "$out/b.zip" "$out/b.out")
printf '%-10s %16s %12.1f %12.1f  %s\n' "7z -tzip" "$(stat -c %s "$out/b.zip")" "$c" "$x" "$(check "$out/b.out")"
rm -f "$out/b.zip" "$out/b.out"

c=$(seconds zip -q -j "$out/c.zip" "$src")
x=$(seconds sh -c 'unzip -p "$1" > "$2"' sh "$out/c.zip" "$out/c.out")
printf '%-10s %16s %12.1f %12.1f  %s\n' zip "$(stat -c %s "$out/c.zip")" "$c" "$x" "$(check "$out/c.out")"
rm -f "$out/c.zip" "$out/c.out"

after=$(load)
echo "load after: $after"
awk -v b="${before%% *}" -v a="${after%% *}" 'BEGIN { if (b > 2 || a > 2) print "taken at a load above 2" }'
