// The encoder's input conversion: a float sample clamped to -1.0 .. 1.0,
// times 32767, truncated toward zero (so never -32768); NaN gives 0. Defined
// for every float value, infinities included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorix::mfaac {

inline int16_t to_pcm16(float value) noexcept {
  if (std::isnan(value)) return 0;
  const double clamped = std::clamp(static_cast<double>(value), -1.0, 1.0);
  return static_cast<int16_t>(clamped * 32767.0);
}

}  // namespace quorix::mfaac
