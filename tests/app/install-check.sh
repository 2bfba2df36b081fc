#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that a desktop finds the program there:
# the executable, the desktop entry that starts it, and the icon the entry names.
# Usage: install-check.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null

fail() { echo "install-check: $*" >&2; exit 1; }
entry=$prefix/share/applications/orlemo.desktop
[ -x "$prefix/bin/orlemo" ] || fail "bin/orlemo is missing or not executable"
[ -f "$entry" ] || fail "share/applications/orlemo.desktop is missing"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with its group"
[ "$(key Type)" = "Application" ] || fail "Type is not Application"
[ "$(key Name)" = "Orlemo" ] || fail "Name is not Orlemo"
exec_name=$(key Exec)
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
icon=$(key Icon)
for size in 16 32; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "icon $icon is missing at ${size}x${size}"
  # The PNG signature, then the IHDR chunk with the width and height.
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  [ "${header:32:16}" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$png is not ${size}x${size}"
done
# Categories put it in a menu; every line is a key, a comment or a group.
key Categories | grep -q '^Utility;' || fail "no main category Utility"
if grep -nvE '^(#.*|\[.*\]|[A-Za-z0-9-]+(\[[A-Za-z_@.]+\])?=.*|)$' "$entry"; then
  fail "lines above are not desktop entry lines"
fi
echo "installed: bin/orlemo, $(basename "$entry"), icon $icon at 16x16 and 32x32"
