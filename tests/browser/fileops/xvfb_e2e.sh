#!/usr/bin/env bash
# The program on a real X server (Xvfb, no window manager), driven by real mouse events: drive
# C: is a fresh folder holding only the folder "docs", which holds "report.txt". The program is
# tests/app's orlemo-held, which tells each listing's end; the test waits for those events and
# for the screen's and windows' states, never for a fixed time.
#  1. A right-click below the only row shows no menu: F5 after it lists the folder again, which
#     it would not do with a menu open.
#  2. A double-click on the row "docs" lists C:\docs: the second row appears on screen.
#  3. A right-click on that row ("report.txt") shows the context menu with its top left corner
#     at the pointer; a click on its third item, "打开", opens the file: a stand-in for
#     xdg-open, first on PATH, records the host path it was given.
# Usage: xvfb_e2e.sh ORLEMO_HELD [ARTIFACT_DIR]  (screenshots of each step are kept there)
# Exits 77 (skipped) when Xvfb, xdotool, ImageMagick or the program is missing, unless
# ORLEMO_XVFB_REQUIRED=1, which makes that a failure.
set -euo pipefail

program=$1
artifacts=${2:-}

xvfb_test=xvfb_e2e
# shellcheck source=../../support/xvfb.sh
source "$(dirname "$0")/../../support/xvfb.sh"
need Xvfb xdotool import convert md5sum
# A build of the tests alone (the sanitizer steps) has no program to drive.
[ -x "$program" ] || skip "$program has not been built"

# The window's place on the screen; the whole screen until the window is found.
wx=0 wy=0 ww=1024 wh=768
# Keeps a screenshot of the window as ARTIFACT_DIR/NAME.png.
shot() {
  [ -n "$artifacts" ] || return 0
  import -window root -crop "${ww}x${wh}+${wx}+${wy}" "$artifacts/$1.png"
}
# The checksum of a rectangle of the screen: W H X Y.
region_sum() {
  import -window root -crop "$1x$2+$3+$4" -depth 8 rgb:- | md5sum | cut -d' ' -f1
}
# Each wait looks again every tenth of a second until what it waits for is there; its limit only
# bounds a failure. A window that closes while xdotool walks the windows fails that walk
# (BadWindow): the next walk looks again.
until_true() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# The program's shown windows, sorted, from a walk that no closing window broke.
windows() {
  local list
  for _ in $(seq 100); do
    list=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null) && { sort <<<"$list"; return 0; }
    sleep 0.1
  done
  return 1
}
# The first window of the program shown that is not in the list $1.
fresh() { comm -13 <(echo "$1") <(windows) | head -n 1 | grep .; }
# The program has told the event $1 (see tests/app/HeldProgram.cpp).
told() { grep -qxF "$1" "$work/events"; }
await() { until_true told "$1" || fail "the program never told '$1'"; }

xvfb_on_failure() { shot failure; }

mkdir -p "$work/c/docs" "$work/bin" "$work/runtime"
chmod 700 "$work/runtime"
echo report > "$work/c/docs/report.txt"
cat > "$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$work/opened.tmp" && mv "$work/opened.tmp" "$work/opened.txt"
EOF
chmod +x "$work/bin/xdg-open"
[ -n "$artifacts" ] && mkdir -p "$artifacts"

start_xvfb

: >"$work/events"
PATH="$work/bin:$PATH" XDG_RUNTIME_DIR="$work/runtime" ORLEMO_DRIVES="C=$work/c" \
  ORLEMO_HELD_EVENTS="$work/events" QT_QPA_PLATFORM=xcb "$program" >"$work/orlemo.log" 2>&1 &
app_pid=$!

named() { xdotool search --onlyvisible --name '^Orlemo$' 2>/dev/null | head -n 1 | grep .; }
win=$(until_true named) || fail "the window Orlemo did not appear: $(tail -n 5 "$work/orlemo.log")"
eval "$(xdotool getwindowgeometry --shell "$win")"
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT

# The highlighted first row (each listing selects it) tells where the rows are: scan one
# column of pixels in the list's name column, right of the names, for the selection colour.
await "listed 1"
highlighted() {
  local column_x=$((wx + ww * 3 / 10))
  band=$(import -window root -crop "1x${wh}+${column_x}+${wy}" -depth 8 rgb:- |
    od -An -tu1 -v -w3 | awk '
      { y = NR - 1; blue = ($3 > 150 && $1 < 120) }
      blue && top == "" { top = y }
      !blue && top != "" && bottom == "" { bottom = y }
      END { if (top != "" && bottom != "" && bottom - top >= 8) print top, bottom }')
  [ -n "$band" ]
}
band=
until_true highlighted || fail "no highlighted row in the list"
read -r row_top row_bottom <<<"$band"
row_h=$((row_bottom - row_top))
name_x=$((wx + ww / 8))
row0_y=$((wy + row_top + row_h / 2))
row1_y=$((row0_y + row_h))
shot 0-started
echo "window ${ww}x${wh} at ${wx},${wy}; rows ${row_h}px high, first at y=${row0_y}"

# 1. Below the only row: no menu. The right-click is handled before the F5 that follows it; with
# a menu open F5 would go to the menu and list nothing.
before_windows=$(windows)
xdotool mousemove --sync "$name_x" "$row1_y" click 3
xdotool windowfocus --sync "$win" key F5
await "listed 2"
[ "$(windows)" = "$before_windows" ] || fail "a right-click below the rows showed a window"

# 2. The double-click on "docs" lists it: the row below it fills.
empty_row=$(region_sum $((ww / 3)) $((row_h - 4)) $((wx + 4)) $((row1_y - row_h / 2 + 2)))
xdotool mousemove --sync "$name_x" "$row0_y" click --repeat 2 --delay 60 1
await "listed 3"
filled() {
  [ "$(region_sum $((ww / 3)) $((row_h - 4)) $((wx + 4)) $((row1_y - row_h / 2 + 2)))" != "$empty_row" ]
}
until_true filled || fail "the double-click on docs listed nothing new"
shot 1-entered-docs

# 3. The context menu on "report.txt", at the pointer.
before_windows=$(windows)
xdotool mousemove --sync "$name_x" "$row1_y" click 3
menu=$(until_true fresh "$before_windows") || fail "a right-click on report.txt showed no menu"
# The menu may be mapped before it has its final place and size: it must come to the pointer.
at_pointer() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$menu" 2>/dev/null) || return 1
  eval "$geometry"
  mx=$X my=$Y mh=$HEIGHT
  [ "$mx" = "$name_x" ] && [ "$my" = "$row1_y" ]
}
mx=? my=?
until_true at_pointer || fail "the menu's corner is at $mx,$my, the pointer at $name_x,$row1_y"
shot 2-context-menu

# Its four items share its height; the third is "打开".
xdotool mousemove --sync $((mx + 30)) $((my + mh * 5 / 8)) click 1
until_true test -f "$work/opened.txt" || fail "打开 started no program"
opened=$(cat "$work/opened.txt")
expected="$work/c/docs/report.txt"
[ "$opened" = "$expected" ] || fail "xdg-open got '$opened', expected '$expected'"
shot 3-opened
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(tail -n 5 "$work/orlemo.log")"
echo "xvfb_e2e: double-click entered docs; the menu at the pointer opened $opened"
