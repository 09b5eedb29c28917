#!/usr/bin/env bash
# Draws the main window's logo (500x90) and the window icon (64x64) with ImageMagick: the product
# name in white on the panel's red. The results are committed as app/logo.png and app/icon.png;
# the build embeds those files and never runs this script.
set -euo pipefail
cd "$(dirname "$0")/.."

product="Frelk Solen 3"
red="#b31515"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# PNG32 keeps the alpha channel; the date chunks are left out so that a rerun gives the same bytes.
png_options=(-define png:exclude-chunks=date,time -strip)

convert -size 500x90 "xc:$red" \
  -font "$font" -fill white -pointsize 50 -gravity center -annotate +0-4 "$product" \
  -fill white -draw "rectangle 60,78 440,80" \
  -alpha set "${png_options[@]}" PNG32:app/logo.png

convert -size 64x64 xc:none \
  -fill "$red" -draw "roundrectangle 0,0 63,63 12,12" \
  -font "$font" -fill white -pointsize 44 -gravity center -annotate +0+0 "F" \
  "${png_options[@]}" PNG32:app/icon.png
