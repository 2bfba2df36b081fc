#!/usr/bin/env bash
# CI step: the program on a real X server (Xvfb, no window manager), driven by real key events
# through xdotool. Drive C: holds only the folder "docs", which holds only "report.txt" (large
# enough that compressing it on one core takes a few seconds).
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
cmake --build "$dir" --target orlemo >/dev/null

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/c/docs" "$folder/bin" "$folder/runtime"
chmod 700 "$folder/runtime"
head -c $((256 << 20)) /dev/urandom >"$folder/c/docs/report.txt"
cat >"$folder/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$@" > "$folder/opened.tmp" && mv "$folder/opened.tmp" "$folder/opened.txt"
EOF
chmod +x "$folder/bin/xdg-open"

cat >"$folder/drive.sh" <<'INNER'
set -euo pipefail
program=$1 folder=$2
"$program" >"$folder/orlemo.log" 2>&1 & pid=$!
fail() {
  echo "xvfb-app: $*" >&2
  tail -n 5 "$folder/orlemo.log" >&2 || true
  for w in $(windows); do echo "window: $(xdotool getwindowname "$w")" >&2; done
  ls -la "$folder/c/docs" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}
visible() { timeout "$2" xdotool search --sync --onlyvisible --name "$1" | head -n 1; }
gone() {
  for _ in $(seq 50); do xdotool search --onlyvisible --name "$1" >/dev/null || return 0; sleep 0.1; done
  return 1
}
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort; }
# The first window of the program shown after the list of windows $1.
new_window() {
  local found=
  for _ in $(seq 100); do
    found=$(comm -13 <(echo "$1") <(windows) | head -n 1)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# 1. The About box from the system menu.
win=$(visible '^Orlemo$' 20) || fail "the main window did not appear"
xdotool windowfocus --sync "$win"
xdotool key alt+space
sleep 0.5
xdotool key Up Return
about=$(visible '^关于 Orlemo$' 10) || fail "the system menu's last item did not open the About box"
xdotool windowfocus --sync "$about"
xdotool key Return
gone '^关于 Orlemo$' || fail "Return did not close the About box"

# 2. Enter on the folder row lists it; Enter on the file row opens the file.
xdotool windowfocus --sync "$win"
sleep 0.5
xdotool key Return
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Enter on the folder row ended the program"
xdotool key Down Return
for _ in $(seq 50); do [ -f "$folder/opened.txt" ] && break; sleep 0.1; done
[ -f "$folder/opened.txt" ] || fail "Enter on docs then on report.txt opened nothing"
opened=$(cat "$folder/opened.txt")
[ "$opened" = "$folder/c/docs/report.txt" ] || fail "xdg-open got '$opened'"

# 3. Compress from the context menu, then 取消.
before=$(windows)
xdotool key Menu
menu=$(new_window "$before")
[ -n "$menu" ] || fail "the Menu key showed no context menu"
xdotool key Down Return
save=$(visible '^请输入将生成的压缩文件名$' 10) || fail "压缩 showed no save dialog"
xdotool windowfocus --sync "$save"
sleep 0.5
xdotool key Return
job=$(visible '压缩 report\.txt - Orlemo$' 20) || fail "the caption never showed the job"
xdotool windowfocus --sync "$win"
# From the list: 关于, 打开, 删除, then 取消.
xdotool key Tab Tab Tab Tab space
visible '^Orlemo$' 20 >/dev/null || fail "the caption did not return to Orlemo"
[ "$(windows)" = "$before" ] || fail "a window was left open after 取消"
left=$(ls -A "$folder/c/docs")
[ "$left" = report.txt ] || fail "docs holds after 取消: $left"

# 4. Escape ends the program.
xdotool windowfocus --sync "$win"
xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the program"
wait "$pid"
echo "xvfb-app: About box from the system menu; Enter entered docs and opened report.txt;" \
  "取消 stopped the compress and left docs as it was; Escape ended the program"
INNER
PATH="$folder/bin:$PATH" XDG_RUNTIME_DIR="$folder/runtime" ORLEMO_DRIVES="C=$folder/c" \
  ORLEMO_COMPRESS_THREADS=1 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s '-screen 0 1024x768x24' bash "$folder/drive.sh" "$PWD/$dir/app/orlemo" "$folder"

# 5. The framed window's place under a window manager.
cat >"$folder/place.sh" <<'INNER'
set -euo pipefail
program=$1 width=$2 height=$3
openbox >/dev/null 2>&1 & wm=$!
pid=
trap 'kill $pid "$wm" 2>/dev/null || true' EXIT
# The window manager runs before the program starts, as on a desktop. openbox announces itself
# before it has settled; a window mapped in that moment may stay unmapped, so it is given a
# second more.
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
sleep 1
"$program" >/dev/null 2>&1 & pid=$!
win=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orlemo$' | head -n 1)
[ -n "$win" ] || { echo "xvfb-app: no window under the window manager" >&2; exit 1; }
# The frame's extents come with the frame; then the window has had its chance to move.
extents=
for _ in $(seq 50); do
  extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  [ -n "$extents" ] && break
  sleep 0.1
done
[ -n "$extents" ] || { echo "xvfb-app: the window manager framed nothing" >&2; exit 1; }
sleep 1
IFS=, read -r left right top bottom <<<"$extents"
info=$(xwininfo -id "$win")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
w=$(sed -n 's/^ *Width: *//p' <<<"$info")
h=$(sed -n 's/^ *Height: *//p' <<<"$info")
fx=$((x - left)) fy=$((y - top)) fw=$((w + left + right)) fh=$((h + top + bottom))
echo "xvfb-app: ${width}x${height}: frame ${fw}x${fh} at ${fx},${fy} (title bar ${top} px)"
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] || { echo "xvfb-app: the title bar or left edge is off the screen" >&2; exit 1; }
if [ "$fw" -le "$width" ] && [ "$fh" -le "$height" ]; then
  [ $((fx + fw)) -le "$width" ] && [ $((fy + fh)) -le "$height" ] ||
    { echo "xvfb-app: the window reaches past the screen" >&2; exit 1; }
  dx=$((2 * fx + fw - width)) dy=$((2 * fy + fh - height))
  [ "${dx#-}" -le 6 ] && [ "${dy#-}" -le 6 ] ||
    { echo "xvfb-app: the frame is not centred (twice the offset: $dx, $dy)" >&2; exit 1; }
fi
INNER
for screen in 1920x1080 1024x768; do
  XDG_RUNTIME_DIR="$folder/runtime" ORLEMO_DRIVES="C=$folder/c" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 \
    xvfb-run -a -s "-screen 0 ${screen}x24" bash "$folder/place.sh" "$PWD/$dir/app/orlemo" \
    "${screen%x*}" "${screen#*x}"
done
