// The size of the output sample the shim supplies when the encoder brings
// none and names no size: a raw 4:2:0 picture and 4096 bytes of slack.
#pragma once

#include <cstdint>

namespace quorix::mfenc {

// width x height x 3 / 2 + 4096, held at the 32-bit limit. The area is
// halved before it is tripled: area x 3 leaves 64 bits for the largest sizes.
inline uint32_t default_output_sample_size(int32_t width, int32_t height) {
  int64_t area = static_cast<int64_t>(width) * height;
  int64_t size = area + area / 2 + 4096;
  return size > INT32_MAX ? uint32_t{INT32_MAX} : static_cast<uint32_t>(size);
}

}  // namespace quorix::mfenc
