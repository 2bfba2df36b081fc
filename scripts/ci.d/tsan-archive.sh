#!/usr/bin/env bash
# CI step: the writer's parallel mode (its pool of workers fed, drained and stopped mid-entry)
# built and run under ThreadSanitizer, without the GUI. Shares its build folder and flags with
# tsan-core.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan-core
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON -DORLEMO_GUI=OFF \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread >/dev/null
cmake --build "$dir" --target archive_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$dir/tests/archive/archive_tests" --gtest_filter='ZipWriterParallel*'
