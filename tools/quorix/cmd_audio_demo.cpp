// Demo steps of the audio family: the committed samples decoded through the
// one-shot and the stream exports, then an Opus round trip of one of them.
#include <cstdio>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "wav.h"

namespace quorix::cli {
namespace {

const char *const kSamples[] = {"audio_chord_44k.mp3", "audio_chord_16k.flac",
                                "audio_chord_16k.oga", "audio_chord_48k.ogg"};

bool load_and_decode(const DemoContext &context, const char *name, const StreamOptions &stream,
                     AudioFileFormat &format, DecodedAudio &audio) {
  std::vector<uint8_t> bytes;
  if (!read_file(context.samples_dir + "/" + name, bytes)) return false;
  format = detect_audio_format(bytes);
  return decode_audio(bytes, format, stream, audio, name);
}

// Every sample: one-shot and stream agree on the frames, and a stream seek to
// the middle reads the second half.
int demo_decode(const DemoContext &context) {
  int failures = 0;
  for (const char *name : kSamples) {
    AudioFileFormat format = AudioFileFormat::kUnknown;
    DecodedAudio one_shot, streamed, second_half;
    StreamOptions stream;
    stream.enabled = true;
    stream.chunk_frames = 1000;
    if (!load_and_decode(context, name, {}, format, one_shot) ||
        !load_and_decode(context, name, stream, format, streamed)) {
      ++failures;
      continue;
    }
    stream.seek_frame = one_shot.frames() / 2;
    load_and_decode(context, name, stream, format, second_half);
    const bool agree = one_shot.frames() == streamed.frames() &&
                       second_half.frames() == one_shot.frames() - *stream.seek_frame;
    const std::string out = context.scratch_dir + "/" + name + ".wav";
    const bool written =
        write_wav(out, one_shot.samples.data(), one_shot.frames(), one_shot.channels,
                  one_shot.sample_rate, WavSampleFormat::kFloat32);
    std::printf("   %-22s %-10s %d ch %5d Hz %6lld frames (%.2f s), stream %s, seek %s\n", name,
                audio_format_name(format), one_shot.channels, one_shot.sample_rate,
                static_cast<long long>(one_shot.frames()),
                static_cast<double>(one_shot.frames()) / one_shot.sample_rate,
                agree ? "agrees" : "DIFFERS", second_half.seek_ok ? "ok" : "FAILED");
    if (!agree || !second_half.seek_ok || !written) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

// The 48 kHz Vorbis sample, decoded, through Opus at three settings.
int demo_opus(const DemoContext &context) {
  AudioFileFormat format = AudioFileFormat::kUnknown;
  DecodedAudio audio;
  if (!load_and_decode(context, "audio_chord_48k.ogg", {}, format, audio)) return 1;
  struct Setting {
    const char *name;
    int32_t bitrate;
    int32_t application;
  };
  int failures = 0;
  bool first = true;
  for (const Setting &s :
       {Setting{"audio 128 kb/s", 128000, 2049}, Setting{"audio 48 kb/s", 48000, 2049},
        Setting{"voip 32 kb/s", 32000, 2048}, Setting{"lowdelay 96 kb/s", 96000, 2051}}) {
    const auto trip =
        opus_round_trip(audio.samples, audio.channels, audio.sample_rate, s.bitrate, s.application);
    if (!trip) {
      ++failures;
      continue;
    }
    std::printf("   %-17s lookahead %3d, %lld packets, %6.1f kb/s, SNR %5.1f dB\n", s.name,
                trip->lookahead, static_cast<long long>(trip->packets),
                trip->bits_per_second / 1000, trip->snr_db);
    // At a generous rate the waveform comes back close: encode, decode and the
    // alignment all work. Lower rates (and SILK, for voip) keep the sound
    // rather than the waveform, so their SNR is only reported.
    if (first && trip->snr_db < 12) ++failures;
    first = false;
  }
  return failures == 0 ? 0 : 1;
}

const Registrar kDecodeStep(DemoStep{10, "audio: MP3, FLAC, Ogg FLAC and Vorbis decoding",
                                     demo_decode});
const Registrar kOpusStep(DemoStep{11, "audio: Opus round trips", demo_opus});

}  // namespace
}  // namespace quorix::cli
