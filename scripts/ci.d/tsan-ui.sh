#!/usr/bin/env bash
# CI step: the window system's threaded tests (sends and posts across threads, waits that serve
# sends, modal parts asked from workers) built and run under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan-ui
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread
# Every test program of the folder, so that ctest can list them all; the threaded ones run.
cmake --build "$dir" --target tests/platform/ui/all

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/ci.d/tsan.supp"
ctest --test-dir "$dir/tests/platform/ui" --output-on-failure -j "$(nproc)" \
  -R '^(ThreadTest|MessagingTest|DialogTest|MsgBoxTest|FileDialogTest)\.|^Keys/'
