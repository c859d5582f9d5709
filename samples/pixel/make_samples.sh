#!/bin/sh
# Makes the pixel demo's inputs as 8-bit RGB PNGs at an odd size (95x63):
# smooth colour gradients, and ffmpeg's testsrc2 pattern (colour bars, text),
# whose sharp colour edges are the hard case for 4:2:0 chroma.
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i gradients=size=96x64:seed=7 -frames:v 1 \
  -vf scale=95:63 -pix_fmt rgb24 gradients_95x63.png
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=96x64 -frames:v 1 \
  -vf scale=95:63 -pix_fmt rgb24 testsrc2_95x63.png
