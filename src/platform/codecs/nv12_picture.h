// An NV12 picture in system memory and its conversion to the planar 4:2:0
// layout the encoders take, padded to even dimensions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codecs {

// Luma `height` rows, then interleaved U/V of (height + 1) / 2 rows holding
// (width + 1) / 2 pairs each.
struct Nv12Picture {
  const uint8_t *luma = nullptr;
  ptrdiff_t luma_stride = 0;
  const uint8_t *chroma = nullptr;
  ptrdiff_t chroma_stride = 0;
  int width = 0;
  int height = 0;
};

// Destination planes of the coded size: width and height rounded up to even.
struct PlanarTarget {
  uint8_t *y = nullptr;
  ptrdiff_t y_stride = 0;
  uint8_t *u = nullptr;
  ptrdiff_t u_stride = 0;
  uint8_t *v = nullptr;
  ptrdiff_t v_stride = 0;
};

// Deinterleaves the chroma and copies the luma. An odd width gets one more
// luma column repeating the last one, an odd height one more row repeating the
// last row; the chroma already covers the even size.
void nv12_to_padded_i420(const Nv12Picture &source, const PlanarTarget &target);

// NV12 layout with the given stride for both planes: the chroma plane starts
// `height` rows below the first luma row.
Nv12Picture nv12_in_block(const uint8_t *block, ptrdiff_t stride, int width, int height);

// Bytes an NV12 block of this stride and height needs: (height + chroma rows) * stride.
size_t nv12_block_size(ptrdiff_t stride, int height);

}  // namespace platform::codecs
