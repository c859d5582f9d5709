// A WAV file made into an AAC track through the AAC encoder shim, as
// `aac-encode` and `encode-video --audio` do it: mono or stereo, resampled
// with libswresample to 48 kHz when the encoder does not take its rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "aac_files.h"

namespace quorix::cli {

struct WavAsAac {
  AacTrack track;
  int32_t channels = 0;
  int32_t sample_rate = 0;  // as encoded
  int32_t input_rate = 0;   // as the file holds it
  int64_t frames = 0;       // of the input, at the encoded rate
  bool resampled() const { return input_rate != sample_rate; }
  double seconds() const { return sample_rate > 0 ? static_cast<double>(frames) / sample_rate : 0; }
};

// An AAC bitrate option (--`option`): "128000", "128k", ... of the rates the
// encoder takes. Prints why and returns nothing for another.
std::optional<int32_t> parse_aac_bitrate(const std::string &option, const std::string &text);

// Prints why and returns nothing when the file cannot be read, has other
// than one or two channels, or the encoder refuses it. `command` names who
// asks in the messages; progress is shown in seconds, after
// `progress_label`.
std::optional<WavAsAac> encode_wav_to_aac(const std::string &path, int32_t bitrate,
                                          const std::string &command,
                                          const std::string &progress_label);

}  // namespace quorix::cli
