#include "pixel/testing/reference.h"

#include <cstddef>

#include "pixel/coefficients.h"

namespace quorix::pixel::reference {
namespace {

int32_t byte_sample(const uint8_t *plane, ptrdiff_t pitch, ptrdiff_t row, ptrdiff_t column) {
  return plane[row * pitch + column];
}

// Little-endian word, shifted right by 2, bits above bit 9 kept.
int32_t word_sample(const uint8_t *plane, ptrdiff_t pitch, ptrdiff_t row, ptrdiff_t column) {
  const uint8_t *p = plane + row * pitch + 2 * column;
  return (p[0] | (p[1] << 8)) >> 2;
}

}  // namespace

void yuv_to_rgba(YuvLayout layout, const uint8_t *y_plane, const uint8_t *u_plane,
                 const uint8_t *v_plane, int32_t y_pitch, int32_t u_pitch, int32_t v_pitch,
                 int32_t width, int32_t height, uint8_t *rgba, int32_t full_range, int32_t matrix) {
  const bool semi = layout == YuvLayout::kNv12 || layout == YuvLayout::kP010;
  if (!y_plane || !u_plane || (!semi && !v_plane) || !rgba || width <= 0 || height <= 0) return;
  const YuvToRgbCoefficients &c = yuv_to_rgb_coefficients(matrix, full_range);
  const bool wide = layout == YuvLayout::kI420P10 || layout == YuvLayout::kI422P10 ||
                    layout == YuvLayout::kI444P10 || layout == YuvLayout::kP010;
  const bool full_width = layout == YuvLayout::kI444 || layout == YuvLayout::kI444P10;
  const bool half_height = layout == YuvLayout::kI420 || layout == YuvLayout::kI420P10 || semi;
  const ptrdiff_t bps = wide ? 2 : 1;
  const ptrdiff_t half_w = (ptrdiff_t{width} + 1) >> 1;
  const ptrdiff_t yp = y_pitch > 0 ? y_pitch : bps * width;
  const ptrdiff_t chroma_default = semi ? bps * width : bps * (full_width ? width : half_w);
  const ptrdiff_t up = u_pitch > 0 ? u_pitch : chroma_default;
  const ptrdiff_t vp = v_pitch > 0 ? v_pitch : chroma_default;
  // Odd width, default UV pitch: no whole pair for the last column.
  const ptrdiff_t pairs = semi && u_pitch <= 0 ? width / 2 : half_w;
  for (ptrdiff_t y = 0; y < height; ++y) {
    for (ptrdiff_t x = 0; x < width; ++x) {
      const ptrdiff_t cy = half_height ? y >> 1 : y;
      const ptrdiff_t cx = full_width ? x : x >> 1;
      int32_t Y, U, V;
      if (layout == YuvLayout::kNv12 || layout == YuvLayout::kP010) {
        const ptrdiff_t pair = cx < pairs ? cx : pairs - 1;
        const bool p010 = layout == YuvLayout::kP010;
        Y = p010 ? y_plane[y * yp + 2 * x + 1] : y_plane[y * yp + x];
        if (pair < 0) {
          U = V = 128;
        } else if (p010) {
          U = u_plane[cy * up + 4 * pair + 1];
          V = u_plane[cy * up + 4 * pair + 3];
        } else {
          U = u_plane[cy * up + 2 * pair];
          V = u_plane[cy * up + 2 * pair + 1];
        }
      } else if (wide) {
        Y = word_sample(y_plane, yp, y, x);
        U = word_sample(u_plane, up, cy, cx);
        V = word_sample(v_plane, vp, cy, cx);
      } else {
        Y = byte_sample(y_plane, yp, y, x);
        U = byte_sample(u_plane, up, cy, cx);
        V = byte_sample(v_plane, vp, cy, cx);
      }
      const int32_t t = (Y - c.offset) * c.y_gain + 128;
      const int32_t r = (t + (V - 128) * c.v_to_r) >> 8;
      const int32_t g = (t - (V - 128) * c.v_to_g - (U - 128) * c.u_to_g) >> 8;
      const int32_t b = (t + (U - 128) * c.u_to_b) >> 8;
      uint8_t *out = rgba + 4 * (y * width + x);
      out[0] = static_cast<uint8_t>(clamp_to_byte(r));
      out[1] = static_cast<uint8_t>(clamp_to_byte(g));
      out[2] = static_cast<uint8_t>(clamp_to_byte(b));
      out[3] = 255;
    }
  }
}

void rgba_to_i420(const uint8_t *rgba, int32_t pitch, int32_t width, int32_t height,
                  uint8_t *y_plane, uint8_t *u_plane, uint8_t *v_plane, int32_t full_range,
                  int32_t matrix, int32_t bgra) {
  if (!rgba || !y_plane || !u_plane || !v_plane || width <= 0 || height <= 0) return;
  const RgbToYuvCoefficients &c = rgb_to_yuv_coefficients(matrix, full_range);
  const ptrdiff_t stride = pitch > 0 ? pitch : ptrdiff_t{4} * width;
  const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
  auto at = [&](ptrdiff_t x, ptrdiff_t y, int channel) {
    return int32_t{rgba[y * stride + 4 * x + channel]};
  };
  for (ptrdiff_t y = 0; y < height; ++y)
    for (ptrdiff_t x = 0; x < width; ++x) {
      const int32_t r = at(x, y, red), g = at(x, y, 1), b = at(x, y, blue);
      y_plane[y * width + x] = static_cast<uint8_t>(
          clamp_to_byte(((c.y_r * r + c.y_g * g + c.y_b * b + 128) >> 8) + c.offset));
    }
  const ptrdiff_t cw = (ptrdiff_t{width} + 1) >> 1, ch = (ptrdiff_t{height} + 1) >> 1;
  for (ptrdiff_t j = 0; j < ch; ++j)
    for (ptrdiff_t i = 0; i < cw; ++i) {
      const ptrdiff_t y0 = 2 * j, x0 = 2 * i;
      const ptrdiff_t y1 = y0 + 1 >= height ? y0 : y0 + 1;
      const ptrdiff_t x1 = x0 + 1 >= width ? x0 : x0 + 1;
      auto average = [&](int channel) {
        return (at(x0, y0, channel) + at(x1, y0, channel) + at(x0, y1, channel) +
                at(x1, y1, channel) + 2) >>
               2;
      };
      const int32_t r = average(red), g = average(1), b = average(blue);
      u_plane[j * cw + i] = static_cast<uint8_t>(
          clamp_to_byte(((c.u_r * r + c.u_g * g + c.u_b * b + 128) >> 8) + 128));
      v_plane[j * cw + i] = static_cast<uint8_t>(
          clamp_to_byte(((c.v_r * r + c.v_g * g + c.v_b * b + 128) >> 8) + 128));
    }
}

}  // namespace quorix::pixel::reference
