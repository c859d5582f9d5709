// Integer colour coefficients (8 fractional bits) for the three standards in
// limited and full range, and the per-pixel kernels built on them.
#pragma once

#include <cstdint>

namespace quorix::pixel {

// YUV -> RGB: t = (Y - offset) * y_gain + 128; R = (t + (V-128)*v_to_r) >> 8; ...
struct YuvToRgbCoefficients {
  int32_t offset;
  int32_t y_gain;
  int32_t v_to_r;
  int32_t u_to_g;
  int32_t v_to_g;
  int32_t u_to_b;
};

// RGB -> YUV: gains of R, G, B for Y, U and V, then the luma offset.
struct RgbToYuvCoefficients {
  int32_t y_r, y_g, y_b;
  int32_t u_r, u_g, u_b;
  int32_t v_r, v_g, v_b;
  int32_t offset;
};

// The six sets, indexed by standard (0 BT.601, 1 BT.709, 2 BT.2020) * 2 + full range.
inline constexpr YuvToRgbCoefficients kYuvToRgbSets[6] = {
    {16, 298, 409, 100, 208, 516}, {0, 256, 359, 88, 183, 454},  // BT.601
    {16, 298, 459, 55, 136, 541},  {0, 256, 403, 48, 120, 475},  // BT.709
    {16, 298, 430, 48, 167, 548},  {0, 256, 378, 42, 146, 482},  // BT.2020
};

// matrix: 1 BT.709, 2 BT.2020, anything else BT.601; full_range: non-zero full.
constexpr int coefficient_set(int32_t matrix, int32_t full_range) {
  const int standard = matrix == 1 ? 1 : (matrix == 2 ? 2 : 0);
  return standard * 2 + (full_range != 0 ? 1 : 0);
}
const YuvToRgbCoefficients &yuv_to_rgb_coefficients(int32_t matrix, int32_t full_range);
const RgbToYuvCoefficients &rgb_to_yuv_coefficients(int32_t matrix, int32_t full_range);

inline int32_t clamp_to_byte(int32_t value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

// One pixel. y, u, v are the reduced samples (up to 16383 for 10-bit words
// with stray high bits); every product stays well inside 32 bits.
inline void yuv_to_rgba_pixel(int32_t y, int32_t u, int32_t v, const YuvToRgbCoefficients &c,
                              uint8_t *out) {
  const int32_t t = (y - c.offset) * c.y_gain + 128;
  const int32_t r = (t + (v - 128) * c.v_to_r) >> 8;
  const int32_t g = (t - (v - 128) * c.v_to_g - (u - 128) * c.u_to_g) >> 8;
  const int32_t b = (t + (u - 128) * c.u_to_b) >> 8;
  out[0] = static_cast<uint8_t>(clamp_to_byte(r));
  out[1] = static_cast<uint8_t>(clamp_to_byte(g));
  out[2] = static_cast<uint8_t>(clamp_to_byte(b));
  out[3] = 255;
}

inline uint8_t rgb_to_luma(int32_t r, int32_t g, int32_t b, const RgbToYuvCoefficients &c) {
  return static_cast<uint8_t>(
      clamp_to_byte(((c.y_r * r + c.y_g * g + c.y_b * b + 128) >> 8) + c.offset));
}

inline uint8_t rgb_to_u(int32_t r, int32_t g, int32_t b, const RgbToYuvCoefficients &c) {
  return static_cast<uint8_t>(
      clamp_to_byte(((c.u_r * r + c.u_g * g + c.u_b * b + 128) >> 8) + 128));
}

inline uint8_t rgb_to_v(int32_t r, int32_t g, int32_t b, const RgbToYuvCoefficients &c) {
  return static_cast<uint8_t>(
      clamp_to_byte(((c.v_r * r + c.v_g * g + c.v_b * b + 128) >> 8) + 128));
}

}  // namespace quorix::pixel
