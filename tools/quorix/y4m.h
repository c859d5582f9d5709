// YUV4MPEG2 (Y4M) headers, read and written the same way by every
// subcommand: the stream header line names the size, frame rate, pixel
// aspect, interlacing, the sample layout (C tag) and, as ffmpeg writes it,
// the range (XCOLORRANGE); each frame follows a "FRAME" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd_yuv_layouts.h"

namespace quorix::cli {

inline constexpr char kY4mSignature[] = "YUV4MPEG2 ";
inline constexpr size_t kY4mMaxLine = 1024;

struct Y4mHeader {
  int32_t width = 0, height = 0;
  int32_t fps_num = 0, fps_den = 0;  // 0 when the header names none
  int32_t sar_num = 0, sar_den = 0;  // 0 when unknown
  YuvLayout layout = YuvLayout::kI420;
  std::string colour_tag = "420jpeg";  // the C tag as written
  std::optional<bool> full_range;      // XCOLORRANGE, when present
  char interlacing = 'p';
  // Chroma siting of 4:2:0 as ITU-T H.273 numbers it (0 left, 1 centre,
  // 2 top left), where the C tag names it.
  int chroma_location = -1;
};

// Parses the header line (without its newline); "" on success, else what
// is wrong with it.
std::string parse_y4m_header(const std::string &line, Y4mHeader &header);

// A 4:2:0 header line with its newline: size, rate, square pixels unless
// `sar` says otherwise, and XCOLORRANGE when the range is known.
std::string y4m_header_line(int32_t width, int32_t height, int32_t fps_num, int32_t fps_den,
                            std::optional<bool> full_range);

// The header and the offset of the first frame's samples in bytes that
// start a Y4M stream; "" on success, else what is wrong.
std::string parse_y4m_start(const std::vector<uint8_t> &bytes, Y4mHeader &header,
                            size_t &first_frame_offset);

}  // namespace quorix::cli
