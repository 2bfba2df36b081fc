#!/usr/bin/env bash
# Fails when a test source under tests/ is not named in the CMakeLists.txt of its folder, so
# that no test is silently left out of the build. A name counts only as a whole word of that
# file: plain (SOURCES a.cpp), below the folder (${CMAKE_CURRENT_SOURCE_DIR}/a.sh), or in a
# comment that says what a helper that is not a test is for ("# xvfb.sh: sourced by ...", a full
# stop after it aside); a longer name that holds it (HostileNameTest.cpp for NameTest.cpp) does not count.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
# The words of a CMakeLists.txt, one a line.
words() {
  tr -s ' \t()":;,' '\n' <"$1" | sed 's/\.$//'
}
while IFS= read -r src; do
  dir=$(dirname "$src")
  name=$(basename "$src")
  if [ ! -f "$dir/CMakeLists.txt" ] ||
    ! words "$dir/CMakeLists.txt" |
    grep -xF -e "$name" -e "\${CMAKE_CURRENT_SOURCE_DIR}/$name" >/dev/null; then
    echo "not registered: $src" >&2
    status=1
  fi
done < <(find tests -name '*.cpp' -o -name '*.py' -o -name '*.sh' | grep -v '/fixtures/' | sort)
exit $status
