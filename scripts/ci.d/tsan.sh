#!/usr/bin/env bash
# CI step: the folder browser's tests (listing restarts from several threads, the dialog's end
# during a listing) built and run under ThreadSanitizer. tsan.supp may silence reports inside
# Qt's own libraries, which are not built with the sanitizer; a report about our code fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build/tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
  -DORLEMO_WERROR=ON -DORLEMO_SANITIZE=thread
# Every test program of the folder (the file operations' too), so that ctest finds them all.
cmake --build "$dir" --target tests/browser/all

export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/ci.d/tsan.supp"
ctest --test-dir "$dir/tests/browser" --output-on-failure -j "$(nproc)"
