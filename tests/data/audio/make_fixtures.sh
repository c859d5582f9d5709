#!/bin/sh
# Makes the audio decoder fixtures with real encoders. Run from anywhere;
# writes next to this script. Needs sox, lame, flac, oggenc, opusenc, dd.
# The outputs are committed; the tests never run this script.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# 16-bit sources. Sample counts are deliberately not multiples of any
# codec block so that gapless trimming and partial final blocks show.
sox -D -r 44100 -n -c 2 -b 16 -e signed "$tmp/tone44.wav" synth 11111s sine 440 sine 660 gain -6
sox -D -r 22050 -n -c 1 -b 16 -e signed "$tmp/mono22.wav" synth 7777s sine 300-3000 gain -6
sox -D -r 22050 -n -c 1 -b 16 -e signed "$tmp/square22.wav" synth 5700s square 220 gain -6
sox -D -r 8000 -n -c 2 -b 16 -e signed pcm_s16le_8k_stereo.raw synth 2500s sine 220 square 330 gain -8
sox -D -r 8000 -n -c 1 -b 24 -e signed pcm_s24le_8k_mono.raw synth 1000s sine 500 gain -3
sox -D -r 48000 -n -c 6 -b 16 -e signed "$tmp/six.wav" synth 4800s \
  sine 300 sine 500 sine 700 sine 100 sine 1100 sine 1300 gain -6
sox -D -r 8000 -n -c 17 -b 16 -e signed "$tmp/seventeen.wav" synth 400s sine 440 gain -6

# MP3: CBR with a LAME Info tag, VBR mono with a Xing tag, one without any
# tag (-t) so its length can only come from walking the frames, and one
# behind an ID3v2 tag.
lame --quiet --resample 44.1 -b 96 "$tmp/tone44.wav" tone_44k_stereo_cbr.mp3
lame --quiet -V 6 -m m "$tmp/mono22.wav" sweep_22k_mono_vbr.mp3
# At 22.05 kHz a frame is 576 samples, shorter than LAME's delay: the first
# frame decoded is not the first one played.
lame --quiet -V 8 -m m "$tmp/square22.wav" square_22k_mono_vbr.mp3
lame --quiet --resample 44.1 -t -b 64 "$tmp/tone44.wav" tone_44k_stereo_notag.mp3
# An ID3v2 tag in front of the audio, as most music files have.
lame --quiet --resample 44.1 -b 64 --add-id3v2 --tt Tone --ta quorix "$tmp/tone44.wav" tone_44k_stereo_id3.mp3

# MPEG-1 Layer II (MP2), which the MP3 decoder refuses.
ffmpeg -v error -y -i "$tmp/tone44.wav" -c:a mp2 -b:a 64k -fflags +bitexact -flags:a +bitexact \
  -f mp2 tone_44k_stereo.mp2

# FLAC, native and in Ogg, of the committed raw sources; small blocks so a
# seek has several frames to choose from.
flac --silent --force --no-padding --force-raw-format --endian=little --sign=signed --channels=2 \
  --bps=16 --sample-rate=8000 -b 576 -o square_8k_stereo.flac pcm_s16le_8k_stereo.raw
flac --silent --force --no-padding --ogg --serial-number=1 --force-raw-format --endian=little --sign=signed --channels=2 \
  --bps=16 --sample-rate=8000 -b 576 -o square_8k_stereo.oga pcm_s16le_8k_stereo.raw
flac --silent --force --no-padding --force-raw-format --endian=little --sign=signed --channels=1 \
  --bps=24 --sample-rate=8000 -b 256 -o sine_8k_mono_24bit.flac pcm_s24le_8k_mono.raw

# The same FLAC with the STREAMINFO total (36 bits ending at byte 25) zeroed,
# as an encoder that could not seek back would leave it.
cp square_8k_stereo.flac "$tmp/nototal.flac"
byte21=$(dd if=square_8k_stereo.flac bs=1 skip=21 count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
printf "$(printf '\\%03o' $((byte21 & 240)))\0\0\0\0" |
  dd of="$tmp/nototal.flac" bs=1 seek=21 conv=notrunc 2>/dev/null
mv "$tmp/nototal.flac" square_8k_stereo_nototal.flac

# Ogg Vorbis: stereo (libvorbis through ffmpeg, for its short pages: a cut
# file still holds whole ones), 5.1 (each channel its own tone) and 17
# channels.
ffmpeg -v error -y -i "$tmp/tone44.wav" -c:a libvorbis -q:a 3 -page_duration 40000 \
  -fflags +bitexact -flags:a +bitexact tone_44k_stereo.ogg
oggenc --quiet -q 0 -s 2 -o tones_48k_5_1.ogg "$tmp/six.wav"
oggenc --quiet -q 0 -s 3 -o tone_8k_17ch.ogg "$tmp/seventeen.wav"

# Not made here: damaged_spliced_pages_stereo.ogg and damaged_spliced_pages_5_1.ogg
# are damaged Vorbis files (pages of several streams spliced together, some
# with broken CRCs) found by fuzzing the Vorbis exports; kept as found.

# Ogg Opus for the packet fuzz corpus.
sox -D -r 48000 -n -c 2 -b 16 -e signed "$tmp/opus.wav" synth 0.2 sine 440 sine 880 gain -6
opusenc --quiet --serial 1 --bitrate 48 "$tmp/opus.wav" tone_48k_stereo.opus

# AAC-LC in ADTS by ffmpeg's own encoder: 0.3 s of 48 kHz stereo (two
# tones), for the AAC shims' tests on the real transforms.
sox -D -r 48000 -n -c 2 -b 16 -e signed "$tmp/aac.wav" synth 0.3 sine 440 sine 660 gain -6
ffmpeg -v error -y -i "$tmp/aac.wav" -c:a aac -b:a 128k -fflags +bitexact -flags:a +bitexact \
  -f adts tone_48k_stereo.aac
