// Demo step of the AAC shims: a short sample through the encoder shim and
// back through the decoder shim, beside ffmpeg's own AAC encoder and decoder
// on the same input at the same bitrate, both judged by the band SNR against
// the input.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "aac_session.h"
#include "audio_quality.h"
#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "demo_peer.h"
#include "wav.h"
#include "wav_channels.h"

namespace quorix::cli {
namespace {

// Ours may fall short of ffmpeg's by this much. Both are libavcodec's AAC
// encoder at the same settings; ours takes the input as 16-bit samples
// (quantisation noise near -98 dB, far under the codec's), so the figures
// agree to a few hundredths of a dB. A slip of the shims (alignment, rate,
// channels, a lost or repeated unit) costs several dB.
constexpr double kMarginDb = 0.5;

struct RoundTrip {
  double band_snr_db = 0;
  double kilobits_per_second = 0;
  int64_t frames = 0;
};

// ffmpeg's AAC encoder to M4A, then ffmpeg's decoder (which trims the
// priming), on the WAV at `wav`.
std::optional<RoundTrip> ffmpeg_round_trip(const std::string &wav, const std::string &m4a,
                                           const std::vector<float> &input, int32_t channels,
                                           int32_t rate, int32_t bitrate) {
  if (!run_peer({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a",
                 std::to_string(bitrate), m4a})) {
    error("ffmpeg could not encode " + wav);
    return std::nullopt;
  }
  const std::optional<std::string> raw =
      run_peer({"ffmpeg", "-v", "error", "-i", m4a, "-f", "f32le", "-"});
  if (!raw || raw->size() < sizeof(float)) {
    error("ffmpeg could not decode " + m4a);
    return std::nullopt;
  }
  std::vector<float> decoded(raw->size() / sizeof(float));
  std::memcpy(decoded.data(), raw->data(), decoded.size() * sizeof(float));
  std::vector<uint8_t> file;
  if (!read_file(m4a, file)) return std::nullopt;
  RoundTrip trip;
  trip.band_snr_db = band_snr_db(input, decoded, channels, rate);
  trip.frames = static_cast<int64_t>(decoded.size()) / channels;
  const double seconds = static_cast<double>(input.size() / static_cast<size_t>(channels)) / rate;
  trip.kilobits_per_second = static_cast<double>(file.size()) * 8 / seconds / 1000;
  return trip;
}

// The encoder shim to M4A, then the decoder shim (the priming trimmed).
std::optional<RoundTrip> shim_round_trip(const std::string &m4a, const std::vector<float> &input,
                                         int32_t channels, int32_t rate, int32_t bitrate) {
  const int64_t frames = static_cast<int64_t>(input.size()) / channels;
  const std::optional<AacTrack> track =
      encode_through_shim(input, channels, rate, bitrate, nullptr);
  std::vector<uint8_t> file;
  if (!track || !write_mp4(m4a, *track, frames) || !read_file(m4a, file)) return std::nullopt;
  const std::optional<DecodedAac> decoded = decode_through_shim(*track, nullptr);
  if (!decoded) return std::nullopt;
  const auto bytes = static_cast<int64_t>(file.size());
  RoundTrip trip;
  trip.band_snr_db = band_snr_db(input, decoded->samples, channels, rate);
  trip.frames = decoded->frames();
  const double seconds = static_cast<double>(input.size() / static_cast<size_t>(channels)) / rate;
  trip.kilobits_per_second = static_cast<double>(bytes) * 8 / seconds / 1000;
  return trip;
}

std::string figures(const RoundTrip &trip) {
  char text[96];
  std::snprintf(text, sizeof text, "band SNR %5.2f dB, %6.1f kb/s, %lld frames", trip.band_snr_db,
                trip.kilobits_per_second, static_cast<long long>(trip.frames));
  return text;
}

int demo_aac(const DemoContext &context) {
  struct Case {
    const char *sample;
    bool mono;
    int32_t bitrate;
  };
  std::printf(
      "   ours (encoder and decoder shims) | ffmpeg's AAC encoder and decoder, same input and "
      "bitrate, both as M4A; pass: band SNR within %.1f dB and the length within one frame of "
      "ffmpeg's\n",
      kMarginDb);
  int failures = 0;
  for (const Case &c :
       {Case{"audio_chord_48k.ogg", false, 128000}, Case{"audio_chord_44k.mp3", true, 96000}}) {
    std::vector<uint8_t> bytes;
    DecodedAudio audio;
    if (!read_file(context.samples_dir + "/" + c.sample, bytes) ||
        !decode_audio(bytes, detect_audio_format(bytes), {}, audio, c.sample)) {
      ++failures;
      continue;
    }
    std::vector<float> input = std::move(audio.samples);
    int32_t channels = audio.channels;
    if (c.mono && channels == 2) {
      for (size_t i = 0; i < input.size() / 2; ++i)
        input[i] = 0.5f * (input[2 * i] + input[2 * i + 1]);
      input.resize(input.size() / 2);
      channels = 1;
    }
    const std::string base = context.scratch_dir + "/aac_" + std::to_string(audio.sample_rate);
    if (!write_wav(base + ".wav", input.data(), static_cast<int64_t>(input.size()) / channels,
                   channels, audio.sample_rate, WavSampleFormat::kFloat32,
                   wav_channel_mask(channels, ChannelOrder::kWav))) {
      ++failures;
      continue;
    }
    const auto ours =
        shim_round_trip(base + "_ours.m4a", input, channels, audio.sample_rate, c.bitrate);
    const auto peer = ffmpeg_round_trip(base + ".wav", base + "_ffmpeg.m4a", input, channels,
                                        audio.sample_rate, c.bitrate);
    if (!ours || !peer) {
      ++failures;
      continue;
    }
    const bool pass = !std::isnan(ours->band_snr_db) &&
                      ours->band_snr_db >= peer->band_snr_db - kMarginDb &&
                      std::llabs(ours->frames - peer->frames) <= 1024;
    std::printf("   %5d Hz %s %3d kb/s  %s | %s  %s\n", audio.sample_rate,
                channels == 1 ? "mono  " : "stereo", c.bitrate / 1000, figures(*ours).c_str(),
                figures(*peer).c_str(), pass ? "pass" : "FAIL");
    if (!pass) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

const Registrar kAacStep(DemoStep{12, "audio: AAC round trips through the shims", demo_aac});

}  // namespace
}  // namespace quorix::cli
