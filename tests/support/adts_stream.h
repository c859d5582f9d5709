// An ADTS file as the AAC decoder shim takes it: the AudioSpecificConfig its
// first header describes, and the raw access units. Header-only and free of
// any test framework, for the Windows programs too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorix::test {

struct AdtsStream {
  std::vector<uint8_t> asc;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  std::vector<std::vector<uint8_t>> units;
};

// The frames of `file` up to the first that is not ADTS or not whole.
inline AdtsStream parse_adts(const std::vector<uint8_t> &file) {
  static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
  AdtsStream stream;
  for (size_t at = 0; at + 7 <= file.size();) {
    const uint8_t *h = file.data() + at;
    if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0) break;
    const size_t header = (h[1] & 1) ? 7 : 9;  // without or with CRC
    const size_t length = (size_t{h[3]} & 3) << 11 | size_t{h[4]} << 3 | h[5] >> 5;
    if (length < header || at + length > file.size()) break;
    if (stream.units.empty()) {
      const uint8_t object_type = static_cast<uint8_t>((h[2] >> 6) + 1);
      const uint8_t rate_index = (h[2] >> 2) & 15;
      const uint8_t channel_config = static_cast<uint8_t>((h[2] & 1) << 2 | h[3] >> 6);
      stream.asc = {static_cast<uint8_t>(object_type << 3 | rate_index >> 1),
                    static_cast<uint8_t>((rate_index & 1) << 7 | channel_config << 3)};
      stream.sample_rate = rate_index < 13 ? kRates[rate_index] : 0;
      stream.channels = channel_config == 7 ? 8 : channel_config;
    }
    stream.units.emplace_back(h + header, h + length);
    at += length;
  }
  return stream;
}

}  // namespace quorix::test
