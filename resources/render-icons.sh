#!/bin/sh
# Renders the application icon's PNG sizes from kestrello.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are committed; run this only after changing the SVG.
set -e
cd "$(dirname "$0")"
for s in 16 22 24 32 48 64 96 128 256; do
  rsvg-convert -w "$s" -h "$s" kestrello.svg -o "kestrello-$s.png"
done
