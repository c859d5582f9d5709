// A moving synthetic picture in NV12, and the planar 4:2:0 picture an encoder
// of the even size around it should reproduce.
#pragma once

#include <cstdint>
#include <vector>

namespace quorix::test {

// NV12 block: `height` luma rows of `stride` bytes, then (height + 1) / 2
// interleaved chroma rows of `stride` bytes. Bytes past the picture are 0.
std::vector<uint8_t> synthetic_nv12(int width, int height, int stride, int frame);

// The same frame as yuv420p at the even size around it; the extra column and
// row repeat the last ones.
std::vector<uint8_t> expected_i420(int width, int height, int frame);

}  // namespace quorix::test
