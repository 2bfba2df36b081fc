#!/usr/bin/env bash
# CI step: the program on a real X server (Xvfb, no window manager). It must show its window
# "Orlemo"; Alt+Space, Up (the last item) and Return must open the About box from the system
# menu, Return must close it, and Escape must then end the program with status 0.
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
fail() { echo "$*" >&2; kill "$pid" 2>/dev/null || true; exit 1; }
visible() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

win=$(visible '^Orlemo$' 20) || fail "the main window did not appear"
xdotool windowfocus --sync "$win"
xdotool key alt+space
sleep 0.5
xdotool key Up Return
about=$(visible '^关于 Orlemo$' 10) || fail "the system menu's last item did not open the About box"
xdotool windowfocus --sync "$about"
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^关于 Orlemo$' >/dev/null || break; sleep 0.1; done
xdotool search --onlyvisible --name '^关于 Orlemo$' >/dev/null && fail "Return did not close the About box"

xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the program"
wait "$pid"
echo "window shown, About box opened from the system menu and closed, program ended by Escape"
INNER
XDG_RUNTIME_DIR=$folder ORLEMO_DRIVES="C=$folder" \
  xvfb-run -a -s '-screen 0 1024x768x24' bash "$folder/drive.sh" "$PWD/$dir/app/orlemo"
