// Annex B byte streams: splitting into NAL units and picking out the
// parameter sets (H.264 SPS/PPS, HEVC VPS/SPS/PPS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::codecs {

enum class VideoCodec { kH264, kHevc };

struct NalUnit {
  size_t start = 0;    // offset of the start code
  size_t payload = 0;  // offset of the NAL header (just after the start code)
  size_t end = 0;      // one past the last byte (the next start code or the end)
  int type = -1;       // nal_unit_type
};

// Every NAL unit of an Annex B stream, in order. Bytes before the first start
// code are not part of any unit.
std::vector<NalUnit> split_annexb(VideoCodec codec, std::span<const uint8_t> stream);

bool is_parameter_set(VideoCodec codec, int nal_type);

// The parameter set units that open the stream (before its first other unit),
// start codes included, concatenated.
std::vector<uint8_t> leading_parameter_sets(VideoCodec codec, std::span<const uint8_t> stream);

// All parameter set units of the stream, start codes included, concatenated.
std::vector<uint8_t> parameter_sets(VideoCodec codec, std::span<const uint8_t> stream);

}  // namespace platform::codecs
