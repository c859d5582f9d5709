// RGBA or BGRA -> packed I420, a pair of rows at a time: both luma rows and
// their chroma row are made while the pixels are loaded once (the last
// column and row repeat where the size is odd). Every output byte depends on
// the input only, so this order gives the same planes as a luma pass over the
// whole frame followed by a chroma pass, with half the reads.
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
  const RowEntry<RgbaToI420Rows> rows = current_row_functions().rgba_to_i420;
  const int vector_chroma = rows.fn ? width / 2 / rows.block * rows.block : 0;
  const int vector_pixels = 2 * vector_chroma;
  const ptrdiff_t chroma_width = (ptrdiff_t{width} + 1) >> 1;
  const int32_t chroma_height = height / 2 + height % 2;
  for (int32_t line = 0; line < chroma_height; ++line) {
    const bool pair = 2 * line + 1 < height;
    const uint8_t *row0 = rgba + 2 * line * stride;
    const uint8_t *row1 = pair ? row0 + stride : row0;
    uint8_t *y0 = y_plane + ptrdiff_t{width} * 2 * line;
    uint8_t *y1 = pair ? y0 + width : y0;
    uint8_t *u = u_plane + chroma_width * line;
    uint8_t *v = v_plane + chroma_width * line;
    if (vector_chroma > 0) rows.fn(row0, row1, y0, y1, u, v, vector_chroma, k);
    if (vector_pixels < width) {
      const ptrdiff_t skip = 4 * ptrdiff_t{vector_pixels};
      rgba_to_y_row_c(row0 + skip, y0 + vector_pixels, width - vector_pixels, k);
      if (pair) rgba_to_y_row_c(row1 + skip, y1 + vector_pixels, width - vector_pixels, k);
      rgba_to_uv_row_c(row0 + skip, row1 + skip, u + vector_chroma, v + vector_chroma,
                       width - vector_pixels, k);
    }
  }
}
