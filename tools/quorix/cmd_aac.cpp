// quorix aac-encode IN.wav OUT.m4a|OUT.aac [--bitrate N]
// quorix aac-decode IN.m4a|IN.mp4|IN.aac OUT.wav
// and the AAC lines of `quorix probe`.
#include "cmd_aac.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <memory>
#include <string>

#include "aac_files.h"
#include "aac_session.h"
#include "cli_util.h"
#include "command.h"
#include "quorix_codecs.h"
#include "wav.h"

namespace quorix::cli {
namespace {

constexpr int32_t kDefaultBitrate = 128000;
constexpr int32_t kResampleRate = 48000;

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Interleaved float at `from` Hz to `to` Hz with libswresample.
std::optional<std::vector<float>> resample(const std::vector<float> &in, int32_t channels,
                                           int32_t from, int32_t to) {
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, channels);
  SwrContext *raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, to, &layout, AV_SAMPLE_FMT_FLT, from, 0,
                          nullptr) < 0 ||
      swr_init(raw) < 0) {
    swr_free(&raw);
    error("cannot resample " + std::to_string(from) + " Hz to " + std::to_string(to) + " Hz");
    return std::nullopt;
  }
  std::unique_ptr<SwrContext, void (*)(SwrContext *)> swr(raw, [](SwrContext *s) { swr_free(&s); });
  const int in_frames = static_cast<int>(in.size() / static_cast<size_t>(channels));
  std::vector<float> out(static_cast<size_t>(swr_get_out_samples(swr.get(), in_frames) + 64) *
                         channels);
  const auto *source = reinterpret_cast<const uint8_t *>(in.data());
  auto *target = reinterpret_cast<uint8_t *>(out.data());
  const int capacity = static_cast<int>(out.size() / static_cast<size_t>(channels));
  const int got = swr_convert(swr.get(), &target, capacity, &source, in_frames);
  if (got < 0) return std::nullopt;
  uint8_t *rest = target + static_cast<size_t>(got) * channels * sizeof(float);
  const int flushed = swr_convert(swr.get(), &rest, capacity - got, nullptr, 0);
  out.resize(static_cast<size_t>(got + std::max(flushed, 0)) * channels);
  return out;
}

int run_aac_encode(const Args &args) {
  const auto parsed = parse_args(args, {"bitrate"}, {});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("aac-encode wants IN.wav and OUT.m4a or OUT.aac (try quorix --help)");
    return kExitUsage;
  }
  const std::string &out_path = parsed->positional[1];
  const bool adts = ends_with(out_path, ".aac");
  if (!adts && !ends_with(out_path, ".m4a") && !ends_with(out_path, ".mp4")) {
    error("aac-encode writes .m4a, .mp4 (MP4) or .aac (ADTS), not " + out_path);
    return kExitUsage;
  }
  int32_t bitrate = kDefaultBitrate;
  if (const auto text = parsed->value("bitrate")) {
    const auto value = parse_int("bitrate", *text);
    if (!value) return kExitUsage;
    if (*value <= 0 || *value > 1000000) {
      error("--bitrate wants bits per second (96000, 128000, 160000 or 192000)");
      return kExitUsage;
    }
    bitrate = static_cast<int32_t>(*value);
  }
  WavAudio input;
  if (!read_wav(parsed->positional[0], input)) return kExitFailure;
  if (input.channels != 1 && input.channels != 2) {
    error("aac-encode takes mono or stereo; " + parsed->positional[0] + " has " +
          std::to_string(input.channels) + " channels");
    return kExitFailure;
  }
  av_log_set_level(AV_LOG_ERROR);
  std::vector<float> pcm = std::move(input.samples);
  int32_t rate = input.sample_rate;
  if (!encoder_takes_rate(rate)) {
    std::printf("resampling %d Hz to %d Hz (the AAC encoder takes 44100 or 48000 Hz)\n", rate,
                kResampleRate);
    auto resampled = resample(pcm, input.channels, rate, kResampleRate);
    if (!resampled) return kExitFailure;
    pcm = std::move(*resampled);
    rate = kResampleRate;
  }
  const int64_t frames = static_cast<int64_t>(pcm.size()) / input.channels;
  std::optional<AacTrack> track;
  {
    Progress progress("encoding", frames);
    track = encode_through_shim(pcm, input.channels, rate, bitrate, &progress);
  }
  if (!track) return kExitFailure;
  const bool written = adts ? write_adts(out_path, *track) : write_mp4(out_path, *track, frames);
  if (!written) return kExitFailure;
  int64_t bytes = 0;
  for (const auto &unit : track->units) bytes += static_cast<int64_t>(unit.size());
  const double seconds = static_cast<double>(frames) / rate;
  std::printf("input: %d channel(s), %d Hz, %lld frames (%.2f s)\n", input.channels, rate,
              static_cast<long long>(frames), seconds);
  std::printf("units: %zu of 1024 frames, %lld bytes\n", track->units.size(),
              static_cast<long long>(bytes));
  std::printf("bitrate: asked %d b/s, reached %.1f kb/s\n", bitrate,
              seconds > 0 ? static_cast<double>(bytes) * 8 / seconds / 1000 : 0.0);
  std::printf("delay: %lld frames of priming%s\n", static_cast<long long>(track->skip_start),
              adts ? " (ADTS cannot record it)" : ", recorded in the MP4 edit list");
  std::printf("wrote %s (%s)\n", out_path.c_str(), adts ? "ADTS" : "MP4");
  return kExitOk;
}

int run_aac_decode(const Args &args) {
  const auto parsed = parse_args(args, {}, {});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("aac-decode wants IN.m4a, IN.mp4 or IN.aac and OUT.wav (try quorix --help)");
    return kExitUsage;
  }
  av_log_set_level(AV_LOG_ERROR);
  AacTrack track;
  if (!read_aac_file(parsed->positional[0], track)) return kExitFailure;
  std::optional<DecodedAac> decoded;
  {
    Progress progress("decoding", static_cast<int64_t>(track.units.size()));
    decoded = decode_through_shim(track, &progress);
  }
  if (!decoded) return kExitFailure;
  if (decoded->channels == 0) {
    error(parsed->positional[0] + ": no audio came out of the decoder");
    return kExitFailure;
  }
  std::printf("input: %s, %zu units, AudioSpecificConfig %zu B, %d Hz, %d channel(s) declared\n",
              track.container, track.units.size(), track.asc.size(), track.sample_rate,
              track.channels);
  std::printf("decoded: %d channel(s), %d Hz, %lld frames (%.2f s)\n", decoded->channels,
              decoded->sample_rate, static_cast<long long>(decoded->frames()),
              static_cast<double>(decoded->frames()) / decoded->sample_rate);
  std::printf("format changes: %d\n", decoded->format_changes);
  if (decoded->refused_units > 0)
    std::printf("damaged units skipped: %d\n", decoded->refused_units);
  if (track.skip_start > 0 || track.skip_end > 0)
    std::printf("trimmed: %lld frames of priming, %lld of padding (from the container)\n",
                static_cast<long long>(track.skip_start), static_cast<long long>(track.skip_end));
  if (!write_wav(parsed->positional[1], decoded->samples.data(), decoded->frames(),
                 decoded->channels, decoded->sample_rate, WavSampleFormat::kFloat32))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV)\n", parsed->positional[1].c_str());
  return kExitOk;
}

const Registrar kAacEncode(Command{
    "aac-encode", "IN.wav OUT.m4a|OUT.aac [--bitrate N]",
    "encodes a mono or stereo WAV to AAC-LC through the AAC encoder shim (other rates than "
    "44.1/48 kHz resampled to 48 kHz), as MP4 with the priming recorded or as ADTS",
    run_aac_encode});
const Registrar kAacDecode(Command{
    "aac-decode", "IN.m4a|IN.mp4|IN.aac OUT.wav",
    "decodes AAC from MP4/M4A or ADTS through the AAC decoder shim to a float WAV, the "
    "container's priming trimmed",
    run_aac_decode});

}  // namespace

bool report_aac_shims() {
  std::printf("AAC decoder\n  has_mft: %d\n", quorix_shim_mfaac_dec_has_mft());
  const uint8_t stereo_48k[2] = {0x11, 0x90};
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(stereo_48k, 2, 48000, 2);
  std::printf("  create AAC-LC 48000 Hz stereo: %s\n", decoder ? "ok" : "failed");
  quorix_shim_mfaac_dec_destroy(decoder);
  std::printf("AAC encoder\n  has_mft: %d\n", quorix_shim_mfaac_enc_has_mft());
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, kDefaultBitrate);
  if (encoder) {
    uint8_t asc[64] = {};
    const int32_t length = quorix_shim_mfaac_enc_get_asc(encoder, asc, sizeof asc);
    std::printf("  create 48000 Hz stereo 128 kb/s: ok, AudioSpecificConfig");
    for (int32_t i = 0; i < length; ++i) std::printf(" %02X", asc[i]);
    std::printf("\n");
  } else {
    std::printf("  create 48000 Hz stereo 128 kb/s: failed\n");
  }
  quorix_shim_mfaac_enc_destroy(encoder);
  return decoder && encoder;
}

}  // namespace quorix::cli
