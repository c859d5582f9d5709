// Cuts an H.264 or HEVC Annex B stream into access units where a new picture
// begins (a delimiter, parameter sets, an SEI or a first slice after a
// picture), as a demuxer hands them to a decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorix::fuzz {

constexpr size_t kMaxAccessUnits = 48;

// Whether the NAL unit whose header starts at `nal` begins a new access unit
// once a picture has been seen (codec 1 HEVC, else H.264).
inline bool starts_access_unit(int32_t codec, const uint8_t *nal, size_t left) {
  if (left < 3) return false;
  if (codec == 1) {
    const int type = (nal[0] >> 1) & 0x3F;
    if (type >= 32 && type <= 35) return true;  // VPS, SPS, PPS, delimiter
    if (type == 39) return true;                // prefix SEI
    return type < 32 && (nal[2] & 0x80);        // first slice segment of a picture
  }
  const int type = nal[0] & 0x1F;
  if (type == 6 || type == 7 || type == 8 || type == 9) return true;
  return (type == 1 || type == 5) && (nal[1] & 0x80);  // first_mb_in_slice == 0
}

inline bool is_picture(int32_t codec, const uint8_t *nal) {
  if (codec == 1) return ((nal[0] >> 1) & 0x3F) < 32;
  const int type = nal[0] & 0x1F;
  return type >= 1 && type <= 5;
}

// Offsets where access units begin (the first is 0), at most kMaxAccessUnits.
inline std::vector<size_t> unit_starts(int32_t codec, const uint8_t *data, size_t size) {
  std::vector<size_t> starts{0};
  bool picture_seen = false;
  for (size_t i = 0; i + 3 < size && starts.size() < kMaxAccessUnits; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t *nal = data + i + 3;
    const size_t left = size - i - 3;
    const size_t code = i > 0 && data[i - 1] == 0 ? i - 1 : i;
    if (picture_seen && starts_access_unit(codec, nal, left) && code > starts.back()) {
      starts.push_back(code);
      picture_seen = false;
    }
    if (is_picture(codec, nal)) picture_seen = true;
  }
  return starts;
}

}  // namespace quorix::fuzz
