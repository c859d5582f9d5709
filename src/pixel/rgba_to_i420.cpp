// RGBA or BGRA -> packed I420: a luma pass over every row, then a chroma pass
// over 2x2 blocks (the last column and row repeat where the size is odd).
#include <cstddef>

#include "pixel/row_functions.h"
#include "quorix_codecs.h"

extern "C" QUORIX_API void quorix_rgba_to_i420(const uint8_t *rgba, int32_t pitch, int32_t width,
                                               int32_t height, uint8_t *y_plane, uint8_t *u_plane,
                                               uint8_t *v_plane, int32_t full_range, int32_t matrix,
                                               int32_t bgra) noexcept {
  using namespace quorix::pixel;
  if (!rgba || !y_plane || !u_plane || !v_plane || width <= 0 || height <= 0) return;
  const RgbaRowConstants k = make_rgba_row_constants(matrix, full_range, bgra);
  const ptrdiff_t stride = pitch > 0 ? pitch : ptrdiff_t{4} * width;
  const RowFunctions &rows = current_row_functions();

  const int luma_vector =
      rows.rgba_to_y.fn ? width / rows.rgba_to_y.block * rows.rgba_to_y.block : 0;
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t *in = rgba + line * stride;
    uint8_t *y = y_plane + ptrdiff_t{width} * line;
    if (luma_vector > 0) rows.rgba_to_y.fn(in, y, luma_vector, k);
    if (luma_vector < width)
      rgba_to_y_row_c(in + 4 * ptrdiff_t{luma_vector}, y + luma_vector, width - luma_vector, k);
  }

  const ptrdiff_t chroma_width = (ptrdiff_t{width} + 1) >> 1;
  const int32_t chroma_height = (height + 1) >> 1;
  const int chroma_vector =
      rows.rgba_to_uv.fn ? width / 2 / rows.rgba_to_uv.block * rows.rgba_to_uv.block : 0;
  for (int32_t line = 0; line < chroma_height; ++line) {
    const uint8_t *row0 = rgba + 2 * line * stride;
    const uint8_t *row1 = 2 * line + 1 < height ? row0 + stride : row0;
    uint8_t *u = u_plane + chroma_width * line;
    uint8_t *v = v_plane + chroma_width * line;
    if (chroma_vector > 0) rows.rgba_to_uv.fn(row0, row1, u, v, chroma_vector, k);
    if (2 * chroma_vector < width)
      rgba_to_uv_row_c(row0 + 8 * ptrdiff_t{chroma_vector}, row1 + 8 * ptrdiff_t{chroma_vector},
                       u + chroma_vector, v + chroma_vector, width - 2 * chroma_vector, k);
  }
}
