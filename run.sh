#!/usr/bin/env bash
# Builds Orlemo and starts it. Usage: ./run.sh [PATH]
# PATH, a file or folder, is where the window opens, as with "orlemo PATH"; a relative one is
# taken from the folder the script was started in.
set -euo pipefail
caller=$PWD
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
scripts/setup.sh run
dir=${ORLEMO_BUILD_DIR:-build/release}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLEMO_TESTS=OFF
cmake --build "$dir"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Start Orlemo under a virtual one with:" >&2
  echo "  xvfb-run -a ./run.sh" >&2
  exit 1
fi
[[ $dir == /* ]] || dir=$root/$dir
cd "$caller"
exec "$dir/app/orlemo" "$@"
