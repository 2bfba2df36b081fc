#!/usr/bin/env bash
# Builds Orlemo and runs every test. Usage: ./test.sh [ctest arguments...]
# ORLEMO_BUILD_DIR picks the build folder (default build/test);
# ORLEMO_CMAKE_ARGS adds CMake options (CI sets warnings as errors).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
dir=${ORLEMO_BUILD_DIR:-build/test}
# shellcheck disable=SC2086
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON ${ORLEMO_CMAKE_ARGS:-}
cmake --build "$dir"
scripts/check-tests-registered.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "$@"
