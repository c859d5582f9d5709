// AAC through the library's shims: float PCM to access units and back, with
// the loops a host runs (send, receive until nothing, send again when the
// transform was full; drain at the end).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "aac_files.h"
#include "cli_util.h"

namespace quorix::cli {

// The rates and bitrates the system's AAC encoder takes.
bool encoder_takes_rate(int32_t sample_rate);
bool encoder_takes_bitrate(int32_t bits_per_second);
inline constexpr char kEncoderBitrates[] = "96000, 128000, 160000 or 192000 b/s";

// Encodes interleaved float PCM (1 or 2 channels). The track holds the
// configuration, the units and, as skip_start, the priming delay the unit
// times show (the first input's time less the first unit's). Prints why and
// returns nothing when the shim refuses.
std::optional<AacTrack> encode_through_shim(const std::vector<float> &pcm, int32_t channels,
                                            int32_t sample_rate, int32_t bitrate,
                                            Progress *progress);

struct DecodedAac {
  int32_t channels = 0;
  int32_t sample_rate = 0;
  std::vector<float> samples;  // interleaved, the container's trimming applied
  int64_t units = 0;
  int format_changes = 0;
  int refused_units = 0;      // damaged units the decoder could not read
  int64_t trimmed_start = 0;  // output frames dropped as priming
  int64_t trimmed_end = 0;    // output frames dropped as padding
  int64_t frames() const {
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
  }
};

// Decodes every unit of the track through the decoder shim. Prints why and
// returns nothing when the shim cannot be made or the format changes after
// audio came out.
std::optional<DecodedAac> decode_through_shim(const AacTrack &track, Progress *progress);

}  // namespace quorix::cli
