#!/bin/sh
# Makes the audio samples that `quorix demo` decodes, with real encoders
# (sox, lame, flac, oggenc). The outputs are committed; run from anywhere.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A plucked C major chord, spread across the stereo field.
sox -D -r 44100 -n -c 2 -b 16 -e signed "$tmp/chord44.wav" synth 0.5 \
  pluck C3 pluck E4 pluck G4 remix 1,2v0.5 2,3v0.5 gain -4
sox -D -r 48000 -n -c 2 -b 16 -e signed "$tmp/chord48.wav" synth 0.5 \
  pluck C3 pluck E4 pluck G4 remix 1,2v0.5 2,3v0.5 gain -4
sox -D "$tmp/chord48.wav" -r 16000 -c 1 "$tmp/chord16.wav" trim 0 0.3 rate

lame --quiet --resample 44.1 -V 7 "$tmp/chord44.wav" audio_chord_44k.mp3
flac --silent --force --no-padding -8 -o audio_chord_16k.flac "$tmp/chord16.wav"
flac --silent --force --no-padding -8 --ogg --serial-number=1 -o audio_chord_16k.oga "$tmp/chord16.wav"
oggenc --quiet -q -1 -s 1 -o audio_chord_48k.ogg "$tmp/chord48.wav"
