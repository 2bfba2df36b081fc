#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that a desktop finds the program there: the
# executable, the desktop entry that starts it with the chosen file, the ".zg" file type with the
# caches built from it, and the icon the entry names at every size and as a scalable drawing.
# Usage: install-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# The prefix is one the desktop searches, as ~/.local/share is, so the MIME tool has no advice.
XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  cmake --install "$build" --prefix "$prefix" > /dev/null

fail() { echo "install-check: $*" >&2; exit 1; }
need() { command -v "$1" > /dev/null || fail "$1 is missing (scripts/setup.sh test installs $2)"; }
need desktop-file-validate desktop-file-utils
need xmllint libxml2-utils
need update-mime-database shared-mime-info

# The program and its desktop entry.
entry=$prefix/share/applications/orlemo.desktop
[ -x "$prefix/bin/orlemo" ] || fail "bin/orlemo is missing or not executable"
[ -f "$entry" ] || fail "share/applications/orlemo.desktop is missing"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with its group"
[ "$(key Type)" = "Application" ] || fail "Type is not Application"
[ "$(key Name)" = "Orlemo" ] || fail "Name is not Orlemo"
# A file manager passes the one chosen file in place of %f.
read -r exec_name exec_arg exec_rest <<< "$(key Exec)"
[ -x "$prefix/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
[ "$exec_arg" = "%f" ] && [ -z "$exec_rest" ] || fail "Exec does not pass the one file as %f"
key MimeType | tr ';' '\n' | grep -qx 'application/x-orlemo-zg' ||
  fail "MimeType does not name application/x-orlemo-zg"
key Categories | grep -q '^Utility;' || fail "no main category Utility"

# The file type: the package file follows shared-mime-info's rules and says what the type is.
types=$prefix/share/mime/packages/orlemo-zg.xml
rules=$source/tests/app/shared-mime-info.rng
[ -f "$types" ] || fail "share/mime/packages/orlemo-zg.xml is missing"
xmllint --noout --relaxng "$rules" "$types" 2> /dev/null || fail "$types breaks the rules"
# The rules do refuse what they should: a weight above 100 and an element they do not know.
for broken in 's|<glob pattern|<glob weight="101" pattern|' 's|<sub-class-of|<subclass-of|'; do
  if sed "$broken" "$types" | xmllint --noout --relaxng "$rules" - 2> /dev/null; then
    fail "the rules accept a broken file ($broken)"
  fi
done
# shared-mime-info's own rules: the document type that heads its freedesktop.org.xml, the
# package file that the type database itself is built from.
dtd=$(mktemp)
stage=$(mktemp -d)
trap 'rm -rf "$prefix" "$dtd" "$stage"' EXIT
database=
IFS=: read -r -a data_dirs <<< "${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for dir in "${data_dirs[@]}" /usr/share; do
  if [ -f "$dir/mime/packages/freedesktop.org.xml" ]; then
    database=$dir/mime/packages/freedesktop.org.xml
    break
  fi
done
[ -n "$database" ] || fail "mime/packages/freedesktop.org.xml is missing (shared-mime-info)"
sed -n '/<!DOCTYPE mime-info \[/,/^\]>/p' "$database" | sed '1d;$d' > "$dtd"
grep -q '<!ELEMENT mime-type ' "$dtd" || fail "$database has no document type to validate with"
xmllint --noout --dtdvalid "$dtd" "$types" || fail "$types breaks shared-mime-info's document type"
# It refuses what it should: a type without a comment, an element it does not know.
for broken in '/<comment/d' 's|<sub-class-of|<subclass-of|'; do
  if sed "$broken" "$types" | xmllint --noout --dtdvalid "$dtd" - 2> /dev/null; then
    fail "the document type accepts a broken file ($broken)"
  fi
done
x() { xmllint --xpath "string($1)" "$types"; }
t='/*[local-name()="mime-info"]/*[local-name()="mime-type"][@type="application/x-orlemo-zg"]'
[ -n "$(x "$t/@type")" ] || fail "no type application/x-orlemo-zg"
[ "$(x "$t/*[local-name()='glob']/@pattern")" = "*.zg" ] || fail "the type's glob is not *.zg"
[ "$(x "$t/*[local-name()='sub-class-of']/@type")" = "application/zip" ] ||
  fail "the type is no sub-class of application/zip"
[ "$(x "$t/*[local-name()='comment'][not(@xml:lang)]")" = "Orlemo archive" ] ||
  fail "the English comment is not \"Orlemo archive\""
[ "$(x "$t/*[local-name()='comment'][@xml:lang='zh_CN']")" = "Orlemo 压缩文件" ] ||
  fail "the zh_CN comment is not \"Orlemo 压缩文件\""
# The install built the caches that desktops read: the type's glob and parent, and the entry
# as a program for the type.
grep -qx '50:application/x-orlemo-zg:\*\.zg:cs' "$prefix/share/mime/globs2" ||
  fail "share/mime/globs2 lacks *.zg"
grep -qx 'application/x-orlemo-zg application/zip' "$prefix/share/mime/subclasses" ||
  fail "share/mime/subclasses lacks the type's parent"
if command -v update-desktop-database > /dev/null; then
  grep -q '^application/x-orlemo-zg=.*orlemo\.desktop' "$prefix/share/applications/mimeinfo.cache" ||
    fail "share/applications/mimeinfo.cache does not give the type to orlemo.desktop"
fi

# The icon at every size a desktop asks for, and as a drawing that scales.
icon=$(key Icon)
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "icon $icon is missing at ${size}x${size}"
  # The PNG signature, then the IHDR chunk with the width and height.
  header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${header:0:16}" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
  [ "${header:32:16}" = "$(printf '%08x%08x' "$size" "$size")" ] || fail "$png is not ${size}x${size}"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "icon $icon is missing as scalable/apps/$icon.svg"
[ "$(xmllint --xpath 'local-name(/*)' "$svg")" = "svg" ] || fail "$svg is not an SVG drawing"
[ -n "$(xmllint --xpath 'string(/*/@viewBox)' "$svg")" ] || fail "$svg has no viewBox to scale"

# A staged install (DESTDIR), as a package build makes it, puts the same files below the stage
# and leaves the caches to the package: none is written there, and the real prefix's cache tools
# are not run (stand-ins first on PATH record any call).
mkdir "$stage/tools"
for tool in update-mime-database update-desktop-database; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$stage" > "$stage/tools/$tool"
  chmod +x "$stage/tools/$tool"
done
PATH="$stage/tools:$PATH" DESTDIR=$stage cmake --install "$build" --prefix /usr > /dev/null
[ ! -e "$stage/called" ] || fail "the staged install ran $(head -n 1 "$stage/called")"
for file in bin/orlemo share/applications/orlemo.desktop share/mime/packages/orlemo-zg.xml \
            share/icons/hicolor/256x256/apps/orlemo.png share/icons/hicolor/scalable/apps/orlemo.svg; do
  [ -f "$stage/usr/$file" ] || fail "the staged install lacks usr/$file"
done
for cache in share/mime/globs2 share/mime/mime.cache share/applications/mimeinfo.cache; do
  [ ! -e "$stage/usr/$cache" ] || fail "the staged install wrote the cache usr/$cache"
done

echo "installed: bin/orlemo, $(basename "$entry") (Exec $(key Exec)), $(basename "$types"),"\
     "icon $icon at 16 to 256 pixels and scalable"
