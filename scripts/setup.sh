#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Orlemo need,
# but only those that are missing. Runs apt-get through sudo when not root.
set -euo pipefail

build_pkgs=(cmake g++ ninja-build pkg-config qt6-base-dev zlib1g-dev libdeflate-dev libisal-dev
            libgtest-dev libgmock-dev)
# Running: the fonts and Qt's translation; the Wayland platform plugin, for a Wayland session;
# xdg-utils, whose xdg-open 打开 starts; Xvfb and xauth, for the README's "xvfb-run -a ./run.sh".
run_pkgs=(fonts-wqy-zenhei qt6-translations-l10n qt6-wayland xdg-utils xvfb xauth)
test_pkgs=(xvfb xauth xdotool x11-utils openbox dbus-daemon at-spi2-core imagemagick unzip zip
           p7zip-full libarchive-tools python3 tzdata clang libclang-rt-14-dev desktop-file-utils
           libxml2-utils shared-mime-info clang-format appstream weston python3-gi
           gir1.2-atspi-2.0)
bench_pkgs=(pigz gzip hyperfine time libbenchmark-dev isal zip util-linux)

case "${1:-test}" in
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  bench) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
  *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
