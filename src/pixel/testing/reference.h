// Straightforward per-pixel conversions that follow the integer arithmetic
// literally: the yardstick every row path must match byte for byte. Same
// arguments as the exports; used by tests and benchmarks, not by the exports.
#pragma once

#include <cstdint>

namespace quorix::pixel::reference {

enum class YuvLayout { kI420, kI420P10, kI422, kI422P10, kI444, kI444P10, kNv12, kP010 };

// For the semi-planar layouts u_plane is the UV plane and v_plane, v_pitch are ignored.
void yuv_to_rgba(YuvLayout layout, const uint8_t *y_plane, const uint8_t *u_plane,
                 const uint8_t *v_plane, int32_t y_pitch, int32_t u_pitch, int32_t v_pitch,
                 int32_t width, int32_t height, uint8_t *rgba, int32_t full_range, int32_t matrix);

void rgba_to_i420(const uint8_t *rgba, int32_t pitch, int32_t width, int32_t height,
                  uint8_t *y_plane, uint8_t *u_plane, uint8_t *v_plane, int32_t full_range,
                  int32_t matrix, int32_t bgra);

}  // namespace quorix::pixel::reference
