#include "support/picture_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorix::test {
namespace {

std::vector<int> block_means(const uint8_t *luma, int stride, int width, int height) {
  std::vector<int> means;
  for (int by = 0; by + 4 <= height; by += 4)
    for (int bx = 0; bx + 4 <= width; bx += 4) {
      int sum = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) sum += luma[static_cast<size_t>(y) * stride + x];
      means.push_back(sum / 16);
    }
  return means;
}

int64_t distance(const std::vector<int> &a, const std::vector<int> &b) {
  int64_t sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    sum += static_cast<int64_t>(a[i] - b[i]) * (a[i] - b[i]);
  }
  return sum;
}

}  // namespace

double visible_psnr(const std::vector<uint8_t> &decoded, int coded_w, int coded_h,
                    const std::vector<uint8_t> &expected, int width, int height) {
  double squared = 0;
  size_t count = 0;
  auto add = [&](int a, int b) {
    squared += static_cast<double>(a - b) * (a - b);
    ++count;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      add(decoded[static_cast<size_t>(y) * coded_w + x],
          expected[static_cast<size_t>(y) * width + x]);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t coded_luma = static_cast<size_t>(coded_w) * coded_h;
  const size_t coded_chroma = coded_luma / 4;
  const size_t luma = static_cast<size_t>(width) * height;
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        add(decoded[coded_luma + plane * coded_chroma + static_cast<size_t>(y) * (coded_w / 2) + x],
            expected[luma + plane * static_cast<size_t>(cw) * ch + static_cast<size_t>(y) * cw +
                     x]);
  const double mse = squared / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<FrameVerdict> judge_frames(const DecodedFrames &decoded,
                                       const std::vector<std::vector<uint8_t>> &sources,
                                       const std::vector<int> &own, int width, int height) {
  std::vector<std::vector<int>> source_means;
  for (const std::vector<uint8_t> &source : sources) {
    source_means.push_back(block_means(source.data(), width, width, height));
  }
  std::vector<FrameVerdict> verdicts;
  for (size_t i = 0; i < decoded.frames->size(); ++i) {
    const std::vector<uint8_t> &frame = (*decoded.frames)[i];
    const std::vector<int> seen = block_means(frame.data(), decoded.coded_w, width, height);
    FrameVerdict verdict;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (size_t s = 0; s < source_means.size(); ++s) {
      const int64_t d = distance(seen, source_means[s]);
      if (d < nearest) {
        nearest = d;
        verdict.nearest = static_cast<int>(s);
      }
    }
    if (i < own.size() && own[i] >= 0 && static_cast<size_t>(own[i]) < sources.size()) {
      verdict.own_psnr =
          visible_psnr(frame, decoded.coded_w, decoded.coded_h, sources[own[i]], width, height);
    }
    verdicts.push_back(verdict);
  }
  return verdicts;
}

double expect_every_frame_is_its_own(const std::vector<FrameVerdict> &verdicts,
                                     const std::vector<int> &own, double min_psnr) {
  double worst = 99.0;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const int expected = i < own.size() ? own[i] : -1;
    worst = std::min(worst, verdicts[i].own_psnr);
    EXPECT_TRUE(verdicts[i].nearest == expected && verdicts[i].own_psnr >= min_psnr)
        << "frame " << i << " (picture " << expected << ") shows picture " << verdicts[i].nearest
        << "; " << verdicts[i].own_psnr << " dB against its own";
  }
  return worst;
}

}  // namespace quorix::test
