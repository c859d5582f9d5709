// Raw YUV frame layouts the yuv2png / png2yuv commands read and write, the
// YUV4MPEG2 header, and the converter export for each layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

enum class YuvLayout { kI420, kI422, kI444, kNv12, kP010, kI420P10, kI422P10, kI444P10 };

std::optional<YuvLayout> parse_layout(const std::string &name);
const char *layout_name(YuvLayout layout);

// Plane geometry of one frame with tightly packed rows (semi-planar chroma
// rows hold whole (U, V) pairs, also for odd widths).
struct FrameGeometry {
  size_t pitch[3] = {};   // bytes a row of Y, U (or UV), V
  size_t offset[3] = {};  // where each plane starts in the frame
  size_t size = 0;        // whole frame in bytes
  int planes = 3;
};
FrameGeometry frame_geometry(YuvLayout layout, int32_t width, int32_t height);

// Converts one frame at `frame` (frame_geometry(layout, w, h).size bytes) into
// packed RGBA through the library's exports.
void convert_frame_to_rgba(YuvLayout layout, const uint8_t *frame, int32_t width, int32_t height,
                           uint8_t *rgba, int32_t full_range, int32_t matrix);

// The first frame of a YUV4MPEG2 stream.
struct Y4mFrame {
  int32_t width = 0, height = 0;
  YuvLayout layout = YuvLayout::kI420;
  std::optional<bool> full_range;  // from XCOLORRANGE when present
  size_t data_offset = 0;
};
// Returns an empty string on success, else what is wrong with the stream.
std::string parse_y4m(const std::vector<uint8_t> &bytes, Y4mFrame &frame);
std::string y4m_header(int32_t width, int32_t height, bool full_range);

}  // namespace quorix::cli
