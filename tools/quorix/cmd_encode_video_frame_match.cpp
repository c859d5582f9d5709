/*
 * Decodes the stream with ffmpeg into one block of raw pictures and walks it frame by frame beside
 * the source pictures, which are all held in memory. Every picture is first reduced to a short
 * list of block means, so comparing each decoded frame with every source picture stays cheap; only
 * the PSNR goes back to the full rows. Both measures read luma alone, which works across NV12 and
 * yuv420p because each starts with a full-size luma plane.
 */
#include "cmd_encode_video_frame_match.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cli_util.h"
#include "cmd_encode_video_source.h"
#include "demo_peer.h"

namespace quorix::cli {
namespace {

// A borrowed view: the picture or decoder output behind `rows` must outlive it.
struct Luma {
  const uint8_t *rows = nullptr;
  size_t stride = 0;
};

// Only whole blocks count: at width 10 blocks start at columns 0 and 4, and columns 8 and 9 are
// left out. A side below 4 gives an empty list.
std::vector<int> block_means(const Luma &luma, int width, int height) {
  std::vector<int> means;
  for (int by = 0; by + 4 <= height; by += 4)
    for (int bx = 0; bx + 4 <= width; bx += 4) {
      int sum = 0;
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) sum += luma.rows[y * luma.stride + x];
      means.push_back(sum / 16);
    }
  return means;
}

int64_t distance(const std::vector<int> &a, const std::vector<int> &b) {
  int64_t sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    sum += static_cast<int64_t>(a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

double luma_psnr(const Luma &a, const Luma &b, int width, int height) {
  double squared = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = static_cast<double>(a.rows[y * a.stride + x]) - b.rows[y * b.stride + x];
      squared += d * d;
    }
  const double mse = squared / (static_cast<double>(width) * height);
  // Identical pictures would divide by zero, so 99 stands for a perfect match. An error of 1 in
  // every sample gives an mse of 1, about 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

std::optional<FrameMatch> match_decoded_frames(const std::string &encoded,
                                               const std::string &source) {
  auto input = VideoSource::open(source, std::nullopt, std::nullopt);
  if (!input) return std::nullopt;
  const int width = input->format().width, height = input->format().height;
  std::vector<std::vector<uint8_t>> pictures;  // NV12, luma rows of the even width
  for (std::vector<uint8_t> frame; input->next(frame);) pictures.push_back(frame);
  // Rounds up to even: 5 becomes 6, and 6 stays 6.
  const size_t source_stride = static_cast<size_t>((width + 1) & ~1);

  const std::optional<std::string> decoded = run_peer(
      {"ffmpeg", "-v", "error", "-i", encoded, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  if (!decoded) return std::nullopt;
  // The coded size: odd sides are coded one larger.
  const size_t coded_w = source_stride, coded_h = static_cast<size_t>((height + 1) & ~1);
  // Full-size luma plus two quarter-size chroma planes: a 5x3 picture is coded 6x4 and takes 24 +
  // 12 = 36 bytes.
  const size_t frame_size = coded_w * coded_h * 3 / 2;

  std::vector<std::vector<int>> source_means;
  for (const std::vector<uint8_t> &picture : pictures)
    source_means.push_back(block_means({picture.data(), source_stride}, width, height));
  FrameMatch match;
  match.sources = static_cast<int>(pictures.size());
  // An incomplete frame at the end of the output is not counted.
  for (size_t at = 0; at + frame_size <= decoded->size(); at += frame_size) {
    const Luma frame{reinterpret_cast<const uint8_t *>(decoded->data()) + at, coded_w};
    const int index = match.decoded++;
    const std::vector<int> seen = block_means(frame, width, height);
    int nearest = -1;
    int64_t nearest_distance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < source_means.size(); ++i) {
      const int64_t d = distance(seen, source_means[i]);
      // A tie keeps the lower index, so of two source pictures with equal means only the earlier
      // can be nearest.
      if (d < nearest_distance) nearest = static_cast<int>(i), nearest_distance = d;
    }
    // Surplus frames still raise `decoded` but have no picture of their own to index.
    if (index >= match.sources) continue;
    match.matched += nearest == index ? 1 : 0;
    match.worst_luma_psnr =
        std::min(match.worst_luma_psnr,
                 luma_psnr(frame, {pictures[index].data(), source_stride}, width, height));
  }
  return match;
}

}  // namespace quorix::cli
