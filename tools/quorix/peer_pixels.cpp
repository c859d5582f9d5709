/*
 * Runs ffmpeg once on a PNG, with a filter chain that takes it to I420 and back, and makes the raw
 * RGBA bytes it prints the result picture. Raw video carries no header, so the width and height
 * come from the caller and the byte count is what ties the output to them.
 */
#include "peer_pixels.h"

#include "cli_util.h"
#include "demo_peer.h"

namespace quorix::cli {

std::optional<RgbaImage> ffmpeg_i420_round_trip(const std::string &png, int32_t width,
                                                int32_t height, int32_t matrix, bool full_range) {
  const std::string matrix_name = matrix == 1 ? "bt709" : matrix == 2 ? "bt2020" : "bt601";
  const std::string range_name = full_range ? "pc" : "tv";
  // One filter chain: to I420 with the colours as output, then from I420
  // with the same colours as input; format= pins the layout between.
  const std::string chain = "scale=flags=bicubic:out_color_matrix=" + matrix_name +
                            ":out_range=" + range_name +
                            ",format=yuv420p,scale=flags=bicubic:in_color_matrix=" + matrix_name +
                            ":in_range=" + range_name + ",format=rgba";
  const auto pixels = run_peer({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", png,
                                "-vf", chain, "-frames:v", "1", "-f", "rawvideo", "-"});
  if (!pixels) return std::nullopt;
  RgbaImage result;
  result.width = width;
  result.height = height;
  // 1920x1080 must give 8294400 bytes. The size_t{4} comes first so that the whole product is
  // computed in size_t, not in 32 bits.
  if (pixels->size() != size_t{4} * width * height) {
    error("ffmpeg returned " + std::to_string(pixels->size()) + " bytes, not a " +
          std::to_string(width) + "x" + std::to_string(height) + " RGBA picture");
    return std::nullopt;
  }
  result.pixels.assign(pixels->begin(), pixels->end());
  return result;
}

}  // namespace quorix::cli
