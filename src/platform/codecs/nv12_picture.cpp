#include "platform/codecs/nv12_picture.h"

#include <cstring>

namespace platform::codecs {

void nv12_to_padded_i420(const Nv12Picture &source, const PlanarTarget &target) {
  const int width = source.width;
  const int height = source.height;
  const int coded_width = (width + 1) & ~1;
  const int coded_height = (height + 1) & ~1;
  for (int row = 0; row < coded_height; ++row) {
    const int from = row < height ? row : height - 1;
    const uint8_t *in = source.luma + from * source.luma_stride;
    uint8_t *out = target.y + row * target.y_stride;
    std::memcpy(out, in, static_cast<size_t>(width));
    if (coded_width > width) out[width] = out[width - 1];
  }
  const int chroma_width = coded_width / 2;
  for (int row = 0; row < coded_height / 2; ++row) {
    const uint8_t *in = source.chroma + row * source.chroma_stride;
    uint8_t *u = target.u + row * target.u_stride;
    uint8_t *v = target.v + row * target.v_stride;
    for (int x = 0; x < chroma_width; ++x) {
      u[x] = in[2 * x];
      v[x] = in[2 * x + 1];
    }
  }
}

Nv12Picture nv12_in_block(const uint8_t *block, ptrdiff_t stride, int width, int height) {
  Nv12Picture picture;
  picture.luma = block;
  picture.luma_stride = stride;
  picture.chroma = block + stride * height;
  picture.chroma_stride = stride;
  picture.width = width;
  picture.height = height;
  return picture;
}

size_t nv12_block_size(ptrdiff_t stride, int height) {
  return static_cast<size_t>(stride) * static_cast<size_t>(height + (height + 1) / 2);
}

}  // namespace platform::codecs
