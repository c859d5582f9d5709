// RGBA or BGRA -> NV12, a pair of rows at a time as quorix_rgba_to_i420 goes:
// both luma rows and their (U, V) row from one load of the pixels, the last
// column and row repeated where the size is odd.
#include "pixel/rgba_to_nv12.h"

#include "pixel/row_functions.h"

namespace quorix::pixel {

void rgba_to_nv12(const uint8_t *rgba, ptrdiff_t rgba_pitch, int32_t width, int32_t height,
                  uint8_t *y_plane, ptrdiff_t y_pitch, uint8_t *uv_plane, ptrdiff_t uv_pitch,
                  int32_t full_range, int32_t matrix, int32_t bgra) noexcept {
  if (!rgba || !y_plane || !uv_plane || width <= 0 || height <= 0) return;
  const RgbaRowConstants k = make_rgba_row_constants(matrix, full_range, bgra);
  const ptrdiff_t chroma_width = (ptrdiff_t{width} + 1) >> 1;
  const ptrdiff_t in_stride = rgba_pitch > 0 ? rgba_pitch : ptrdiff_t{4} * width;
  const ptrdiff_t y_stride = y_pitch > 0 ? y_pitch : width;
  const ptrdiff_t uv_stride = uv_pitch > 0 ? uv_pitch : 2 * chroma_width;
  const RowEntry<RgbaToNv12Rows> rows = current_row_functions().rgba_to_nv12;
  const int vector_chroma = rows.fn ? width / 2 / rows.block * rows.block : 0;
  const int vector_pixels = 2 * vector_chroma;
  const int32_t chroma_height = height / 2 + height % 2;
  for (ptrdiff_t line = 0; line < chroma_height; ++line) {
    const bool pair = 2 * line + 1 < height;
    const uint8_t *row0 = rgba + 2 * line * in_stride;
    const uint8_t *row1 = pair ? row0 + in_stride : row0;
    uint8_t *y0 = y_plane + 2 * line * y_stride;
    uint8_t *y1 = pair ? y0 + y_stride : y0;
    uint8_t *uv = uv_plane + line * uv_stride;
    if (vector_chroma > 0) rows.fn(row0, row1, y0, y1, uv, vector_chroma, k);
    if (vector_pixels < width) {
      const ptrdiff_t skip = 4 * ptrdiff_t{vector_pixels};
      rgba_to_y_row_c(row0 + skip, y0 + vector_pixels, width - vector_pixels, k);
      if (pair) rgba_to_y_row_c(row1 + skip, y1 + vector_pixels, width - vector_pixels, k);
      rgba_to_uv_pairs_row_c(row0 + skip, row1 + skip, uv + 2 * ptrdiff_t{vector_chroma},
                             width - vector_pixels, k);
    }
  }
}

}  // namespace quorix::pixel
