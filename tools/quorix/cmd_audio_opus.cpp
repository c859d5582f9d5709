// quorix opus-roundtrip IN.wav OUT.wav [--bitrate N] [--app voip|audio|lowdelay]
#include <cstdio>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "wav.h"

namespace quorix::cli {
namespace {

std::optional<int32_t> application_named(const std::string &name) {
  if (name == "voip") return 2048;
  if (name == "audio") return 2049;
  if (name == "lowdelay") return 2051;
  error("--app wants voip, audio or lowdelay, not '" + name + "'");
  return std::nullopt;
}

int run_opus_roundtrip(const Args &args) {
  const auto parsed = parse_args(args, {"bitrate", "app"}, {});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("opus-roundtrip wants IN.wav and OUT.wav (try quorix --help)");
    return kExitUsage;
  }
  int32_t bitrate = 0;
  if (const auto text = parsed->value("bitrate")) {
    const auto value = parse_int("bitrate", *text);
    if (!value) return kExitUsage;
    if (*value < 500 || *value > 512000) {
      error("--bitrate wants 500 to 512000 bits per second");
      return kExitUsage;
    }
    bitrate = static_cast<int32_t>(*value);
  }
  int32_t application = 2049;
  if (const auto name = parsed->value("app")) {
    const auto mapped = application_named(*name);
    if (!mapped) return kExitUsage;
    application = *mapped;
  }
  WavAudio input;
  if (!read_wav(parsed->positional[0], input)) return kExitFailure;
  const auto trip =
      opus_round_trip(input.samples, input.channels, input.sample_rate, bitrate, application);
  if (!trip) return kExitFailure;
  std::printf("input: %d channels, %d Hz, %lld frames\n", input.channels, input.sample_rate,
              static_cast<long long>(input.frames()));
  std::printf("lookahead: %d frames\n", trip->lookahead);
  std::printf("packets: %lld of 20 ms, %lld bytes\n", static_cast<long long>(trip->packets),
              static_cast<long long>(trip->bytes));
  std::printf("bitrate: %.1f kb/s\n", trip->bits_per_second / 1000);
  std::printf("SNR: %.2f dB\n", trip->snr_db);
  if (!write_wav(parsed->positional[1], trip->output.data(), input.frames(), input.channels,
                 input.sample_rate, WavSampleFormat::kFloat32))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV, aligned with the input)\n",
              parsed->positional[1].c_str());
  return kExitOk;
}

const Registrar kOpusRoundtrip(Command{
    "opus-roundtrip", "IN.wav OUT.wav [--bitrate N] [--app voip|audio|lowdelay]",
    "encodes a WAV (8/12/16/24/48 kHz, 1 or 2 channels) through the Opus bridge in 20 ms "
    "frames, decodes it back aligned by the lookahead, prints bitrate and SNR",
    run_opus_roundtrip});

}  // namespace
}  // namespace quorix::cli
