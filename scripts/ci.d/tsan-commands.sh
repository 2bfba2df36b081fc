#!/usr/bin/env bash
# CI step: the compress and decompress commands' tests (several jobs at once, the dialog's end
# during a job, the progress bar's owner) built and run under ThreadSanitizer. The 100 MiB
# round trip is left to the plain runs, where it takes seconds instead of minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread >/dev/null
cmake --build "$dir" --target commands_test

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/ci.d/tsan.supp"
ctest --test-dir "$dir/tests/commands" --output-on-failure -j "$(nproc)" -E HundredMiB
