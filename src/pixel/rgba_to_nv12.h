// RGBA or BGRA -> NV12 for the emulated video processor. Internal: never
// exported from the shared library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorix::pixel {

// RGBA (bgra = 0) or BGRA (bgra != 0) rows -> NV12 (a luma plane and an interleaved
// U,V plane), with the arithmetic of quorix_rgba_to_i420 (same matrix / full_range
// meaning). Pitches are in bytes and may be larger than the row; odd widths and heights
// repeat the last column / row into the last chroma sample as quorix_rgba_to_i420 does.
// A pitch of zero or less means rows packed back to back: 4 * width, width and
// 2 * ceil(width / 2) bytes (the last holds the whole last pair of an odd width).
// Null planes or a width or height below 1 write nothing.
void rgba_to_nv12(const uint8_t *rgba, ptrdiff_t rgba_pitch, int32_t width, int32_t height,
                  uint8_t *y_plane, ptrdiff_t y_pitch, uint8_t *uv_plane, ptrdiff_t uv_pitch,
                  int32_t full_range, int32_t matrix, int32_t bgra) noexcept;

}  // namespace quorix::pixel
