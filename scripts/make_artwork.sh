#!/bin/sh
# Redraws the self-extractor's artwork (icon 100 and the side bitmap 101) with ImageMagick and
# icotool (package icoutils).
# The results are committed under resources/; run this only to change them.
set -e
out=${1:-$(dirname "$0")/../resources}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A parcel with a down arrow: the installer unpacking itself.
draw_icon() {
  size=$1
  convert -size 64x64 xc:none \
    -fill '#2b5797' -stroke '#1b3a66' -strokewidth 2 -draw 'roundrectangle 6,22 58,60 5,5' \
    -fill '#f2c14e' -stroke '#b88a1c' -draw 'rectangle 26,22 38,60' \
    -fill '#3c78c8' -stroke '#1b3a66' -draw 'polygon 6,22 16,8 48,8 58,22' \
    -fill white -stroke '#1b3a66' -strokewidth 2 -draw 'polygon 25,28 39,28 39,40 46,40 32,54 18,40 25,40' \
    -resize "${size}x${size}" "$tmp/icon$size.png"
}
for s in 16 32 48; do
  draw_icon $s
  convert "$tmp/icon$s.png" -strip -depth 8 -define png:compression-level=9 PNG32:"$tmp/small$s.png"
done
# Each image stored as PNG (read by Windows Vista and later, the oldest the manifest names): the
# three true-colour images with smooth edges take 3 KB instead of 9 KB as bitmaps.
icotool -c -o "$out/qizsfx.ico" --raw="$tmp/small16.png" --raw="$tmp/small32.png" --raw="$tmp/small48.png"

# Side bitmap of the start and license dialogs: 61 x 186 dialog units at 96 dpi. 8-bit and
# run-length coded: the gradient is undithered, so each row is a few runs (about 5 KB instead
# of 24 KB in every installer), with a palette of only the colours used.
convert -size 91x302 gradient:'#1b3a66'-'#5b9bd5' \
  -fill '#ffffff30' -stroke none -draw 'circle 70,40 110,40' -draw 'circle 10,250 60,250' \
  \( "$tmp/icon48.png" -resize 64x64 \) -geometry +14+200 -composite \
  -dither None -colors 64 -type Palette -compress RLE BMP3:"$out/side.bmp"
python3 "$(dirname "$0")/compact-bmp-palette.py" "$out/side.bmp"
