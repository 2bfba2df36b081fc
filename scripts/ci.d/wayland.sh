#!/usr/bin/env bash
# CI step: the program on Wayland, under weston's headless back end, with Qt's own Wayland
# plugin (qt6-wayland) and the compositor placing the window. It is driven through its own
# accessible tree (AT-SPI over a private session bus, whatever the display), and what it did is
# checked from the files (scripts/ci.d/wayland_drive.py):
#  1. started on docs/report.txt, the window lists docs with the file's row selected; 压缩 and
#     the save dialog's 保存 write report.zg, which unzip -t accepts; 关闭窗口 ends it (status 0);
#  2. started on big/big.bin, tests/app's orlemo-held (the program with its first job held
#     after its first piece until 取消 has been clicked): while the job is held and its caption
#     shows it, 取消 stops it: the caption is "Orlemo" again and big holds big.bin alone. The
#     hold keeps the job from ending before the click, however fast the machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ORLEMO_BUILD_DIR:-build/test}
scripts/build-targets.sh "$dir" orlemo orlemo-held
for tool in weston dbus-run-session unzip; do
  command -v "$tool" > /dev/null || { echo "wayland: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || { echo "wayland: $launcher is missing (at-spi2-core)" >&2; exit 1; }
plugin=$(find /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms /usr/lib/*/qt6/plugins/platforms \
  -name 'libqwayland-generic.so' 2> /dev/null | head -n 1)
[ -n "$plugin" ] || { echo "wayland: Qt's Wayland plugin is missing (qt6-wayland)" >&2; exit 1; }

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/c/docs" "$folder/c/big" "$folder/runtime"
chmod 700 "$folder/runtime"
printf 'Orlemo on Wayland\n' > "$folder/c/docs/report.txt"
# Many pieces: the job let go after 取消 has pieces left at which to stop.
head -c $((8 << 20)) /dev/urandom > "$folder/c/big/big.bin"

cat > "$folder/session.sh" <<'INNER'
set -euo pipefail
launcher=$1 program=$2 held=$3 folder=$4 driver=$5
pids=()
trap 'kill "${pids[@]}" 2> /dev/null || true' EXIT
"$launcher" > /dev/null 2>&1 & pids+=($!)
# Qt looks for the accessibility bus once, when it starts: the bus is there first.
for _ in $(seq 600); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2> /dev/null | grep -q true && break
  sleep 0.1
done
socket=orlemo-wayland-$$
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 \
  > "$folder/weston.log" 2>&1 & pids+=($!)
for _ in $(seq 600); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || { echo "wayland: weston did not start" >&2; tail -n 5 "$folder/weston.log" >&2; exit 1; }
export WAYLAND_DISPLAY=$socket
unset DISPLAY
status=0
/usr/bin/python3 "$driver" "$program" "$held" "$folder" || status=$?
if [ "$status" != 0 ]; then
  echo "wayland: the program's output:" >&2
  tail -n 20 "$folder/orlemo.log" >&2 || true
fi
exit "$status"
INNER

XDG_RUNTIME_DIR="$folder/runtime" QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  ORLEMO_COMPRESS_THREADS=1 \
  timeout 170 dbus-run-session -- bash "$folder/session.sh" "$launcher" "$PWD/$dir/app/orlemo" \
  "$PWD/$dir/tests/app/orlemo-held" "$folder" "$PWD/scripts/ci.d/wayland_drive.py"
