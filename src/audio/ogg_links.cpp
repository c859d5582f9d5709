#include "audio/ogg_links.h"

#include <array>
#include <cstring>

namespace quorix::audio {
namespace {

constexpr size_t kHeaderSize = 27;
constexpr uint8_t kBeginningOfStream = 0x02;

// Ogg's CRC-32: polynomial 0x04C11DB7, not reflected, initial value 0.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    table[i] = r;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// The length of a whole, valid page at `at`, or 0.
size_t valid_page_length(const uint8_t *data, size_t size, size_t at) {
  if (size - at < kHeaderSize || std::memcmp(data + at, "OggS", 4) != 0 || data[at + 4] != 0)
    return 0;
  const size_t segments = data[at + 26];
  if (size - at < kHeaderSize + segments) return 0;
  size_t length = kHeaderSize + segments;
  for (size_t s = 0; s < segments; ++s) length += data[at + kHeaderSize + s];
  if (size - at < length) return 0;
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = (i >= 22 && i < 26) ? 0 : data[at + i];  // the CRC field counts as zero
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ byte) & 0xFF];
  }
  const uint32_t stored = data[at + 22] | data[at + 23] << 8 | data[at + 24] << 16 |
                          static_cast<uint32_t>(data[at + 25]) << 24;
  return crc == stored ? length : 0;
}

}  // namespace

size_t first_ogg_link_length(const uint8_t *data, size_t size) {
  bool past_headers = false;
  for (size_t at = 0; at < size;) {
    const size_t length = valid_page_length(data, size, at);
    if (length == 0) {
      ++at;  // resynchronise on the next capture pattern, as libogg does
      continue;
    }
    const bool beginning = (data[at + 5] & kBeginningOfStream) != 0;
    if (!beginning) {
      past_headers = true;
    } else if (past_headers) {
      return at;
    }
    at += length;
  }
  return size;
}

}  // namespace quorix::audio
