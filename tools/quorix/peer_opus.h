// The demo's Opus round trip done by a peer: ffmpeg's libopus encoder and
// decoder, at the rate and application the bridge was given, in 20 ms frames
// with constrained VBR (libopus's own default, which the bridge keeps), on
// the same input, measured as the bridge's round trip is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd_audio_common.h"

namespace quorix::cli {

struct OpusPeerJob {
  std::string input_wav;     // the input as a WAV file ffmpeg reads
  std::vector<float> input;  // the same samples, interleaved, to measure against
  int32_t channels = 0;
  int32_t sample_rate = 0;
  int32_t bitrate = 0;
  const char *application = "audio";  // voip, audio or lowdelay
  std::string scratch_prefix;         // where the peer's files go (suffixes are added)
};

// Packets, bytes, bit rate and SNR of ffmpeg's round trip (lookahead 0:
// ffmpeg's decoder drops the encoder's pre-skip itself). Prints why and
// returns nullopt when ffmpeg or ffprobe fails.
std::optional<OpusRoundTrip> ffmpeg_opus_round_trip(const OpusPeerJob &job);

}  // namespace quorix::cli
