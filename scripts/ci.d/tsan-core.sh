#!/usr/bin/env bash
# CI step: the platform core's tests (current directory, share table and files from several
# threads) built and run under ThreadSanitizer, without the GUI.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan-core
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON -DORLEMO_GUI=OFF \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread >/dev/null
cmake --build "$dir" --target core_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$dir/tests/platform/core" --output-on-failure -j "$(nproc)"
