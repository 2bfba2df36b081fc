#!/usr/bin/env bash
# The archive benchmarks: Orlemo's writer and reader, driven by zgtool exactly as the compress
# and decompress commands drive them (1,024-byte pieces, the output through CFile), side by side
# with their peers in the same run, on a deterministic corpus of mixed text and binary.
#
#   bench/run-archive-bench.sh            the whole run (about 15 minutes; 3 timed runs each)
#   ORLEMO_BENCH_RUNS=1 bench/run-archive-bench.sh    one timed run per command (about 7 min)
#
# What it does:
#   1. installs the bench packages (scripts/setup.sh bench: pigz, gzip, hyperfine, GNU time),
#      builds zgtool in build/bench (Release, no GUI, no tests);
#   2. writes the corpus, 256 MiB and a 64 MiB prefix of it, with bench/gen-corpus.py (fixed
#      seed; kept in build/bench/corpus and rewritten only when missing);
#   3. compress: hyperfine times `zgtool c` against `pigz -9 -p 1 -K` (one thread of zlib
#      writing a one-entry zip) and `gzip -9`; goal: zgtool at most 1.05 x pigz in time and its
#      archive within 0.1 % of pigz's size;
#   4. extract: hyperfine times `zgtool x` against `unzip -p archive > out` on zgtool's archive,
#      and checks both outputs against the corpus; goal: at most 1.25 x unzip;
#   5. peak memory: /usr/bin/time -v on `zgtool c` and `zgtool x` for 64 MiB and 256 MiB;
#      goal: the same within 1 MiB for both sizes (memory does not grow with the input).
# Results: build/bench/results.txt (the summary, also printed) and hyperfine's JSON and
# Markdown tables beside it. Wall time is the goal's measure; the summary adds the CPU time
# (user + sys) of each command, which a busy machine disturbs less. The exit status is 0 whether or not a goal is met; the summary says
# MET or MISSED per goal. Environment: ORLEMO_BENCH_DIR (build folder, default build/bench),
# ORLEMO_BENCH_RUNS (timed runs per command, default 3), ORLEMO_BENCH_SIZE (corpus, default
# 256M; the memory check always uses 64M and this size).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh bench
dir=${ORLEMO_BENCH_DIR:-build/bench}
runs=${ORLEMO_BENCH_RUNS:-3}
size=${ORLEMO_BENCH_SIZE:-256M}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_BENCH=ON -DORLEMO_TESTS=OFF \
  -DORLEMO_GUI=OFF >/dev/null
cmake --build "$dir" --target zgtool
dir=$(cd "$dir" && pwd)
zgtool=$(find "$dir" -name zgtool -type f -perm -u+x | head -n 1)

mkdir -p "$dir/corpus" "$dir/out"
corpus() { # corpus SIZE -> path, written when missing
  local file="$dir/corpus/corpus-$1.bin"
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

echo "== compress ($size)"
hyperfine --style basic --warmup 1 --runs "$runs" \
  --export-json "$dir/compress.json" --export-markdown "$dir/compress.md" \
  -n "zgtool c" "'$zgtool' c '$big' '$out/zgtool.zg'" \
  -n "pigz -9 -p 1 -K" "pigz -9 -p 1 -K -c '$big' > '$out/pigz.zip'" \
  -n "gzip -9" "gzip -9 -c '$big' > '$out/gzip.gz'"

echo "== extract ($size)"
hyperfine --style basic --warmup 1 --runs "$runs" \
  --export-json "$dir/extract.json" --export-markdown "$dir/extract.md" \
  -n "zgtool x" "'$zgtool' x '$out/zgtool.zg' '$out/zgtool.out'" \
  -n "unzip -p" "unzip -p '$out/zgtool.zg' > '$out/unzip.out'"
cmp "$big" "$out/zgtool.out"
cmp "$big" "$out/unzip.out"

echo "== peak memory"
: >"$dir/memory.txt"
peak() { # peak LABEL COMMAND... -> appends "LABEL KiB" to memory.txt
  local label=$1
  shift
  /usr/bin/time -v -o "$dir/time.txt" "$@" >/dev/null
  echo "$label $(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/time.txt")" \
    >>"$dir/memory.txt"
}
for input in "$small" "$big"; do
  tag=$(basename "$input" .bin)
  peak "zgtool-c-$tag" "$zgtool" c "$input" "$out/mem.zg"
  peak "zgtool-x-$tag" "$zgtool" x "$out/mem.zg" "$out/mem.out"
  peak "pigz-$tag" sh -c "pigz -9 -p 1 -K -c '$input' > '$out/mem-pigz.zip'"
  peak "unzip-p-$tag" sh -c "unzip -p '$out/mem.zg' > '$out/mem-unzip.out'"
done

python3 - "$dir" "$big" "$small" <<'EOF' | tee "$dir/results.txt"
import json, os, sys
dir, big, small = sys.argv[1:4]
def means(name):
    with open(os.path.join(dir, name)) as f:
        return {r["command"]: r for r in json.load(f)["results"]}
def goal(ok):
    return "MET" if ok else "MISSED"
c, x = means("compress.json"), means("extract.json")
size = lambda p: os.path.getsize(os.path.join(dir, "out", p))
src = os.path.getsize(big)
zg, pz, gz = size("zgtool.zg"), size("pigz.zip"), size("gzip.gz")
tz, tp, tg = (c[k]["mean"] for k in ("zgtool c", "pigz -9 -p 1 -K", "gzip -9"))
print("corpus %s: %d bytes" % (os.path.basename(big), src))
print("compress  zgtool c %.2f s  pigz %.2f s  gzip -9 %.2f s  (mean of %d; sd %.2f/%.2f/%.2f)"
      % (tz, tp, tg, len(c["zgtool c"]["times"]), c["zgtool c"]["stddev"],
         c["pigz -9 -p 1 -K"]["stddev"], c["gzip -9"]["stddev"]))
cpu = lambda r: r["user"] + r["system"]
cz, cp, cg = (cpu(c[k]) for k in ("zgtool c", "pigz -9 -p 1 -K", "gzip -9"))
print("  time  zgtool/pigz %.3f x (goal <= 1.05: %s)   zgtool/gzip %.3f x"
      % (tz / tp, goal(tz / tp <= 1.05), tz / tg))
print("  cpu   zgtool %.2f s  pigz %.2f s  gzip %.2f s (user + sys); zgtool/pigz %.3f x (%s),"
      " zgtool/gzip %.3f x" % (cz, cp, cg, cz / cp, goal(cz / cp <= 1.05), cz / cg))
print("  size  zgtool %d  pigz %d  gzip %d bytes; zgtool/pigz %+.4f %% (goal within 0.1 %%: %s);"
      " zgtool/gzip %+.4f %%; ratio %.2f %% of the input"
      % (zg, pz, gz, 100.0 * (zg - pz) / pz, goal(abs(zg - pz) <= pz / 1000),
         100.0 * (zg - gz) / gz, 100.0 * zg / src))
tx, tu = x["zgtool x"]["mean"], x["unzip -p"]["mean"]
print("extract   zgtool x %.2f s  unzip -p %.2f s   (stddev %.2f / %.2f)"
      % (tx, tu, x["zgtool x"]["stddev"], x["unzip -p"]["stddev"]))
print("  time  zgtool/unzip %.3f x (goal <= 1.25: %s)" % (tx / tu, goal(tx / tu <= 1.25)))
cx, cu = cpu(x["zgtool x"]), cpu(x["unzip -p"])
print("  cpu   zgtool %.2f s  unzip %.2f s (user + sys); zgtool/unzip %.3f x (%s)"
      % (cx, cu, cx / cu, goal(cx / cu <= 1.25)))
mem = {}
with open(os.path.join(dir, "memory.txt")) as f:
    for line in f:
        label, kib = line.split()
        mem[label] = int(kib)
tb, ts = os.path.basename(big)[:-4], os.path.basename(small)[:-4]
for tool in ("zgtool-c", "zgtool-x", "pigz", "unzip-p"):
    a, b = mem["%s-%s" % (tool, ts)], mem["%s-%s" % (tool, tb)]
    line = "memory    %-9s peak RSS %6d KiB (64M)  %6d KiB (%s)  difference %+d KiB" % (
        tool, a, b, tb[len("corpus-"):], b - a)
    if tool.startswith("zgtool"):
        line += " (goal within 1024 KiB: %s)" % goal(abs(b - a) <= 1024)
    print(line)
EOF
