#!/usr/bin/env bash
# Renders resources/icons/zav.svg into the Windows icon resources/windows/zav.ico,
# 16 to 256 pixels. The icon is committed, so builds need neither tool; run
# this again when the picture changes. Needs rsvg-convert (librsvg2-bin) and
# ImageMagick's convert (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=()
for size in 16 20 24 32 40 48 64 256; do
  rsvg-convert --width "$size" --height "$size" --output "$work/$size.png" resources/icons/zav.svg
  pictures+=("$work/$size.png")
done
convert "${pictures[@]}" resources/windows/zav.ico
identify resources/windows/zav.ico
