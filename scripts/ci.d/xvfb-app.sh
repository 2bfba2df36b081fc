#!/usr/bin/env bash
# CI step: the program on a real X server (Xvfb, no window manager), driven by real key events
# through xdotool. Drive C: holds only the folder "docs", which holds only "report.txt". Steps 1
# to 4 drive tests/app's orlemo-held: the program with its first job held after its first piece
# until 取消 has been clicked, which also tells each listing's end. The step waits for those
# events and for the windows' states, never for a job to be slow or a window to be quick.
#  1. The window "Orlemo" appears; Alt+Space, Up (the last item) and Return open the About box
#     from the system menu, and Return closes it.
#  2. Enter on the first row, the folder "docs", lists it and leaves the window open; Down and
#     Enter open "report.txt": a stand-in for xdg-open, first on PATH, records the path.
#  3. The Menu key and Return choose "压缩" from the context menu; Return takes the save
#     dialog's offered name. While the caption shows the job, Tab to "取消" and Space stop it:
#     the caption is "Orlemo" again, and docs holds report.txt alone, with no archive, no
#     temporary file and no message box.
#  4. Escape ends the program with status 0, without a question.
#  5. Under a window manager (openbox, which adds a title bar once the window shows) at scale
#     factor 2: on a 1920 by 1080 screen the framed window is on the screen and centred; on a
#     1024 by 768 screen, which it does not fit, its title bar and left edge are on the screen.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ORLEMO_BUILD_DIR:-build/test}
scripts/build-targets.sh "$dir" orlemo orlemo-held

folder=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$folder"' EXIT

# on_xvfb WxH COMMAND...: runs COMMAND with DISPLAY on an Xvfb of its own, whose number the
# server picks itself (-displayfd), so that runs beside each other never meet: xvfb-run -a picks
# a free number that another run may take in the same moment.
on_xvfb() {
  local screen=$1 status=0
  shift
  rm -f "$folder/display"
  # -noreset: a server that resets when its last client goes refuses a client that connects
  # meanwhile (the program after a look at the windows, say).
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$folder/display" \
    2>"$folder/xvfb.log" &
  xvfb=$!
  for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$folder/display" ]; then
    echo "xvfb-app: Xvfb did not start: $(tail -n 3 "$folder/xvfb.log")" >&2
    return 1
  fi
  DISPLAY=:$(head -n 1 "$folder/display") "$@" || status=$?
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  return "$status"
}
mkdir -p "$folder/c/docs" "$folder/bin" "$folder/runtime"
chmod 700 "$folder/runtime"
# Many pieces: the job let go after 取消 has pieces left at which to stop.
head -c $((8 << 20)) /dev/urandom >"$folder/c/docs/report.txt"
cat >"$folder/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$folder/opened.tmp" && mv "$folder/opened.tmp" "$folder/opened.txt"
EOF
chmod +x "$folder/bin/xdg-open"

cat >"$folder/drive.sh" <<'INNER'
set -euo pipefail
program=$1 folder=$2
events=$folder/events
: >"$events"
ORLEMO_HELD_EVENTS=$events "$program" >"$folder/orlemo.log" 2>&1 & pid=$!
fail() {
  echo "xvfb-app: $*" >&2
  tail -n 5 "$folder/orlemo.log" >&2 || true
  echo "events: $(tr '\n' ' ' <"$events")" >&2
  for w in $(windows); do echo "window: $(xdotool getwindowname "$w" 2>/dev/null)" >&2; done
  ls -la "$folder/c/docs" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}
# Each wait looks again every tenth of a second until what it waits for is there; its limit only
# bounds a failure. A window that closes while xdotool walks the windows fails that walk
# (BadWindow): the next walk looks again.
limit=60
# Waits until the command "$@" succeeds.
until_true() {
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
# The program's shown windows, sorted, from a walk that no closing window broke.
windows() {
  local list
  for _ in $(seq 100); do
    list=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null) && { sort <<<"$list"; return 0; }
    sleep 0.1
  done
  return 1
}
# The first shown window whose name matches $1.
named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .; }
unnamed() { ! named "$1" >/dev/null; }
visible() { until_true named "$1"; }
gone() { until_true unnamed "$1"; }
# The program has told the event $1.
told() { grep -qxF "$1" "$events"; }
await() { until_true told "$1"; }
# The first window of the program shown that is not in the list $1.
fresh() { comm -13 <(echo "$1") <(windows) | head -n 1 | grep .; }
new_window() { until_true fresh "$1"; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# 1. The About box from the system menu.
win=$(visible '^Orlemo$') || fail "the main window did not appear"
xdotool windowfocus --sync "$win"
before=$(windows)
xdotool key alt+space
new_window "$before" >/dev/null || fail "Alt+Space showed no system menu"
xdotool key Up Return
about=$(visible '^关于 Orlemo$') || fail "the system menu's last item did not open the About box"
xdotool windowfocus --sync "$about"
xdotool key Return
gone '^关于 Orlemo$' || fail "Return did not close the About box"

# 2. Enter on the folder row lists it; Enter on the file row opens the file.
await "listed 1" || fail "the first listing never ended"
xdotool windowfocus --sync "$win"
xdotool key Return
await "listed 2" || fail "Enter on the folder row listed nothing"
kill -0 "$pid" 2>/dev/null || fail "Enter on the folder row ended the program"
xdotool key Down Return
until_true test -f "$folder/opened.txt" || fail "Enter on docs then on report.txt opened nothing"
opened=$(cat "$folder/opened.txt")
[ "$opened" = "$folder/c/docs/report.txt" ] || fail "xdg-open got '$opened'"

# 3. Compress from the context menu, then 取消.
before=$(windows)
xdotool key Menu
new_window "$before" >/dev/null || fail "the Menu key showed no context menu"
xdotool key Down Return
save=$(visible '^请输入将生成的压缩文件名$') || fail "压缩 showed no save dialog"
xdotool windowfocus --sync "$save"
xdotool key Return
await held || fail "the compress job wrote nothing"
visible '压缩 report\.txt - Orlemo$' >/dev/null || fail "the caption never showed the job"
gone '^请输入将生成的压缩文件名$' || fail "the save dialog stayed open"
xdotool windowfocus --sync "$win"
# From the list: 关于, 打开, 删除, then 取消.
xdotool key Tab Tab Tab Tab space
await released || fail "Tab and Space did not click 取消"
visible '^Orlemo$' >/dev/null || fail "the caption did not return to Orlemo"
# Windows that closed may still be going away.
same_windows() { [ "$(windows)" = "$before" ]; }
until_true same_windows ||
  fail "a window was left open after 取消: $(comm -13 <(echo "$before") <(windows) | tr '\n' ' ')"
left=$(ls -A "$folder/c/docs")
[ "$left" = report.txt ] || fail "docs holds after 取消: $left"

# 4. Escape ends the program.
xdotool windowfocus --sync "$win"
xdotool key Escape
until_true ended || fail "Escape did not end the program"
wait "$pid"
echo "xvfb-app: About box from the system menu; Enter entered docs and opened report.txt;" \
  "取消 stopped the compress and left docs as it was; Escape ended the program"
INNER
PATH="$folder/bin:$PATH" XDG_RUNTIME_DIR="$folder/runtime" ORLEMO_DRIVES="C=$folder/c" \
  QT_QPA_PLATFORM=xcb on_xvfb 1024x768 \
  bash "$folder/drive.sh" "$PWD/$dir/tests/app/orlemo-held" "$folder"

# 5. The framed window's place under a window manager.
cat >"$folder/place.sh" <<'INNER'
set -euo pipefail
program=$1 width=$2 height=$3 folder=$4
ready=$folder/wm-ready.$width
rm -f "$ready"
# The window manager runs before the program starts, as on a desktop: openbox runs its start-up
# command once it manages the screen.
openbox --sm-disable --startup "touch $ready" >/dev/null 2>&1 & wm=$!
pid=
trap 'kill $pid "$wm" 2>/dev/null || true' EXIT
fail() { echo "xvfb-app: ${width}x${height}: $*" >&2; exit 1; }
# As in drive.sh: each wait looks again until what it waits for is there, within a limit that
# only bounds a failure; a walk of the windows that a closing window broke is walked again.
until_true() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}
until_true test -e "$ready" || fail "openbox did not start"
"$program" >/dev/null 2>&1 & pid=$!
named() { xdotool search --onlyvisible --name '^Orlemo$' 2>/dev/null | head -n 1 | grep .; }
win=$(until_true named) || fail "no window under the window manager"
# The frame's extents come with the frame; the window then moves to its place. It must come to
# that place: on the screen and, when it fits, centred.
framed() {
  extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  [ -n "$extents" ]
}
until_true framed || fail "the window manager framed nothing"
placed() {
  local info x y w h dx dy
  IFS=, read -r left right top bottom <<<"$extents"
  info=$(xwininfo -id "$win" 2>/dev/null) || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
  problem="the title bar or left edge is off the screen"
  [ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] || return 1
  [ "$fw" -le "$width" ] && [ "$fh" -le "$height" ] || return 0
  problem="the window reaches past the screen"
  [ $((fx + fw)) -le "$width" ] && [ $((fy + fh)) -le "$height" ] || return 1
  dx=$((2 * fx + fw - width)) dy=$((2 * fy + fh - height))
  problem="the frame is not centred (twice the offset: $dx, $dy)"
  [ "${dx#-}" -le 6 ] && [ "${dy#-}" -le 6 ]
}
problem="xwininfo found no window"
if ! until_true placed; then
  fail "frame ${fw:-?}x${fh:-?} at ${fx:-?},${fy:-?}: $problem"
fi
echo "xvfb-app: ${width}x${height}: frame ${fw}x${fh} at ${fx},${fy} (title bar ${top} px)"
INNER
for screen in 1920x1080 1024x768; do
  XDG_RUNTIME_DIR="$folder/runtime" ORLEMO_DRIVES="C=$folder/c" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
    on_xvfb "$screen" bash "$folder/place.sh" "$PWD/$dir/app/orlemo" "${screen%x*}" "${screen#*x}" \
    "$folder"
done
