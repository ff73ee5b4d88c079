#!/bin/sh
# Redraws morvane.ico (32 x 32, 256 colours) with ImageMagick. The icon is
# committed; run this only to change the picture.
set -eu
cd "$(dirname "$0")"
convert -size 32x32 xc:none \
    -fill '#1f5f7a' -draw 'roundrectangle 1,1 30,30 6,6' \
    -fill '#2f8fb0' -draw 'roundrectangle 1,1 30,16 6,6' -draw 'rectangle 1,10 30,16' \
    -stroke white -strokewidth 3 -fill none -draw 'polyline 7,24 7,9 16,18 25,9 25,24' \
    -stroke '#f0a020' -strokewidth 2 -draw 'line 5,28 27,28' \
    -background none -colors 256 -type PaletteAlpha -define icon:auto-resize=32 morvane.ico
