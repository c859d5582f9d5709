#!/usr/bin/env bash
# Makes seed inputs for the fuzz corpora with the real encoders: short files
# (a few hundred milliseconds, so each fuzz run stays cheap) in the variants
# each format's decoder has paths for. `fuzz/merge_corpus.sh` then keeps those
# that add coverage. Needs sox, lame, flac, opusenc and ffmpeg (scripts/setup.sh).
#
#   fuzz/make_seeds.sh OUT_DIR      (writes OUT_DIR/<target>/...)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUT_DIR" >&2
  exit 2
fi
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out/audio_mp3_fuzz" "$out/audio_flac_fuzz" "$out/audio_vorbis_fuzz" "$out/audio_opus_fuzz" \
  "$out/mfaac_decoder_fuzz"

tone() { # tone FILE RATE CHANNELS BITS SECONDS
  sox -D -r "$2" -n -c "$3" -b "$4" -e signed "$1" synth "$5" sine 300-2000 square 500 gain -6
}
tone "$tmp/s44.wav" 44100 2 16 0.3
tone "$tmp/m22.wav" 22050 1 16 0.3
tone "$tmp/s16.wav" 16000 2 16 0.3
tone "$tmp/m8.wav" 8000 1 16 0.3
tone "$tmp/s48.wav" 48000 2 16 0.2
tone "$tmp/m48.wav" 48000 1 16 0.2

# MP3: MPEG-1, 2 and 2.5 layer III; CBR with an Info tag, VBR and ABR with a
# Xing tag, no tag; every channel mode; CRC; free format; ID3v1 and ID3v2.
mp3=$out/audio_mp3_fuzz
lame --quiet -b 128 "$tmp/s44.wav" "$mp3/mpeg1_cbr_joint.mp3"
lame --quiet -b 64 -m s -t "$tmp/s44.wav" "$mp3/mpeg1_stereo_notag.mp3"
lame --quiet -b 64 -m d -p "$tmp/s44.wav" "$mp3/mpeg1_dual_crc.mp3"
lame --quiet -V 4 -m m "$tmp/m22.wav" "$mp3/mpeg2_vbr_mono.mp3"
lame --quiet --abr 48 "$tmp/s16.wav" "$mp3/mpeg2_abr_stereo.mp3"
lame --quiet -b 16 -m m "$tmp/m8.wav" "$mp3/mpeg25_mono.mp3"
lame --quiet --freeformat -b 80 "$tmp/s44.wav" "$mp3/mpeg1_free_format.mp3"
lame --quiet -b 32 --add-id3v2 --tt Seed --ta quorix "$tmp/m22.wav" "$mp3/id3v2.mp3"
lame --quiet -b 32 --id3v1-only --tt Seed "$tmp/m22.wav" "$mp3/id3v1.mp3"

# FLAC: 8, 16 and 24 bits; one to eight channels; fixed and LPC predictors;
# small and large blocks; seek table or none; padding, tags and a picture;
# inside Ogg.
flac=$out/audio_flac_fuzz
flac_of() { # flac_of NAME RATE CHANNELS BITS [flac options...]
  local name=$1 rate=$2 channels=$3 bits=$4
  shift 4
  sox -D -r "$rate" -n -c "$channels" -b "$bits" -e signed -t raw "$tmp/f.raw" \
    synth "$((800 / channels))s" sine 300-2000 gain -6
  flac --silent --force --force-raw-format --endian=little --sign=signed --channels="$channels" \
    --bps="$bits" --sample-rate="$rate" "$@" -o "$flac/$name" "$tmp/f.raw"
}
flac_of stereo16_fixed.flac 8000 2 16 -0 --no-padding -b 192
flac_of stereo16_lpc.flac 44100 2 16 -8 -b 4608
flac_of mono24_seektable.flac 48000 1 24 -5 -b 1152 -S 10x --no-padding
flac_of mono8_no_seektable.flac 11025 1 8 --no-seektable --no-padding
flac_of quad16.flac 16000 4 16 -5 -b 576 --no-padding
flac_of eight16_tags.flac 8000 8 16 -1 -b 256 -T TITLE=seed -T ARTIST=quorix --no-padding
flac_of stereo16.oga 8000 2 16 -5 --ogg --serial-number=7 -b 576 --no-padding
ffmpeg -v error -y -f lavfi -i color=red:size=8x8 -frames:v 1 "$tmp/cover.png"
flac_of mono16_picture.flac 8000 1 16 --no-padding --picture="$tmp/cover.png"

# Vorbis: mono to 5.1 and beyond; low and high quality (short and long
# blocks, floor and residue variants); comments; managed bitrate; libvorbis
# through ffmpeg with its own page sizes.
vorbis=$out/audio_vorbis_fuzz
tone "$tmp/q51.wav" 22050 6 16 0.2
tone "$tmp/o7.wav" 8000 7 16 0.2
tone "$tmp/s44short.wav" 44100 2 16 0.05
oggenc --quiet -q -1 "$tmp/m8.wav" -o "$vorbis/mono8k_q-1.ogg"
oggenc --quiet -q 10 "$tmp/s44short.wav" -o "$vorbis/stereo44k_q10.ogg"
oggenc --quiet -q 3 -c TITLE=seed -c ARTIST=quorix "$tmp/m22.wav" -o "$vorbis/mono22k_tags.ogg"
oggenc --quiet --managed -b 48 "$tmp/s16.wav" -o "$vorbis/stereo16k_managed.ogg"
oggenc --quiet -q 2 "$tmp/q51.wav" -o "$vorbis/surround51_22k.ogg"
oggenc --quiet -q 0 "$tmp/o7.wav" -o "$vorbis/seven8k.ogg"
ffmpeg -v error -y -i "$tmp/s48.wav" -c:a libvorbis -q:a 4 -page_duration 20000 \
  -fflags +bitexact -flags:a +bitexact "$vorbis/ffmpeg_small_pages.ogg"

# Opus: SILK, hybrid and CELT modes; mono and stereo; every frame duration.
opus=$out/audio_opus_fuzz
opusenc --quiet --serial 1 --bitrate 8 --framesize 60 "$tmp/m48.wav" "$opus/silk_nb_mono_60ms.opus"
opusenc --quiet --serial 1 --bitrate 20 --framesize 40 "$tmp/s48.wav" "$opus/silk_wb_stereo_40ms.opus"
opusenc --quiet --serial 1 --bitrate 32 --framesize 20 "$tmp/m48.wav" "$opus/hybrid_mono_20ms.opus"
opusenc --quiet --serial 1 --bitrate 96 --framesize 10 "$tmp/s48.wav" "$opus/celt_stereo_10ms.opus"
opusenc --quiet --serial 1 --bitrate 64 --framesize 5 "$tmp/s48.wav" "$opus/celt_stereo_5ms.opus"
opusenc --quiet --serial 1 --bitrate 48 --framesize 2.5 "$tmp/m48.wav" "$opus/celt_mono_2_5ms.opus"
ffmpeg -v error -y -i "$tmp/s48.wav" -c:a libopus -application lowdelay -b:a 24k \
  -fflags +bitexact -flags:a +bitexact "$opus/ffmpeg_lowdelay.opus"
ffmpeg -v error -y -i "$tmp/m48.wav" -c:a libopus -application voip -vbr off -b:a 12k \
  -fflags +bitexact -flags:a +bitexact "$opus/ffmpeg_voip_cbr.opus"

# AAC for the decoder shim: the configuration's length and bytes, a rate
# index and a channel count, then an ADTS stream by ffmpeg's encoder (mono to
# 5.1, 8 to 48 kHz, low and high bitrates). Some configurations say more than
# the stream holds: the SBR sync extension, explicit HE-AAC.
aac=$out/mfaac_decoder_fuzz
tone "$tmp/q51_48.wav" 48000 6 16 0.1
tone "$tmp/m44.wav" 44100 1 16 0.1
aac_seed() { # aac_seed NAME HEADER WAV [ffmpeg options...]
  local name=$1 header=$2 wav=$3
  shift 3
  ffmpeg -v error -y -i "$wav" -c:a aac "$@" -fflags +bitexact -flags:a +bitexact -f adts \
    "$tmp/seed.aac"
  { printf "$header"; cat "$tmp/seed.aac"; } >"$aac/$name"
}
aac_seed stereo48_lc '\x02\x11\x90\x00\x02' "$tmp/s48.wav" -b:a 128k
aac_seed mono44_lc '\x02\x12\x08\x01\x01' "$tmp/m44.wav" -b:a 64k
aac_seed surround51_48_lc '\x02\x11\xb0\x00\x06' "$tmp/q51_48.wav" -b:a 256k
aac_seed mono8_lc '\x02\x15\x88\x05\x01' "$tmp/m8.wav" -b:a 16k
aac_seed stereo44_sync_extension '\x05\x12\x10\x56\xe5\x00\x01\x02' "$tmp/s44.wav" -b:a 96k
aac_seed explicit_sbr '\x04\x2b\x11\x88\x00\x02\x02' "$tmp/s48.wav" -ar 24000 -b:a 32k
# Video decoder: tiny H.264 and HEVC streams from ffmpeg (B-frames, a crop,
# a size change), each behind the target's two setup bytes (codec, kind,
# create size; drains, holds, regions).
mfdec=$out/mfdec_units_fuzz
mkdir -p "$mfdec"
video() { # video FILE SIZE FRAMES ENCODER_OPTIONS...
  local file=$1 size=$2 frames=$3
  shift 3
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$frames" -pix_fmt yuv420p \
    "$@" "$file"
}
video "$tmp/a.h264" 64x48 4 -c:v libx264 -bf 2 -g 4
video "$tmp/b.h264" 62x46 3 -c:v libx264 -bf 0
video "$tmp/c.h264" 96x64 3 -c:v libx264 -bf 1
video "$tmp/a.hevc" 64x48 4 -c:v libx265 -x265-params log-level=none:bframes=2:repeat-headers=1
video "$tmp/b.hevc" 62x46 3 -c:v libx265 -x265-params log-level=none:bframes=0
seed() { # seed NAME SETUP PATTERN FILE...
  local name=$1 setup=$2 pattern=$3
  shift 3
  { printf "\\x$setup\\x$pattern"; cat "$@"; } >"$mfdec/$name"
}
seed h264_bframes_device 04 00 "$tmp/a.h264"
seed h264_bframes_software 06 00 "$tmp/a.h264"
seed h264_crop_unknown_size 00 30 "$tmp/b.h264"
seed h264_size_change 04 02 "$tmp/b.h264" "$tmp/c.h264"
seed h264_no_receive_queued 14 40 "$tmp/c.h264"
seed hevc_bframes_device 05 01 "$tmp/a.hevc"
seed hevc_crop_software 03 20 "$tmp/b.hevc"
seed hevc_size_change 07 10 "$tmp/b.hevc" "$tmp/a.hevc"

for dir in "$out"/*/; do
  echo "seeds: $(basename "$dir"): $(find "$dir" -type f | wc -l) files, $(du -sk "$dir" | cut -f1) KiB"
done
