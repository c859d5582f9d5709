// Raw YUV frame layouts the tool reads and writes, their plane geometry, and
// the conversions of one frame into packed RGBA (through the library's
// converter exports) and into the 8-bit NV12 the video encoder takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorix::cli {

enum class YuvLayout {
  kI420,
  kI422,
  kI444,
  kNv12,
  kP010,
  kI420P10,
  kI422P10,
  kI444P10,
  kMono,  // luma only (Y4M's Cmono, ffmpeg's gray)
};

std::optional<YuvLayout> parse_layout(const std::string &name);
const char *layout_name(YuvLayout layout);
// "i420, i422, ..." for messages and help texts; "i420|i422|..." with '|'.
std::string layout_names(const char *separator = ", ");
// "8-bit 4:2:0 (i420)", "10-bit 4:2:2 (i422p10)", ...
std::string layout_description(YuvLayout layout);
// Whether the encoder takes the layout's samples as they are (8-bit 4:2:0).
bool is_8bit_420(YuvLayout layout);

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

// Converts one frame into 8-bit NV12: `height` luma rows at `luma_pitch`
// (an odd last column repeated into a pitch wider than the picture), and
// (height + 1) / 2 rows of (width + 1) / 2 (U, V) pairs at `chroma_pitch`.
// 10-bit samples are rounded to 8 bits, 4:2:2 and 4:4:4 chroma averaged
// over each 2x2 block (an odd last row or column counted twice), mono given
// neutral chroma.
void convert_frame_to_nv12(YuvLayout layout, const uint8_t *frame, int32_t width, int32_t height,
                           uint8_t *luma, size_t luma_pitch, uint8_t *chroma, size_t chroma_pitch);

}  // namespace quorix::cli
