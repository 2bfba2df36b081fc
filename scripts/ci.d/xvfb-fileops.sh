#!/usr/bin/env bash
# CI step: the file operations on a real X server (Xvfb), driven by real mouse events through
# xdotool: a double-click enters a folder, a right-click shows the context menu at the pointer,
# its "打开" opens the file. Here a missing Xvfb or xdotool fails the step instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${ORLEMO_BUILD_DIR:-build/test}
# ctest lists the folder's other tests (they run offscreen) before it picks this one, so their
# program is built too.
scripts/build-targets.sh "$dir" orlemo-held browser_fileops_tests
export QT_QPA_PLATFORM=offscreen
ORLEMO_XVFB_REQUIRED=1 ctest --test-dir "$dir/tests/browser/fileops" --output-on-failure \
  -R '^browser_fileops_xvfb_e2e$'
