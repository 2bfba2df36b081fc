#!/usr/bin/env bash
# Draws the icon's PNGs of 48 to 256 pixels from orlemo.svg (rsvg-convert, Debian package
# librsvg2-bin). The 16 and 32 pixel images are drawn by hand, pixel for pixel, as in Icon.cpp.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" orlemo.svg -o "orlemo-$size.png"
done
