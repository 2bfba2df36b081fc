#!/usr/bin/env bash
# Runs a GUI test program's cases named by a gtest filter on a real X server (Xvfb) with an
# accessibility bus (AT-SPI, as Orca uses it) and Qt's bridge to it on, so that what the program
# announces to screen readers reaches Qt's accessibility layer. A case that skips fails here.
# Usage: a11y-bus.sh PROGRAM FILTER
# Exits 77 (skipped) when Xvfb, dbus-run-session or the AT-SPI bus launcher is missing, unless
# ORLEMO_XVFB_REQUIRED=1, which makes that a failure.
set -euo pipefail

program=$1
filter=$2
xvfb_test=a11y-bus
# shellcheck source=../support/xvfb.sh
source "$(dirname "$0")/../support/xvfb.sh"
need Xvfb dbus-run-session
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || skip "$launcher is not installed (at-spi2-core)"
[ -x "$program" ] || skip "$program has not been built"
start_xvfb

cat > "$work/session.sh" <<'INNER'
set -euo pipefail
launcher=$1
shift
"$launcher" > /dev/null 2>&1 &
bus=$!
trap 'kill "$bus" 2> /dev/null || true' EXIT
# Qt looks for the bus once, when it starts: the bus is there first (within a minute, however
# busy the machine).
for _ in $(seq 600); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2> /dev/null | grep -q true && break
  sleep 0.1
done
"$@"
INNER
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  dbus-run-session -- bash "$work/session.sh" "$launcher" \
  "$program" --gtest_filter="$filter" 2>&1 | grep -v 'Failed to set fd limit' > "$work/out.txt" ||
  true
cat "$work/out.txt"
grep -q '^\[  PASSED  \]' "$work/out.txt" || fail "the cases did not pass"
! grep -q '^\[  SKIPPED \]' "$work/out.txt" || fail "a case skipped: no bridge was active"
! grep -q '^\[  FAILED  \]' "$work/out.txt" || fail "a case failed"
