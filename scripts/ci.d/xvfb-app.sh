#!/usr/bin/env bash
# CI step: the program on a real X server (Xvfb, no window manager). It must show its window
# "Orlemo" and end, with status 0, when the window gets Escape.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ORLEMO_BUILD_DIR:-build/test}
cmake --build "$dir" --target orlemo >/dev/null

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/docs"
echo Orlemo > "$folder/notes.txt"

cat > "$folder/drive.sh" <<'INNER'
set -euo pipefail
"$1" & pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orlemo$' | head -n 1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "Escape did not end the program" >&2; exit 1; fi
wait "$pid"
echo "window shown and ended by Escape"
INNER
XDG_RUNTIME_DIR=$folder ORLEMO_DRIVES="C=$folder" \
  xvfb-run -a -s '-screen 0 1024x768x24' bash "$folder/drive.sh" "$PWD/$dir/app/orlemo"
