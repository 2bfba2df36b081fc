#!/usr/bin/env bash
# The real program started with a path, as a file manager starts it from the desktop entry, on
# a real X server (Xvfb, no window manager). Drive C: holds docs/peer.zg, an archive that zip
# wrote with the one entry "inside.txt". Qt's own option "-platform xcb" comes first, as a
# launcher may add it: the program must take the path, not the option's value.
#  1. "orlemo -platform xcb C/docs/peer.zg": the decompress save dialog comes up by itself.
#  2. The name typed there and Return: the entry is restored into C:\docs under that name.
#  3. Escape ends the program with status 0.
# Usage: StartPathXvfb.sh ORLEMO
# Exits 77 (skipped) when Xvfb, xdotool, zip or the program is missing, unless
# ORLEMO_XVFB_REQUIRED=1, which makes that a failure.
set -euo pipefail

program=$1
xvfb_test=start-path-xvfb
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool zip
[ -x "$program" ] || skip "$program has not been built"

# The first shown window of the program whose title is $1, waiting up to $2 tenths of a second
# while the program runs.
# Each limit here only bounds a failure: on a busy machine a window may take seconds.
window_named() {
  for _ in $(seq "$2"); do
    kill -0 "$app_pid" 2> /dev/null || return 1
    for win in $(xdotool search --onlyvisible --pid "$app_pid" 2> /dev/null); do
      [ "$(xdotool getwindowname "$win" 2> /dev/null)" = "$1" ] && { echo "$win"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

mkdir -p "$work/c/docs" "$work/runtime"
chmod 700 "$work/runtime"
printf 'restored from the start path\n' > "$work/inside.txt"
(cd "$work" && zip -q -X -9 c/docs/peer.zg inside.txt)

start_xvfb

env -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" ORLEMO_DRIVES="C=$work/c" \
  "$program" -platform xcb "$work/c/docs/peer.zg" > "$work/program.log" 2>&1 &
app_pid=$!

save=$(window_named '请输入将生成的解压文件名' 600) ||
  fail "no save dialog came up for the archive; the program said: $(tail -n 5 "$work/program.log")"
xdotool windowfocus --sync "$save"
# The name field has the focus and holds the entry's base name.
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 'restored.txt'
xdotool key Return
out=$work/c/docs/restored.txt
for _ in $(seq 600); do
  [ -f "$out" ] && cmp -s "$out" "$work/inside.txt" && break
  sleep 0.1
done
cmp -s "$out" "$work/inside.txt" || fail "the save dialog did not restore the entry into C:\\docs"

main=$(window_named 'Orlemo' 600) || fail "the main window is not shown"
xdotool windowfocus --sync "$main"
xdotool key Escape
for _ in $(seq 600); do
  kill -0 "$app_pid" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2> /dev/null && fail "Escape did not end the program"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "the archive given on the command line offered its save dialog and was restored"
