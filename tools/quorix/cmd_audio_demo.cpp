// Demo steps of the audio family: the committed samples decoded through the
// one-shot and the stream exports, then an Opus round trip of one of them.
#include <cstdio>
#include <string>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "demo_peer.h"
#include "peer_opus.h"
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
                  one_shot.sample_rate, WavSampleFormat::kFloat32, one_shot.channel_mask);
    std::printf("   %-22s %-10s %d ch %5d Hz %6lld frames (%.2f s), stream %s, seek %s\n", name,
                audio_format_name(format), one_shot.channels, one_shot.sample_rate,
                static_cast<long long>(one_shot.frames()),
                static_cast<double>(one_shot.frames()) / one_shot.sample_rate,
                agree ? "agrees" : "DIFFERS", second_half.seek_ok ? "ok" : "FAILED");
    if (!agree || !second_half.seek_ok || !written) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

// The 48 kHz Vorbis sample, decoded, through Opus at four settings, each
// beside ffmpeg's libopus round trip of the same samples at the same
// settings. Both run libopus with the same parameters, so the figures should
// agree; a low SNR both share is the codec at that rate (and SILK, for voip),
// which keeps the sound rather than the waveform.
int demo_opus(const DemoContext &context) {
  AudioFileFormat format = AudioFileFormat::kUnknown;
  DecodedAudio audio;
  if (!load_and_decode(context, "audio_chord_48k.ogg", {}, format, audio)) return 1;
  OpusPeerJob peer_job;
  peer_job.input_wav = context.scratch_dir + "/opus_input.wav";
  if (!write_wav(peer_job.input_wav, audio.samples.data(), audio.frames(), audio.channels,
                 audio.sample_rate, WavSampleFormat::kFloat32, audio.channel_mask))
    return 1;
  peer_job.input = audio.samples;
  peer_job.channels = audio.channels;
  peer_job.sample_rate = audio.sample_rate;

  struct Setting {
    const char *name;
    int32_t bitrate;
    int32_t application;
    const char *application_name;
  };
  // The same input, settings and measure: SNR within 0.5 dB, bit rate within
  // 5% (today both are equal to the last digit). The margin covers only how
  // each side pads the last frame, so a bridge that sets the encoder up
  // otherwise or misaligns its output shows here.
  constexpr double kSnrMarginDb = 0.5;
  constexpr double kRateMargin = 0.05;
  print_comparison_heading(
      "ffmpeg's libopus does the same round trip (same input, rate, application, VBR, 20 ms "
      "frames, SNR measured the same way); pass: SNR within 0.5 dB, rate within 5%. A low SNR "
      "both share is Opus at that rate: it keeps the sound, not the waveform.",
      "ffmpeg (libopus)");
  int failures = 0;
  for (const Setting &s : {Setting{"audio 128 kb/s", 128000, 2049, "audio"},
                           Setting{"audio 48 kb/s", 48000, 2049, "audio"},
                           Setting{"voip 32 kb/s", 32000, 2048, "voip"},
                           Setting{"lowdelay 96 kb/s", 96000, 2051, "lowdelay"}}) {
    const auto ours =
        opus_round_trip(audio.samples, audio.channels, audio.sample_rate, s.bitrate, s.application);
    peer_job.bitrate = s.bitrate;
    peer_job.application = s.application_name;
    peer_job.scratch_prefix =
        context.scratch_dir + "/opus_peer_" + s.application_name + std::to_string(s.bitrate);
    const auto peer = ffmpeg_opus_round_trip(peer_job);
    if (!ours || !peer) {
      ++failures;
      continue;
    }
    const auto figures = [](const OpusRoundTrip &trip) {
      char text[64];
      std::snprintf(text, sizeof text, "%5.1f kb/s, SNR %4.1f dB", trip.bits_per_second / 1000,
                    trip.snr_db);
      return std::string(text);
    };
    const bool pass = within_margin_below(ours->snr_db, peer->snr_db, kSnrMarginDb) &&
                      ours->bits_per_second <= peer->bits_per_second * (1 + kRateMargin);
    if (!print_comparison({s.name, figures(*ours), figures(*peer), pass})) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

const Registrar kDecodeStep(DemoStep{10, "audio: MP3, FLAC, Ogg FLAC and Vorbis decoding",
                                     demo_decode});
const Registrar kOpusStep(DemoStep{11, "audio: Opus round trips", demo_opus});

}  // namespace
}  // namespace quorix::cli
