#include "codecs/synthetic_video.h"

#include <algorithm>
#include <cmath>

namespace quorix::test {
namespace {

uint8_t luma_at(int x, int y, int frame) {
  // Soft waves drifting right and down, and a bright square crossing the picture.
  double value = 128 + 50 * std::sin((x + 3.0 * frame) / 11.0) * std::cos((y - 2.0 * frame) / 9.0);
  const int box_x = (frame * 5) % 97;
  const int box_y = (frame * 3) % 61;
  if (x >= box_x && x < box_x + 24 && y >= box_y && y < box_y + 16) value = 220;
  return static_cast<uint8_t>(std::clamp(value, 16.0, 235.0));
}

uint8_t u_at(int cx, int cy, int frame) {
  return static_cast<uint8_t>(128 + 40 * std::sin((cx + frame) / 13.0) + (cy % 7));
}

uint8_t v_at(int cx, int cy, int frame) {
  return static_cast<uint8_t>(128 + 40 * std::cos((cy + frame) / 10.0) - (cx % 5));
}

}  // namespace

std::vector<uint8_t> synthetic_nv12(int width, int height, int stride, int frame) {
  const int chroma_rows = (height + 1) / 2;
  const int chroma_pairs = (width + 1) / 2;
  std::vector<uint8_t> block(static_cast<size_t>(stride) * (height + chroma_rows), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) block[y * stride + x] = luma_at(x, y, frame);
  }
  uint8_t *chroma = block.data() + static_cast<size_t>(stride) * height;
  for (int cy = 0; cy < chroma_rows; ++cy) {
    for (int cx = 0; cx < chroma_pairs; ++cx) {
      chroma[cy * stride + 2 * cx] = u_at(cx, cy, frame);
      chroma[cy * stride + 2 * cx + 1] = v_at(cx, cy, frame);
    }
  }
  return block;
}

std::vector<uint8_t> expected_i420(int width, int height, int frame) {
  const int coded_width = (width + 1) & ~1;
  const int coded_height = (height + 1) & ~1;
  std::vector<uint8_t> picture;
  picture.reserve(coded_width * coded_height * 3 / 2);
  for (int y = 0; y < coded_height; ++y) {
    for (int x = 0; x < coded_width; ++x) {
      picture.push_back(luma_at(std::min(x, width - 1), std::min(y, height - 1), frame));
    }
  }
  for (int cy = 0; cy < coded_height / 2; ++cy) {
    for (int cx = 0; cx < coded_width / 2; ++cx) picture.push_back(u_at(cx, cy, frame));
  }
  for (int cy = 0; cy < coded_height / 2; ++cy) {
    for (int cx = 0; cx < coded_width / 2; ++cx) picture.push_back(v_at(cx, cy, frame));
  }
  return picture;
}

}  // namespace quorix::test
