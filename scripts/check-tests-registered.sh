#!/usr/bin/env bash
# Fails when a test source under tests/ is not named in the CMakeLists.txt of
# its folder, so that no test is silently left out of the build.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r src; do
  dir=$(dirname "$src")
  name=$(basename "$src")
  if [ ! -f "$dir/CMakeLists.txt" ] || ! grep -qF "$name" "$dir/CMakeLists.txt"; then
    echo "not registered: $src" >&2
    status=1
  fi
done < <(find tests -name '*.cpp' -o -name '*.py' -o -name '*.sh' | grep -v '/fixtures/' | sort)
exit $status
