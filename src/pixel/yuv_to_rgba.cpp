// The eight YUV -> RGBA exports: validate, resolve pitches, pick the row
// functions once, then convert row by row (vector rows on whole blocks, the
// scalar row on the rest of each row). 4:2:0 layouts go two rows at a time
// when the active tier has a kernel that shares their chroma terms.
#include <cstddef>

#include "pixel/row_functions.h"
#include "quorix_codecs.h"

namespace quorix::pixel {
namespace {

struct PlanarLayout {
  RowEntry<PlanarRow> RowFunctions::*entry;
  RowEntry<PlanarRowPair> RowFunctions::*pair_entry;  // null: one row at a time
  PlanarRow scalar_row;
  int bytes_per_sample;
  bool half_width;   // chroma column x >> 1
  bool half_height;  // chroma row y >> 1
};

ptrdiff_t resolve_pitch(int32_t pitch, ptrdiff_t fallback) {
  return pitch > 0 ? pitch : fallback;
}

void convert_planar(const PlanarLayout &layout, const uint8_t *y_plane, const uint8_t *u_plane,
                    const uint8_t *v_plane, int32_t y_pitch, int32_t u_pitch, int32_t v_pitch,
                    int32_t width, int32_t height, uint8_t *rgba, int32_t full_range,
                    int32_t matrix) {
  if (!y_plane || !u_plane || !v_plane || !rgba || width <= 0 || height <= 0) return;
  const YuvRowConstants k = make_yuv_row_constants(matrix, full_range);
  const ptrdiff_t bps = layout.bytes_per_sample;
  const ptrdiff_t chroma_width = layout.half_width ? (ptrdiff_t{width} + 1) >> 1 : width;
  const ptrdiff_t y_stride = resolve_pitch(y_pitch, bps * width);
  const ptrdiff_t u_stride = resolve_pitch(u_pitch, bps * chroma_width);
  const ptrdiff_t v_stride = resolve_pitch(v_pitch, bps * chroma_width);
  const RowFunctions &rows = current_row_functions();
  const RowEntry<PlanarRow> row = rows.*layout.entry;
  const RowEntry<PlanarRowPair> pair =
      layout.pair_entry ? rows.*layout.pair_entry : RowEntry<PlanarRowPair>{};
  if (pair.fn && layout.half_height) {
    const int vector_count = width / pair.block * pair.block;
    const ptrdiff_t tail_chroma = bps * (vector_count / 2);
    for (ptrdiff_t line = 0; line < height; line += 2) {
      const bool two = line + 1 < height;
      const uint8_t *y0 = y_plane + line * y_stride, *y1 = two ? y0 + y_stride : y0;
      const uint8_t *u = u_plane + (line >> 1) * u_stride, *v = v_plane + (line >> 1) * v_stride;
      uint8_t *out0 = rgba + ptrdiff_t{4} * width * line,
              *out1 = two ? out0 + 4 * ptrdiff_t{width} : out0;
      if (vector_count > 0) pair.fn(y0, y1, u, v, out0, out1, vector_count, k);
      if (vector_count < width) {
        const ptrdiff_t skip = ptrdiff_t{4} * vector_count;
        layout.scalar_row(y0 + bps * vector_count, u + tail_chroma, v + tail_chroma, out0 + skip,
                          width - vector_count, k);
        if (two)
          layout.scalar_row(y1 + bps * vector_count, u + tail_chroma, v + tail_chroma, out1 + skip,
                            width - vector_count, k);
      }
    }
    return;
  }
  const int vector_count = row.fn ? width / row.block * row.block : 0;
  const ptrdiff_t tail_chroma = bps * (layout.half_width ? vector_count / 2 : vector_count);
  for (int32_t line = 0; line < height; ++line) {
    const ptrdiff_t chroma_line = layout.half_height ? line >> 1 : line;
    const uint8_t *y = y_plane + line * y_stride;
    const uint8_t *u = u_plane + chroma_line * u_stride;
    const uint8_t *v = v_plane + chroma_line * v_stride;
    uint8_t *out = rgba + ptrdiff_t{4} * width * line;
    if (vector_count > 0) row.fn(y, u, v, out, vector_count, k);
    if (vector_count < width)
      layout.scalar_row(y + bps * vector_count, u + tail_chroma, v + tail_chroma,
                        out + ptrdiff_t{4} * vector_count, width - vector_count, k);
  }
}

struct SemiPlanarLayout {
  RowEntry<SemiPlanarRow> RowFunctions::*entry;
  RowEntry<SemiPlanarRowPair> RowFunctions::*pair_entry;
  void (*scalar_row)(const uint8_t *, const uint8_t *, uint8_t *, int, int, int,
                     const YuvRowConstants &);
  int bytes_per_sample;
};

// With the default chroma pitch and an odd width, a chroma row holds only
// width / 2 whole pairs; the last column reuses the last of them.
void convert_semi_planar(const SemiPlanarLayout &layout, const uint8_t *y_plane,
                         const uint8_t *uv_plane, int32_t y_pitch, int32_t uv_pitch, int32_t width,
                         int32_t height, uint8_t *rgba, int32_t full_range, int32_t matrix) {
  if (!y_plane || !uv_plane || !rgba || width <= 0 || height <= 0) return;
  const YuvRowConstants k = make_yuv_row_constants(matrix, full_range);
  const ptrdiff_t bps = layout.bytes_per_sample;
  const ptrdiff_t y_stride = resolve_pitch(y_pitch, bps * width);
  const ptrdiff_t uv_stride = resolve_pitch(uv_pitch, bps * width);
  const int whole_pairs = width / 2 + (uv_pitch <= 0 ? 0 : width % 2);
  const RowFunctions &rows = current_row_functions();
  const RowEntry<SemiPlanarRow> row = rows.*layout.entry;
  const RowEntry<SemiPlanarRowPair> pair = rows.*layout.pair_entry;
  // Vector rows read whole pairs only: never past the last whole pair.
  auto vector_width = [&](int block) {
    const int count = width / block * block;
    const ptrdiff_t pair_pixels = 2 * ptrdiff_t{whole_pairs};
    return count > pair_pixels ? static_cast<int>(pair_pixels / block * block) : count;
  };
  if (pair.fn) {
    const int vector_count = vector_width(pair.block);
    for (ptrdiff_t line = 0; line < height; line += 2) {
      const bool two = line + 1 < height;
      const uint8_t *y0 = y_plane + line * y_stride, *y1 = two ? y0 + y_stride : y0;
      const uint8_t *uv = uv_plane + (line >> 1) * uv_stride;
      uint8_t *out0 = rgba + ptrdiff_t{4} * width * line,
              *out1 = two ? out0 + 4 * ptrdiff_t{width} : out0;
      if (vector_count > 0) pair.fn(y0, y1, uv, out0, out1, vector_count, k);
      if (vector_count < width) {
        layout.scalar_row(y0, uv, out0, vector_count, width, whole_pairs, k);
        if (two) layout.scalar_row(y1, uv, out1, vector_count, width, whole_pairs, k);
      }
    }
    return;
  }
  const int vector_count = row.fn ? vector_width(row.block) : 0;
  for (int32_t line = 0; line < height; ++line) {
    const uint8_t *y = y_plane + line * y_stride;
    const uint8_t *uv = uv_plane + (line >> 1) * uv_stride;
    uint8_t *out = rgba + ptrdiff_t{4} * width * line;
    if (vector_count > 0) row.fn(y, uv, out, vector_count, k);
    if (vector_count < width) layout.scalar_row(y, uv, out, vector_count, width, whole_pairs, k);
  }
}

constexpr PlanarLayout kI420{
    &RowFunctions::half8, &RowFunctions::half8_pair, &half8_row_c, 1, true, true};
constexpr PlanarLayout kI420P10{&RowFunctions::half16, nullptr, &half16_row_c, 2, true, true};
constexpr PlanarLayout kI422{&RowFunctions::half8, nullptr, &half8_row_c, 1, true, false};
constexpr PlanarLayout kI422P10{&RowFunctions::half16, nullptr, &half16_row_c, 2, true, false};
constexpr PlanarLayout kI444{&RowFunctions::full8, nullptr, &full8_row_c, 1, false, false};
constexpr PlanarLayout kI444P10{&RowFunctions::full16, nullptr, &full16_row_c, 2, false, false};
constexpr SemiPlanarLayout kNv12{&RowFunctions::nv12, &RowFunctions::nv12_pair, &nv12_row_c, 1};
constexpr SemiPlanarLayout kP010{&RowFunctions::p010, &RowFunctions::p010_pair, &p010_row_c, 2};

}  // namespace
}  // namespace quorix::pixel

using quorix::pixel::convert_planar;
using quorix::pixel::convert_semi_planar;

#define QUORIX_PLANAR_ARGS_FORWARD \
  y_plane, u_plane, v_plane, y_pitch, u_pitch, v_pitch, width, height, rgba, full_range, matrix
#define QUORIX_SEMIPLANAR_ARGS_FORWARD \
  y_plane, uv_plane, y_pitch, uv_pitch, width, height, rgba, full_range, matrix

extern "C" {

QUORIX_API void quorix_i420_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI420, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_i420p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI420P10, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_i422_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI422, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_i422p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI422P10, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_i444_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI444, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_i444p10_to_rgba(QUORIX_PLANAR_TO_RGBA_ARGS) noexcept {
  convert_planar(quorix::pixel::kI444P10, QUORIX_PLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_nv12_to_rgba(QUORIX_SEMIPLANAR_TO_RGBA_ARGS) noexcept {
  convert_semi_planar(quorix::pixel::kNv12, QUORIX_SEMIPLANAR_ARGS_FORWARD);
}
QUORIX_API void quorix_p010_to_rgba(QUORIX_SEMIPLANAR_TO_RGBA_ARGS) noexcept {
  convert_semi_planar(quorix::pixel::kP010, QUORIX_SEMIPLANAR_ARGS_FORWARD);
}

}  // extern "C"
