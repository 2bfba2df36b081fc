#!/usr/bin/env bash
# CI step: the controls and the shell under ThreadSanitizer (rows inserted and the progress bar
# driven from a worker thread). Shares its build folder and flags with tsan-ui.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan-ui
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread >/dev/null
cmake --build "$dir" --target platform_ui_controls_test platform_shell_test

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$PWD/$dir/xdg-runtime"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/ci.d/tsan.supp"
"$dir/tests/platform/ui/controls/platform_ui_controls_test"
"$dir/tests/platform/shell/platform_shell_test"
