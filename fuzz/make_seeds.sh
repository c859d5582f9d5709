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

# Call-sequence targets: programs of a host's calls, then a payload of real
# media (each target's comment gives its operations and their argument
# bytes). The calls are hex bytes, one call a line; "* N" repeats a line. The
# programs are what a careful host does and what a careless one does: receive
# before any send, drain twice, send after a drain, destroy with frames held
# and release them afterwards, arguments that must be refused.
program() { # program FILE PAYLOAD_FILE... <CALLS
  local file=$1 hex
  shift
  hex=$(awk '{ sub(/#.*/, ""); n = 1
               if (match($0, /\* *[0-9]+/)) { n = substr($0, RSTART + 1) + 0; $0 = substr($0, 1, RSTART - 1) }
               gsub(/[ \t]/, ""); for (i = 0; i < n; ++i) printf "%s", $0 }')
  mkdir -p "$(dirname "$file")"
  {
    printf "$(printf '\\x%02x' $((${#hex} / 2)))"
    printf "$(echo "$hex" | sed 's/../\\x&/g')"
    cat "$@"
  } >"$file"
}
printf '\x00' >"$tmp/h264.codec"
printf '\x01' >"$tmp/hevc.codec"

calls=$out/mfdec_calls_fuzz
program "$calls/h264_device_host" "$tmp/h264.codec" "$tmp/a.h264" <<'EOF'
00 00 00 01 01                # create: the shim's device, H.264, 64 x 48
02 00 00 01 01  04 00 01 * 5  # send a unit, receive
05 00                         # drain
04 00 01 * 4                  # receive what the drain gave
06 00 00 01 00 00 00 00       # map frame 0 whole
06 00 00 00 02 01 01 01       # map (3, 5, 100, 50) of it
06 00 00 02 00 00 00 00       # map it whole into one byte too few
08 00                         # open its shared handle elsewhere
07 00 00 * 2                  # release two frames
01 00                         # destroy with frames still held
EOF
program "$calls/hevc_software_careless" "$tmp/hevc.codec" "$tmp/a.hevc" <<'EOF'
00 02 01 00 00                # create: software HEVC, size unknown
04 00 01                      # receive before any send
05 00  05 00                  # drain twice
02 00 00 00 01 * 4            # send four units, no receive
05 00                         # drain
02 00 00 00 00 * 2            # send after the drain
04 00 01 * 3                  # receive three frames and hold them
04 00 00                      # receive without a record
01 00                         # destroy with frames held
06 00 00 01 00 00 00 00       # map with no decoder left
07 00 00 * 2                  # release frames of the destroyed decoder
07 00 ff                      # release nothing
EOF
program "$calls/h264_two_decoders_crop" "$tmp/h264.codec" "$tmp/b.h264" <<'EOF'
00 01 00 00 00                # create on a device of the host's
00 03 00 04 04                # create software, 62 x 46, on the host's device
02 00 00 01 01  02 01 00 01 01 * 3
04 00 01  04 01 01 * 3        # receive from both
06 01 00 00 03 02 02 02       # map decoder 0's frame through decoder 1
06 00 00 00 04 04 06 06       # map from (-1, -1)
05 00  05 01                  # drain both
04 01 01 * 2
01 00                         # destroy one with frames held
07 00 00 * 2
01 00
EOF

calls=$out/mfaac_decoder_calls_fuzz
aac_stream() { # aac_stream OUT WAV [ffmpeg options...]
  local file=$1 wav=$2
  shift 2
  ffmpeg -v error -y -i "$wav" -c:a aac "$@" -fflags +bitexact -flags:a +bitexact -f adts "$file"
}
aac_stream "$tmp/s48.aac" "$tmp/s48.wav" -b:a 128k
aac_stream "$tmp/m44.aac" "$tmp/m44.wav" -b:a 64k
aac_stream "$tmp/q51.aac" "$tmp/q51_48.wav" -b:a 256k
program "$calls/stereo48_host" "$tmp/s48.aac" <<'EOF'
00 00 00 00                   # create: LC 48 kHz stereo configuration, 48000, 2
02 00 00 01  04 00 01  04 00 01 * 10
06 00                         # drain
04 00 01 * 3
01 00                         # destroy
EOF
program "$calls/mono44_careless" "$tmp/m44.aac" <<'EOF'
04 00 01                      # receive with no decoder
00 04 01 01                   # create: LC 44.1 kHz mono, 44100, 1
04 00 01                      # receive before any send
06 00  06 00                  # drain twice
02 00 00 00 * 5
02 00 03 00                   # send no bytes with a length
02 00 07 00                   # send bytes with no length
06 80                         # drain through the encoder's export
04 00 01 * 4
02 00 00 00 * 3               # send after the drain
00 02 00 00 00                # create without a configuration
00 01 02 12 08 01 01          # create from two bytes of the program
07                            # ask whether a decoder exists
01 81                         # destroy through the encoder's export
01 00
EOF
program "$calls/surround51_host" "$tmp/q51.aac" <<'EOF'
00 08 00 02                   # create: LC 48 kHz 5.1, 48000, 6
02 00 00 01  04 00 01 * 6
06 00
04 00 01 * 2
01 00
EOF

calls=$out/mfaac_encoder_calls_fuzz
sox -D -n -r 48000 -c 2 -e floating-point -b 32 -t raw "$tmp/s48.f32" synth 0.005 sine 440 gain -6
program "$calls/stereo48_host" "$tmp/s48.f32" <<'EOF'
00 00 00 00                   # create: 48000 Hz, stereo, 128 kb/s
02 00 00                      # read the configuration
02 00 01                      # into one byte too few
03 00 00 00 00  05 00 01  05 00 01 * 8
06 00                         # drain
05 00 01 * 4
01 00
EOF
program "$calls/mono44_careless" "$tmp/s48.f32" <<'EOF'
05 00 01                      # receive with no encoder
00 01 01 01                   # create: 44100 Hz, mono, 96 kb/s
00 00 03 00                   # create with 3 channels
03 00 00 02 00                # send 0 frames
03 00 01 00 00                # send no PCM
06 00  06 00                  # drain twice
03 00 00 00 00 * 3            # send after the drain
02 01 00                      # configuration of no encoder
05 00 01  05 00 00            # receive, then without a record
07                            # ask whether an encoder exists
01 80                         # destroy through the decoder's export
EOF

calls=$out/mfenc_calls_fuzz
ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -pix_fmt nv12 -f rawvideo \
  "$tmp/frames.nv12"
program "$calls/h264_nv12_host" "$tmp/frames.nv12" <<'EOF'
00 00 00 00 00 00 00 00 00    # create: hardware H.264, 64 x 48, 100 kb/s, 30/1
02 00 00 01 01  04 00 01  04 00 01 * 5
05 00 00                      # drain
05 00 01                      # poll the drain
04 00 01 * 4
06 00 00                      # extradata
0e 00 00                      # queries and the name
08 00 00 00                   # the last error
01 00
EOF
program "$calls/textures_host" "$tmp/frames.nv12" <<'EOF'
00 00 00 00 00 00 00 00 00    # create: hardware H.264, 64 x 48
0a 00 00 00 3f 2f  04 00 01   # a new legacy-shared B8G8R8A8 texture, receive
0a 00 08 00 3f 2f  04 00 01   # a new keyed-mutex texture
0a 00 01 00 00                # the first texture again
0b 00 00                      # repeat the last
04 00 01 * 2
0d 00 01 00                   # luma of the first texture
0d 00 00 1f 1f                # luma of a new 32 x 32 texture
0c 00                         # drop the imports
0b 00 00                      # repeat with no last texture
09 00 82 00                   # an NV12 texture's NT handle at the encoder's size
04 00 01
09 00 03 00 3f 2f             # an RGB texture's legacy handle
09 00 04 00 00 00             # a pipe's descriptor as a handle
0a 00 02 00 1f 17             # an NV12 texture where RGB is expected
10 00                         # the host drops a texture
0a 00 88 00 3f 2f             # a keyed-mutex texture whose mutex the host holds
05 00 00
04 00 01 * 3
01 00
EOF
program "$calls/software_careless" "$tmp/frames.nv12" <<'EOF'
04 00 01                      # receive with no encoder
00 02 00 04 04 00 00 00 00    # create: software H.264, 3 x 3
02 00 01 00 00                # a frame one byte short
08 00 00 00                   # its error text
02 00 80 00 00                # no frame at all
07 00 02  04 00 01  05 00 01  # fault 2: no packets, drain done
07 00 04                      # fault 3, refused
07 00 01  05 00 01            # fault 1: the drain never ends
07 00 00
05 00 00  05 00 00            # drain twice
02 00 00 00 00                # send after the drain
0a 00 00 00 02 02             # a texture to an encoder without a device
0d 00 03                      # luma without a texture
0c 00  0b 00 00               # drop imports, repeat with nothing to repeat
0e 00 01                      # the name into one byte
0f 00 00 01  0f 01 01 00      # list hardware encoders, with and without a buffer
00 01 00 00 00 01 01 01 00    # create on the host's device, defaults for the rest
01 00  01 00
EOF

for dir in "$out"/*/; do
  echo "seeds: $(basename "$dir"): $(find "$dir" -type f | wc -l) files, $(du -sk "$dir" | cut -f1) KiB"
done
