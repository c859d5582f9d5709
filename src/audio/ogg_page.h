// One Ogg page read straight from bytes in memory, accepted only whole and
// intact: capture pattern, stream structure version 0, segment table and body
// inside the data, and a matching CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorix::audio {

struct OggPage {
  static constexpr uint8_t kContinued = 0x01;
  static constexpr uint8_t kBeginning = 0x02;
  static constexpr uint8_t kEnd = 0x04;

  size_t offset = 0;  // of the capture pattern
  size_t length = 0;  // header, segment table and body
  int64_t granule = -1;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  uint8_t flags = 0;
  uint8_t segments = 0;  // lacing values, at offset + kOggHeaderSize

  bool continued() const { return (flags & kContinued) != 0; }
  bool beginning() const { return (flags & kBeginning) != 0; }
  bool end() const { return (flags & kEnd) != 0; }
  size_t lacing_offset() const;
  size_t body_offset() const;
};

inline constexpr size_t kOggHeaderSize = 27;

inline size_t OggPage::lacing_offset() const {
  return offset + kOggHeaderSize;
}
inline size_t OggPage::body_offset() const {
  return offset + kOggHeaderSize + segments;
}

// The page at `at`, if a whole valid one starts there.
std::optional<OggPage> read_ogg_page(const uint8_t *data, size_t size, size_t at);

// The first valid page at or after `at`, skipping whatever lies between (as a
// reader does to find its way back after damage).
std::optional<OggPage> next_ogg_page(const uint8_t *data, size_t size, size_t at);

// Ogg's CRC-32 (polynomial 0x04C11DB7, not reflected, initial value 0),
// continued from `crc` over `bytes`.
uint32_t ogg_crc(uint32_t crc, const uint8_t *bytes, size_t count);

}  // namespace quorix::audio
