#!/bin/sh
# Makes the pixel demo's inputs as 8-bit RGB PNGs at an odd size (95x63):
# smooth colour gradients, and ffmpeg's testsrc2 pattern (colour bars, text),
# whose sharp colour edges are the hard case for 4:2:0 chroma.
# Every colour and the gradient line are given: the filter picks them at
# random otherwise, whatever the seed.
set -e
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -f lavfi \
  -i gradients=size=96x64:n=3:c0=0x2050c0:c1=0xe0b040:c2=0x40c060:x0=0:y0=0:x1=95:y1=63 \
  -frames:v 1 \
  -vf scale=95:63 -pix_fmt rgb24 gradients_95x63.png
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=96x64 -frames:v 1 \
  -vf scale=95:63 -pix_fmt rgb24 testsrc2_95x63.png
