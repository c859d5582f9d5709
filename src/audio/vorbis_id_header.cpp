#include "audio/vorbis_id_header.h"

#include <cstring>

namespace quorix::audio {
namespace {

constexpr size_t kIdHeaderSize = 30;

uint32_t load_le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::optional<VorbisIdHeader> parse_vorbis_id_header(std::span<const uint8_t> packet) {
  if (packet.size() < kIdHeaderSize || packet[0] != 1 ||
      std::memcmp(packet.data() + 1, "vorbis", 6) != 0)
    return std::nullopt;
  const uint8_t *p = packet.data();
  if (load_le32(p + 7) != 0) return std::nullopt;  // version
  VorbisIdHeader header;
  header.channels = p[11];
  header.sample_rate = load_le32(p + 12);
  // Bytes 16 to 27 are bit rates, hints only.
  const int short_exponent = p[28] & 0x0F;
  const int long_exponent = p[28] >> 4;
  if (header.channels < 1 || header.sample_rate < 1 || short_exponent < 6 || long_exponent > 13 ||
      short_exponent > long_exponent || (p[29] & 1) == 0)
    return std::nullopt;
  header.short_block = 1 << short_exponent;
  header.long_block = 1 << long_exponent;
  return header;
}

}  // namespace quorix::audio
