#include "cmd_yuv_layouts.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

struct LayoutInfo {
  YuvLayout layout;
  const char *name;
  const char *y4m_colour;  // C tag of YUV4MPEG2, null where it has none
};

constexpr LayoutInfo kLayouts[] = {
    {YuvLayout::kI420, "i420", "420"},          {YuvLayout::kI422, "i422", "422"},
    {YuvLayout::kI444, "i444", "444"},          {YuvLayout::kNv12, "nv12", nullptr},
    {YuvLayout::kP010, "p010", nullptr},        {YuvLayout::kI420P10, "i420p10", "420p10"},
    {YuvLayout::kI422P10, "i422p10", "422p10"}, {YuvLayout::kI444P10, "i444p10", "444p10"},
};

}  // namespace

std::optional<YuvLayout> parse_layout(const std::string &name) {
  for (const auto &info : kLayouts)
    if (name == info.name) return info.layout;
  return std::nullopt;
}

const char *layout_name(YuvLayout layout) {
  for (const auto &info : kLayouts)
    if (info.layout == layout) return info.name;
  return "?";
}

FrameGeometry frame_geometry(YuvLayout layout, int32_t width, int32_t height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  FrameGeometry g;
  size_t bps = 1, chroma_w = cw, chroma_h = ch;
  switch (layout) {
    case YuvLayout::kNv12:
    case YuvLayout::kP010:
      bps = layout == YuvLayout::kP010 ? 2 : 1;
      g.planes = 2;
      g.pitch[0] = bps * w;
      g.pitch[1] = 2 * bps * cw;
      g.offset[1] = g.pitch[0] * h;
      g.size = g.offset[1] + g.pitch[1] * ch;
      return g;
    case YuvLayout::kI420:
      break;
    case YuvLayout::kI422:
      chroma_h = h;
      break;
    case YuvLayout::kI444:
      chroma_w = w, chroma_h = h;
      break;
    case YuvLayout::kI420P10:
      bps = 2;
      break;
    case YuvLayout::kI422P10:
      bps = 2, chroma_h = h;
      break;
    case YuvLayout::kI444P10:
      bps = 2, chroma_w = w, chroma_h = h;
      break;
  }
  g.pitch[0] = bps * w;
  g.pitch[1] = g.pitch[2] = bps * chroma_w;
  g.offset[1] = g.pitch[0] * h;
  g.offset[2] = g.offset[1] + g.pitch[1] * chroma_h;
  g.size = g.offset[2] + g.pitch[2] * chroma_h;
  return g;
}

void convert_frame_to_rgba(YuvLayout layout, const uint8_t *frame, int32_t width, int32_t height,
                           uint8_t *rgba, int32_t full_range, int32_t matrix) {
  const FrameGeometry g = frame_geometry(layout, width, height);
  const auto pitch = [&](int plane) { return static_cast<int32_t>(g.pitch[plane]); };
  const uint8_t *y = frame, *u = frame + g.offset[1], *v = frame + g.offset[2];
  switch (layout) {
    case YuvLayout::kNv12:
      quorix_nv12_to_rgba(y, u, pitch(0), pitch(1), width, height, rgba, full_range, matrix);
      return;
    case YuvLayout::kP010:
      quorix_p010_to_rgba(y, u, pitch(0), pitch(1), width, height, rgba, full_range, matrix);
      return;
    default:
      break;
  }
  using Planar = void (*)(QUORIX_PLANAR_TO_RGBA_ARGS);
  Planar convert = quorix_i420_to_rgba;
  switch (layout) {
    case YuvLayout::kI422:
      convert = quorix_i422_to_rgba;
      break;
    case YuvLayout::kI444:
      convert = quorix_i444_to_rgba;
      break;
    case YuvLayout::kI420P10:
      convert = quorix_i420p10_to_rgba;
      break;
    case YuvLayout::kI422P10:
      convert = quorix_i422p10_to_rgba;
      break;
    case YuvLayout::kI444P10:
      convert = quorix_i444p10_to_rgba;
      break;
    default:
      break;
  }
  convert(y, u, v, pitch(0), pitch(1), pitch(2), width, height, rgba, full_range, matrix);
}

std::string parse_y4m(const std::vector<uint8_t> &bytes, Y4mFrame &frame) {
  const char *begin = reinterpret_cast<const char *>(bytes.data());
  const size_t limit = bytes.size() < 1024 ? bytes.size() : 1024;
  const void *newline = std::memchr(begin, '\n', limit);
  if (!newline) return "YUV4MPEG2 header has no end";
  const size_t header_end = static_cast<size_t>(static_cast<const char *>(newline) - begin);
  std::istringstream header(std::string(begin, header_end));
  std::string token;
  header >> token;  // YUV4MPEG2
  std::string colour = "420jpeg";
  int64_t width = 0, height = 0;
  while (header >> token) {
    const char tag = token[0];
    const std::string value = token.substr(1);
    char *end = nullptr;
    if (tag == 'W' || tag == 'H') {
      const long long n = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0') return "YUV4MPEG2 size is not a number";
      (tag == 'W' ? width : height) = n;
    } else if (tag == 'C') {
      colour = value;
    } else if (token == "XCOLORRANGE=FULL") {
      frame.full_range = true;
    } else if (token == "XCOLORRANGE=LIMITED") {
      frame.full_range = false;
    }
  }
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535)
    return "YUV4MPEG2 size is missing or out of range";
  frame.width = static_cast<int32_t>(width);
  frame.height = static_cast<int32_t>(height);
  if (colour == "420jpeg" || colour == "420paldv" || colour == "420mpeg2" || colour == "420")
    frame.layout = YuvLayout::kI420;
  else if (colour == "422")
    frame.layout = YuvLayout::kI422;
  else if (colour == "444")
    frame.layout = YuvLayout::kI444;
  else if (colour == "420p10")
    frame.layout = YuvLayout::kI420P10;
  else if (colour == "422p10")
    frame.layout = YuvLayout::kI422P10;
  else if (colour == "444p10")
    frame.layout = YuvLayout::kI444P10;
  else
    return "YUV4MPEG2 colour space C" + colour + " is not supported";
  // The first frame: "FRAME" with optional parameters up to a newline.
  const size_t frame_start = header_end + 1;
  if (bytes.size() < frame_start + 5 || std::memcmp(begin + frame_start, "FRAME", 5) != 0)
    return "YUV4MPEG2 stream has no frame";
  const size_t rest = bytes.size() - frame_start;
  const void *frame_newline = std::memchr(begin + frame_start, '\n', rest < 1024 ? rest : 1024);
  if (!frame_newline) return "YUV4MPEG2 frame header has no end";
  frame.data_offset = static_cast<size_t>(static_cast<const char *>(frame_newline) - begin) + 1;
  return "";
}

std::string y4m_header(int32_t width, int32_t height, bool full_range) {
  return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
         " F25:1 Ip A1:1 C420jpeg XCOLORRANGE=" + (full_range ? "FULL" : "LIMITED") + "\n";
}

}  // namespace quorix::cli
