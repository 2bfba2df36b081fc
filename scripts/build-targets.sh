#!/usr/bin/env bash
# Builds the named targets in a build folder, configuring it first as test.sh does when it holds
# no build yet, so that a CI step that runs a program passes on its own, before or without
# test.sh. Usage: scripts/build-targets.sh BUILD_DIR TARGET...
# ORLEMO_CMAKE_ARGS adds CMake options to a new configuration, as for test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
scripts/setup.sh test
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLEMO_TESTS=ON \
    ${ORLEMO_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$dir" --target "$@" >/dev/null
