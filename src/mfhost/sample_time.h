// Time stamps cross the shim interfaces in microseconds and reach Media
// Foundation in 100-ns units.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/mf.h"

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

// An output sample's time in microseconds, or 0 when it has none.
inline int64_t sample_time_us(IMFSample *sample) noexcept {
  LONGLONG time = 0;
  return SUCCEEDED(sample->GetSampleTime(&time)) ? to_timestamp_us(time) : 0;
}

}  // namespace quorix::mfhost
