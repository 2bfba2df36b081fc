#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that a desktop finds the program there: the
# executable, the desktop entry that starts it by its absolute path with the chosen file, the
# AppStream metainfo that software centres read, the ".zg" file type with the caches built from
# it, and the icon the entry names at every size and as a scalable drawing.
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
need appstreamcli appstream
need python3 python3

# The program's path as a desktop reads it from an entry's Exec key (first the value's escapes,
# then the quoted arguments): every argument on a line.
exec_args() {
  python3 - "$1" <<'PY'
import sys
value = ""
raw = next(l[5:].rstrip("\n") for l in open(sys.argv[1], encoding="utf-8") if l.startswith("Exec="))
escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
i = 0
while i < len(raw):
    if raw[i] == "\\" and i + 1 < len(raw):
        value += escapes.get(raw[i + 1], "\\" + raw[i + 1])
        i += 2
        continue
    value += raw[i]
    i += 1
args, arg, quoted, i = [], None, False, 0
while i < len(value):
    c = value[i]
    if quoted:
        if c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
            arg += value[i + 1]
            i += 1
        elif c == '"':
            quoted = False
        else:
            arg += c
    elif c == '"':
        quoted, arg = True, arg or ""
    elif c == " ":
        if arg is not None:
            args.append(arg)
        arg = None
    else:
        arg = (arg or "") + c
    i += 1
if arg is not None:
    args.append(arg)
print("\n".join(a.replace("%%", "%") for a in args))
PY
}

# The program and its desktop entry.
entry=$prefix/share/applications/orlemo.desktop
[ -x "$prefix/bin/orlemo" ] || fail "bin/orlemo is missing or not executable"
[ -f "$entry" ] || fail "share/applications/orlemo.desktop is missing"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the entry does not start with its group"
[ "$(key Type)" = "Application" ] || fail "Type is not Application"
[ "$(key Name)" = "Orlemo" ] || fail "Name is not Orlemo"
# The installed program by its absolute path, whatever the session's PATH holds; a file manager
# passes the one chosen file in place of %f.
mapfile -t args < <(exec_args "$entry")
[ "${args[0]:-}" = "$prefix/bin/orlemo" ] || fail "Exec=$(key Exec) does not name $prefix/bin/orlemo"
[ "${#args[@]}" = 2 ] && [ "${args[1]}" = "%f" ] || fail "Exec does not pass the one file as %f"
key MimeType | tr ';' '\n' | grep -qx 'application/x-orlemo-zg' ||
  fail "MimeType does not name application/x-orlemo-zg"
key Categories | grep -q '^Utility;' || fail "no main category Utility"

# What software centres read: the AppStream metainfo, valid, for the program that the entry
# starts and the file type it opens.
metainfo=$prefix/share/metainfo/org.orlemo.orlemo.metainfo.xml
[ -f "$metainfo" ] || fail "share/metainfo/org.orlemo.orlemo.metainfo.xml is missing"
appstreamcli validate --no-net "$metainfo" > /dev/null ||
  fail "appstreamcli refuses the metainfo: $(appstreamcli validate --no-net "$metainfo" 2>&1 | head -n 3)"
m() { xmllint --xpath "string($1)" "$metainfo"; }
[ "$(m '/component/launchable[@type="desktop-id"]')" = "orlemo.desktop" ] ||
  fail "the metainfo does not launch orlemo.desktop"
[ "$(m '/component/provides/binary')" = "orlemo" ] || fail "the metainfo provides no binary orlemo"
[ "$(m '/component/provides/mediatype')" = "application/x-orlemo-zg" ] ||
  fail "the metainfo does not name the file type"
# The validator does refuse what it should: a component without its summary.
if sed '/<summary/d' "$metainfo" > "$prefix/broken.metainfo.xml" &&
   appstreamcli validate --no-net "$prefix/broken.metainfo.xml" > /dev/null 2>&1; then
  fail "appstreamcli accepts a metainfo without a summary"
fi
rm -f "$prefix/broken.metainfo.xml"

# A prefix whose path holds characters the entry must quote: the entry stays valid and still
# names the program exactly.
odd=$(mktemp -d)/'my $HOME "apps" `x` 100%'
trap 'rm -rf "$prefix" "$(dirname "$odd")"' EXIT
XDG_DATA_DIRS="$odd/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  cmake --install "$build" --prefix "$odd" > /dev/null
desktop-file-validate "$odd/share/applications/orlemo.desktop" ||
  fail "desktop-file-validate refuses the entry of a prefix that needs quoting"
mapfile -t args < <(exec_args "$odd/share/applications/orlemo.desktop")
[ "${args[0]:-}" = "$odd/bin/orlemo" ] && [ -x "${args[0]}" ] ||
  fail "the quoted Exec names '${args[0]:-}', not '$odd/bin/orlemo'"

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
trap 'rm -rf "$prefix" "$(dirname "$odd")" "$dtd" "$stage"' EXIT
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
mapfile -t args < <(exec_args "$stage/usr/share/applications/orlemo.desktop")
[ "${args[0]:-}" = /usr/bin/orlemo ] || fail "the staged entry names '${args[0]:-}', not /usr/bin/orlemo"
for file in bin/orlemo share/applications/orlemo.desktop share/mime/packages/orlemo-zg.xml \
            share/metainfo/org.orlemo.orlemo.metainfo.xml \
            share/icons/hicolor/256x256/apps/orlemo.png share/icons/hicolor/scalable/apps/orlemo.svg; do
  [ -f "$stage/usr/$file" ] || fail "the staged install lacks usr/$file"
done
for cache in share/mime/globs2 share/mime/mime.cache share/applications/mimeinfo.cache; do
  [ ! -e "$stage/usr/$cache" ] || fail "the staged install wrote the cache usr/$cache"
done

echo "installed: bin/orlemo, $(basename "$entry") (Exec $(key Exec)), $(basename "$metainfo"),"\
     "$(basename "$types"),"\
     "icon $icon at 16 to 256 pixels and scalable"
