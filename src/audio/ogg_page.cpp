#include "audio/ogg_page.h"

#include <array>
#include <cstring>

namespace quorix::audio {
namespace {

constexpr size_t kCrcOffset = 22;
constexpr size_t kMaxHeaderSize = kOggHeaderSize + 255;

// kCrcTables[k][b] is the CRC register after byte b followed by k zero bytes:
// eight tables let the loop take eight bytes per step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
  CrcTables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    tables[0][i] = r;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 24];
  return tables;
}
constexpr CrcTables kCrcTables = make_crc_tables();

uint32_t load_le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t load_be32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

uint32_t ogg_crc(uint32_t crc, const uint8_t *bytes, size_t count) {
  const auto &t = kCrcTables;
  for (; count >= 8; bytes += 8, count -= 8) {
    const uint32_t high = crc ^ load_be32(bytes);
    const uint32_t low = load_be32(bytes + 4);
    crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^
          t[4][high & 0xFF] ^ t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^
          t[0][low & 0xFF];
  }
  for (; count > 0; ++bytes, --count) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *bytes];
  return crc;
}

std::optional<OggPage> read_ogg_page(const uint8_t *data, size_t size, size_t at) {
  if (at > size || size - at < kOggHeaderSize) return std::nullopt;
  const uint8_t *page = data + at;
  if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return std::nullopt;
  const size_t segments = page[26];
  if (size - at < kOggHeaderSize + segments) return std::nullopt;
  size_t length = kOggHeaderSize + segments;
  for (size_t s = 0; s < segments; ++s) length += page[kOggHeaderSize + s];
  if (size - at < length) return std::nullopt;

  // The CRC covers the page with its own field taken as zero.
  std::array<uint8_t, kMaxHeaderSize> header;
  const size_t header_size = kOggHeaderSize + segments;
  std::memcpy(header.data(), page, header_size);
  std::memset(header.data() + kCrcOffset, 0, 4);
  uint32_t crc = ogg_crc(0, header.data(), header_size);
  crc = ogg_crc(crc, page + header_size, length - header_size);
  if (crc != load_le32(page + kCrcOffset)) return std::nullopt;

  OggPage result;
  result.offset = at;
  result.length = length;
  result.flags = page[5];
  uint64_t granule = 0;
  for (int b = 7; b >= 0; --b) granule = granule << 8 | page[6 + b];
  result.granule = static_cast<int64_t>(granule);
  result.serial = load_le32(page + 14);
  result.sequence = load_le32(page + 18);
  result.segments = static_cast<uint8_t>(segments);
  return result;
}

std::optional<OggPage> next_ogg_page(const uint8_t *data, size_t size, size_t at) {
  while (at < size) {
    if (std::optional<OggPage> page = read_ogg_page(data, size, at)) return page;
    const void *next = std::memchr(data + at + 1, 'O', size - at - 1);
    if (!next) break;
    at = static_cast<size_t>(static_cast<const uint8_t *>(next) - data);
  }
  return std::nullopt;
}

}  // namespace quorix::audio
