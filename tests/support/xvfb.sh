# Sourced by the tests that drive the real program on a real X server (Xvfb, no window manager).
# Before sourcing, set xvfb_test to the test's name, which starts its messages. It provides:
#   skip MESSAGE     exits 77 (skipped), or 1 when ORLEMO_XVFB_REQUIRED=1 makes it a failure
#   fail MESSAGE     exits 1; a test may define xvfb_on_failure to run first (a screenshot, say)
#   need TOOL...     skips unless every TOOL is on PATH
#   work             a fresh folder, removed at exit with the program and the server stopped
#   start_xvfb       a display of its own for DISPLAY, chosen by the server, so that parallel
#                    runs never meet, once it answers a client; skips when the server does not
#                    start, fails when it does not answer
#   app_pid          the program's process id once the test has started it, or empty
skip() {
  if [ "${ORLEMO_XVFB_REQUIRED:-0}" = 1 ]; then
    echo "$xvfb_test: $* (required here)" >&2
    exit 1
  fi
  echo "$xvfb_test: skipped: $*"
  exit 77
}

fail() {
  echo "$xvfb_test: $*" >&2
  if [ -n "${xvfb_pid:-}" ]; then
    if kill -0 "$xvfb_pid" 2> /dev/null; then state=running; else state=gone; fi
    echo "$xvfb_test: Xvfb ${DISPLAY:-} ($state): $(tail -n 5 "$work/xvfb.log" 2> /dev/null)" >&2
  fi
  if declare -F xvfb_on_failure > /dev/null; then xvfb_on_failure || true; fi
  exit 1
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" > /dev/null || skip "$tool is not installed"
  done
}

work=$(mktemp -d)
xvfb_pid=
app_pid=
xvfb_cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2> /dev/null || true; wait "$app_pid" 2> /dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2> /dev/null || true; wait "$xvfb_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap xvfb_cleanup EXIT

start_xvfb() {
  need Xvfb xdotool
  # -noreset: by default the server resets when its last client goes, and a client that
  # connects during the reset is refused ("could not connect to display"); the check below that
  # the server answers is such a last client.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" \
    2> "$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 600); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
  DISPLAY=:$(head -n 1 "$work/display")
  export DISPLAY
  # The server answers a client before the program is started on it.
  for _ in $(seq 600); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2> /dev/null || break
    sleep 0.1
  done
  xdotool getdisplaygeometry > /dev/null 2>&1 || fail "Xvfb $DISPLAY does not answer"
}
