// Time stamps cross the shim interfaces in microseconds and reach Media
// Foundation in 100-ns units.
#pragma once

#include <cstdint>
#include <limits>

namespace quorix::mfhost {

// Microseconds x 10; a time beyond the 64-bit range of 100-ns units is held
// at its end instead of overflowing.
inline int64_t to_sample_time(int64_t timestamp_us) noexcept {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (timestamp_us > kMax / 10) return kMax;
  if (timestamp_us < kMin / 10) return kMin;
  return timestamp_us * 10;
}

// 100-ns units / 10, truncated toward zero.
inline int64_t to_timestamp_us(int64_t sample_time) noexcept {
  return sample_time / 10;
}

}  // namespace quorix::mfhost
