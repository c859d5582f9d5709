// Scalar rows: the whole conversion for the scalar tier, and the tails of
// rows that the vector rows leave (the same arithmetic, pixel by pixel).

#include <cstddef>

#include "pixel/row_functions.h"

namespace quorix::pixel {
namespace {

int32_t word_at(const uint8_t *plane, ptrdiff_t index) {
  return plane[2 * index] | (plane[2 * index + 1] << 8);
}

}  // namespace

void half8_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                 const YuvRowConstants &k) {
  for (ptrdiff_t x = 0; x < count; ++x)
    yuv_to_rgba_pixel(y[x], u[x >> 1], v[x >> 1], k.c, rgba + 4 * x);
}

void half16_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                  const YuvRowConstants &k) {
  for (ptrdiff_t x = 0; x < count; ++x)
    yuv_to_rgba_pixel(word_at(y, x) >> 2, word_at(u, x >> 1) >> 2, word_at(v, x >> 1) >> 2, k.c,
                      rgba + 4 * x);
}

void full8_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                 const YuvRowConstants &k) {
  for (ptrdiff_t x = 0; x < count; ++x) yuv_to_rgba_pixel(y[x], u[x], v[x], k.c, rgba + 4 * x);
}

void full16_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *rgba, int count,
                  const YuvRowConstants &k) {
  for (ptrdiff_t x = 0; x < count; ++x)
    yuv_to_rgba_pixel(word_at(y, x) >> 2, word_at(u, x) >> 2, word_at(v, x) >> 2, k.c,
                      rgba + 4 * x);
}

void nv12_row_c(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int begin, int end, int pairs,
                const YuvRowConstants &k) {
  for (ptrdiff_t x = begin; x < end; ++x) {
    ptrdiff_t pair = x >> 1;
    if (pair >= pairs) pair = pairs - 1;
    const int32_t u = pair >= 0 ? uv[2 * pair] : 128;
    const int32_t v = pair >= 0 ? uv[2 * pair + 1] : 128;
    yuv_to_rgba_pixel(y[x], u, v, k.c, rgba + 4 * x);
  }
}

void p010_row_c(const uint8_t *y, const uint8_t *uv, uint8_t *rgba, int begin, int end, int pairs,
                const YuvRowConstants &k) {
  for (ptrdiff_t x = begin; x < end; ++x) {
    ptrdiff_t pair = x >> 1;
    if (pair >= pairs) pair = pairs - 1;
    const int32_t u = pair >= 0 ? uv[4 * pair + 1] : 128;
    const int32_t v = pair >= 0 ? uv[4 * pair + 3] : 128;
    yuv_to_rgba_pixel(y[2 * x + 1], u, v, k.c, rgba + 4 * x);
  }
}

void rgba_to_y_row_c(const uint8_t *rgba, uint8_t *y, int count, const RgbaRowConstants &k) {
  const int red = k.red_byte, blue = 2 - k.red_byte;
  for (ptrdiff_t x = 0; x < count; ++x) {
    const uint8_t *p = rgba + 4 * x;
    y[x] = rgb_to_luma(p[red], p[1], p[blue], k.c);
  }
}

namespace {

// Chroma of pixel pairs [0, pixel_count) of two rows, one (U, V) per pair,
// handed to store(index, u, v).
template <typename Store>
void chroma_row(const uint8_t *row0, const uint8_t *row1, int pixel_count,
                const RgbaRowConstants &k, Store store) {
  const int red = k.red_byte, blue = 2 - k.red_byte;
  for (ptrdiff_t x0 = 0; x0 < pixel_count; x0 += 2) {
    const ptrdiff_t x1 = x0 + 1 < pixel_count ? x0 + 1 : x0;
    const uint8_t *a = row0 + 4 * x0, *b = row0 + 4 * x1, *c = row1 + 4 * x0, *d = row1 + 4 * x1;
    auto average = [&](int channel) {
      return (a[channel] + b[channel] + c[channel] + d[channel] + 2) >> 2;
    };
    const int32_t r = average(red), g = average(1), bl = average(blue);
    store(x0 >> 1, rgb_to_u(r, g, bl, k.c), rgb_to_v(r, g, bl, k.c));
  }
}

}  // namespace

void rgba_to_uv_row_c(const uint8_t *row0, const uint8_t *row1, uint8_t *u, uint8_t *v,
                      int pixel_count, const RgbaRowConstants &k) {
  chroma_row(row0, row1, pixel_count, k, [&](ptrdiff_t i, uint8_t cb, uint8_t cr) {
    u[i] = cb;
    v[i] = cr;
  });
}

void rgba_to_uv_pairs_row_c(const uint8_t *row0, const uint8_t *row1, uint8_t *uv, int pixel_count,
                            const RgbaRowConstants &k) {
  chroma_row(row0, row1, pixel_count, k, [&](ptrdiff_t i, uint8_t cb, uint8_t cr) {
    uv[2 * i] = cb;
    uv[2 * i + 1] = cr;
  });
}

}  // namespace quorix::pixel
