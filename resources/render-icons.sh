#!/bin/sh
# Renders the application icon's PNG sizes from kestrello.svg (needs ImageMagick).
set -e
cd "$(dirname "$0")"
for s in 16 32 48 64 128 256; do
  convert -background none -density 300 kestrello.svg -resize "${s}x${s}" "png32:kestrello-$s.png"
done
