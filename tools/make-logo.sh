#!/usr/bin/env bash
# Draws the main window's logo (500x90, and at 150 % and 200 % for screens that scale), the window
# icon (64x64) and the Windows program's large icon (256x256) with ImageMagick: the product name in
# white on the panel's red. The results are committed as app/logo*.png and app/icon*.png; the build
# embeds those files and never runs this script.
set -euo pipefail
cd "$(dirname "$0")/.."

product="Frelk Solen 3"
red="#b31515"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

# PNG32 keeps the alpha channel; the date chunks are left out so that a rerun gives the same bytes.
png_options=(-define png:exclude-chunks=date,time -strip)

# Each size is drawn, not scaled from another, so that the text stays sharp.
draw_logo() {
  local percent=$1 output=$2
  local width=$((500 * percent / 100)) height=$((90 * percent / 100))
  convert -size "${width}x${height}" "xc:$red" \
    -font "$font" -fill white -pointsize $((50 * percent / 100)) -gravity center \
    -annotate "+0-$((4 * percent / 100))" "$product" \
    -fill white -draw "rectangle $((60 * percent / 100)),$((78 * percent / 100)) $((440 * percent / 100)),$((80 * percent / 100))" \
    -alpha set "${png_options[@]}" "PNG32:$output"
}

draw_icon() {
  local size=$1 output=$2
  local last=$((size - 1)) corner=$((size * 12 / 64))
  convert -size "${size}x${size}" xc:none \
    -fill "$red" -draw "roundrectangle 0,0 $last,$last $corner,$corner" \
    -font "$font" -fill white -pointsize $((size * 44 / 64)) -gravity center -annotate +0+0 "F" \
    "${png_options[@]}" "PNG32:$output"
}

draw_logo 100 app/logo.png
draw_logo 150 app/logo-150.png
draw_logo 200 app/logo-200.png
draw_icon 64 app/icon.png
draw_icon 256 app/icon-256.png
