// quorix opus-roundtrip IN.wav OUT.wav [--bitrate BPS] [--app voip|audio|lowdelay]
#include <cstdio>

#include "cli_util.h"
#include "cmd_audio_common.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "wav.h"
#include "wav_channels.h"

namespace quorix::cli {
namespace {

// What Opus codes: 6 kb/s to 510 kb/s.
constexpr int32_t kOpusMinBitrate = 6000;
constexpr int32_t kOpusMaxBitrate = 510000;

// Matching is exact, so "Voip" is refused like any other unknown word. The error is printed here,
// and the caller only turns the empty result into the usage exit code.
std::optional<int32_t> application_named(const std::string &name) {
  if (name == "voip") return 2048;
  if (name == "audio") return 2049;
  if (name == "lowdelay") return 2051;
  error("--app wants voip, audio or lowdelay, not '" + name + "'");
  return std::nullopt;
}

// Every option is checked before IN is read, so a usage error costs no decoding and leaves OUT
// unwritten. Bad arguments end with the usage code; trouble in reading, coding or writing ends
// with the failure code.
int run_opus_roundtrip(const ParsedArgs &parsed) {
  const std::string &in = parsed.positional[0];
  const std::string &out = parsed.positional[1];
  if (output_is_an_input("opus-roundtrip", out, {in}) ||
      !output_name_fits("opus-roundtrip", out, FileKind::kWav))
    return kExitUsage;
  // 0: the encoder's own choice for the rate and channels.
  int32_t bitrate = 0;
  if (const auto text = parsed.value("bitrate")) {
    // The parser gets the whole positive range so that a well-formed rate outside Opus's limits,
    // such as 5000, reaches the next check and its message naming those limits. Both limits are
    // themselves accepted.
    const auto value = parse_bitrate("bitrate", *text, 1, INT32_MAX);
    if (!value) return kExitUsage;
    if (*value < kOpusMinBitrate || *value > kOpusMaxBitrate) {
      error("--bitrate " + bitrate_text(*value) + " is outside what Opus codes usefully (" +
            bitrate_text(kOpusMinBitrate) + " to " + bitrate_text(kOpusMaxBitrate) + ")");
      return kExitUsage;
    }
    // A given rate is at least 6000 here, so 0 reaches the encoder only when the option is absent.
    bitrate = *value;
  }
  int32_t application = 2049;
  if (const auto name = parsed.value("app")) {
    const auto mapped = application_named(*name);
    if (!mapped) return kExitUsage;
    application = *mapped;
  }
  WavAudio input;
  if (!read_wav(in, input)) return kExitFailure;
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
  // Frame count, channels and rate come from the input, while the samples come from the trip
  // through a bare pointer. This relies on the trip returning as many frames as it was given.
  if (!write_wav(out, trip->output.data(), input.frames(), input.channels, input.sample_rate,
                 WavSampleFormat::kFloat32, wav_channel_mask(input.channels, ChannelOrder::kWav)))
    return kExitFailure;
  std::printf("wrote %s (32-bit float WAV, aligned with the input)\n", output_label(out).c_str());
  return kExitOk;
}

// The handler reads positional[0] and positional[1] without counting them, so the list of
// positional names must keep these two in this order.
const Registrar kOpusRoundtrip(Command{
    "opus-roundtrip",
    {"IN.wav", "OUT.wav"},
    "encodes a WAV through the Opus bridge and decodes it back, aligned; prints bitrate and SNR",
    {{"bitrate", "BPS",
      "the encoder's target, 6k to 510k (such as 64000, 64k); the encoder chooses when absent"},
     {"app", "voip|audio|lowdelay", "the encoder's application; audio when absent"}},
    "IN.wav: 1 or 2 channels at 8000, 12000, 16000, 24000 or 48000 Hz, any common sample\n"
    "format; \"-\" reads standard input. It is coded in 20 ms frames; OUT.wav (32-bit float,\n"
    "\"-\" for standard output) is the decoded audio aligned with the input by the encoder's\n"
    "lookahead. The summary gives the lookahead, the packets, the bitrate reached and the SNR\n"
    "against the input.",
    run_opus_roundtrip,
    1});

}  // namespace
}  // namespace quorix::cli
