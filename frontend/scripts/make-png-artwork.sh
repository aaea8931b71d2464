#!/bin/sh
# Renders the committed PNG artwork from public/logo.svg. Run by hand after the
# mark changes (needs rsvg-convert and ImageMagick); the build only copies the PNGs.
set -eu
cd "$(dirname "$0")/../public"
# The mark is square; the PNGs are a little wider, so centre it on a transparent canvas.
rsvg-convert -w 64 -h 64 logo.svg -o /tmp/zav-logo-64.png
rsvg-convert -w 512 -h 512 logo.svg -o /tmp/zav-logo-512.png
convert /tmp/zav-logo-64.png -background none -gravity center -extent 68x64 PNG32:logo.png
convert /tmp/zav-logo-512.png -background none -gravity center -extent 547x512 PNG32:logo512.png
rm -f /tmp/zav-logo-64.png /tmp/zav-logo-512.png
