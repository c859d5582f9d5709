// The Vorbis identification header: the first packet of a Vorbis stream.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quorix::audio {

struct VorbisIdHeader {
  int channels = 0;
  uint32_t sample_rate = 0;
  int short_block = 0;  // samples per block
  int long_block = 0;
};

// The packet's fields, if it is an identification header of Vorbis I that a
// decoder can use: version 0, at least one channel, a rate, block sizes from
// 64 to 8192 with the short one no longer than the long one, framing bit set.
std::optional<VorbisIdHeader> parse_vorbis_id_header(std::span<const uint8_t> packet);

}  // namespace quorix::audio
