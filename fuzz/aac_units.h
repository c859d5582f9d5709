// Cuts the AAC decoder targets' payload into raw access units: an ADTS
// stream (each frame's payload, its header dropped) or, when the bytes do
// not start with an ADTS sync word, units each led by a 16-bit little-endian
// length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorix::fuzz {

constexpr size_t kMaxAacUnits = 48;

inline std::vector<std::vector<uint8_t>> split_aac_units(const uint8_t *data, size_t size) {
  std::vector<std::vector<uint8_t>> units;
  const bool adts = size >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
  for (size_t at = 0; at < size && units.size() < kMaxAacUnits;) {
    if (adts) {
      if (at + 7 > size || data[at] != 0xFF || (data[at + 1] & 0xF0) != 0xF0) break;
      const size_t header = (data[at + 1] & 1) ? 7 : 9;
      const size_t length =
          (size_t{data[at + 3]} & 3) << 11 | size_t{data[at + 4]} << 3 | data[at + 5] >> 5;
      if (length <= header || at + length > size) break;
      units.emplace_back(data + at + header, data + at + length);
      at += length;
    } else {
      if (at + 2 > size) break;
      const size_t length = data[at] | size_t{data[at + 1]} << 8;
      at += 2;
      const size_t take = length < size - at ? length : size - at;
      units.emplace_back(data + at, data + at + take);
      at += take;
    }
  }
  return units;
}

}  // namespace quorix::fuzz
