// The NV12 frame the host hands in from memory: stride = width rounded up to
// even, the luma rows followed at once by (height + 1) / 2 interleaved chroma
// rows of the same stride.
#pragma once

#include <cstdint>

namespace quorix::mfenc {

struct Nv12Layout {
  int64_t stride;
  int64_t chroma_rows;
  int64_t required_size;
};

// Worked in 64 bits so that no size the host can pass overflows.
inline Nv12Layout nv12_layout(int32_t width, int32_t height) {
  int64_t stride = (static_cast<int64_t>(width) + 1) & ~int64_t{1};
  int64_t chroma_rows = (static_cast<int64_t>(height) + 1) / 2;
  return {stride, chroma_rows, (height + chroma_rows) * stride};
}

}  // namespace quorix::mfenc
