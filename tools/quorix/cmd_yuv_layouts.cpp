#include "cmd_yuv_layouts.h"

#include <algorithm>
#include <cstring>

#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

struct LayoutInfo {
  YuvLayout layout;
  const char *name;
  int bits;                          // of each sample
  int chroma_step_x, chroma_step_y;  // luma samples a chroma sample covers; 0: no chroma
  bool semi_planar;                  // U and V interleaved in one plane
};

constexpr LayoutInfo kLayouts[] = {
    {YuvLayout::kI420, "i420", 8, 2, 2, false},
    {YuvLayout::kI422, "i422", 8, 2, 1, false},
    {YuvLayout::kI444, "i444", 8, 1, 1, false},
    {YuvLayout::kNv12, "nv12", 8, 2, 2, true},
    {YuvLayout::kP010, "p010", 10, 2, 2, true},
    {YuvLayout::kI420P10, "i420p10", 10, 2, 2, false},
    {YuvLayout::kI422P10, "i422p10", 10, 2, 1, false},
    {YuvLayout::kI444P10, "i444p10", 10, 1, 1, false},
    {YuvLayout::kMono, "mono", 8, 0, 0, false},
};

const LayoutInfo &info_of(YuvLayout layout) {
  for (const auto &info : kLayouts)
    if (info.layout == layout) return info;
  return kLayouts[0];
}

// Samples of one plane as 8 or 10-bit values: bytes, or 16-bit little-endian
// words holding the value in their low bits (planar) or high bits (P010).
class PlaneReader {
 public:
  PlaneReader(const uint8_t *plane, size_t pitch, const LayoutInfo &info)
      : plane_(plane),
        pitch_(pitch),
        wide_(info.bits > 8),
        shift_(info.layout == YuvLayout::kP010 ? 6 : 0) {}
  int at(size_t x, size_t y) const {
    const uint8_t *row = plane_ + y * pitch_;
    if (!wide_) return row[x];
    return ((row[2 * x] | row[2 * x + 1] << 8) >> shift_) & 0x3ff;
  }

 private:
  const uint8_t *plane_;
  size_t pitch_;
  bool wide_;
  int shift_;
};

uint8_t to_8_bits(int value, int bits) {
  return static_cast<uint8_t>(bits == 8 ? value : std::min(255, (value + 2) >> 2));
}

}  // namespace

std::optional<YuvLayout> parse_layout(const std::string &name) {
  for (const auto &info : kLayouts)
    if (name == info.name) return info.layout;
  return std::nullopt;
}

const char *layout_name(YuvLayout layout) {
  return info_of(layout).name;
}

std::string layout_names(const char *separator) {
  std::string names;
  for (const auto &info : kLayouts)
    names += (names.empty() ? "" : separator) + std::string(info.name);
  return names;
}

std::string layout_description(YuvLayout layout) {
  const LayoutInfo &info = info_of(layout);
  const char *chroma = info.chroma_step_x == 0   ? "4:0:0"
                       : info.chroma_step_x == 1 ? "4:4:4"
                       : info.chroma_step_y == 1 ? "4:2:2"
                                                 : "4:2:0";
  return std::to_string(info.bits) + "-bit " + chroma + " (" + info.name + ")";
}

bool is_8bit_420(YuvLayout layout) {
  return layout == YuvLayout::kI420 || layout == YuvLayout::kNv12;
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
    case YuvLayout::kMono:
      g.planes = 1;
      g.pitch[0] = w;
      g.size = w * h;
      return g;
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
    case YuvLayout::kMono: {
      // Luma with neutral chroma: grey at every matrix.
      const std::vector<uint8_t> neutral(static_cast<size_t>(width) * height, 128);
      quorix_i444_to_rgba(y, neutral.data(), neutral.data(), pitch(0), width, width, width, height,
                          rgba, full_range, matrix);
      return;
    }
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

void convert_frame_to_nv12(YuvLayout layout, const uint8_t *frame, int32_t width, int32_t height,
                           uint8_t *luma_out, size_t luma_pitch, uint8_t *chroma,
                           size_t chroma_pitch) {
  const LayoutInfo &info = info_of(layout);
  const FrameGeometry g = frame_geometry(layout, width, height);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const PlaneReader luma(frame, g.pitch[0], info);
  for (size_t y = 0; y < h; ++y) {
    uint8_t *row = luma_out + y * luma_pitch;
    if (info.bits == 8)
      std::memcpy(row, frame + y * g.pitch[0], w);
    else
      for (size_t x = 0; x < w; ++x) row[x] = to_8_bits(luma.at(x, y), info.bits);
    if (luma_pitch > w) row[w] = row[w - 1];
  }
  if (info.chroma_step_x == 0) {
    for (size_t row = 0; row < ch; ++row) std::memset(chroma + row * chroma_pitch, 128, 2 * cw);
    return;
  }
  if (layout == YuvLayout::kNv12) {
    for (size_t row = 0; row < ch; ++row)
      std::memcpy(chroma + row * chroma_pitch, frame + g.offset[1] + row * g.pitch[1], 2 * cw);
    return;
  }
  // Sample positions in each chroma plane: semi-planar planes hold U at even
  // and V at odd sample positions.
  const int pair = info.semi_planar ? 2 : 1;
  const PlaneReader u(frame + g.offset[1], g.pitch[1], info);
  const PlaneReader v(frame + (info.semi_planar ? g.offset[1] : g.offset[2]),
                      g.pitch[info.semi_planar ? 1 : 2], info);
  const size_t source_w = info.chroma_step_x == 2 ? cw : w;
  const size_t source_h = info.chroma_step_y == 2 ? ch : h;
  for (size_t j = 0; j < ch; ++j) {
    // The rows and columns of the source's chroma one output sample covers;
    // at an odd edge the last one counts twice.
    const size_t y0 = info.chroma_step_y == 2 ? j : 2 * j;
    const size_t y1 = info.chroma_step_y == 2 ? j : std::min(2 * j + 1, source_h - 1);
    uint8_t *out = chroma + j * chroma_pitch;
    for (size_t i = 0; i < cw; ++i) {
      const size_t x0 = info.chroma_step_x == 2 ? i : 2 * i;
      const size_t x1 = info.chroma_step_x == 2 ? i : std::min(2 * i + 1, source_w - 1);
      const auto average = [&](const PlaneReader &plane, size_t offset) {
        const int sum = plane.at(pair * x0 + offset, y0) + plane.at(pair * x1 + offset, y0) +
                        plane.at(pair * x0 + offset, y1) + plane.at(pair * x1 + offset, y1);
        return to_8_bits((sum + 2) >> 2, info.bits);
      };
      out[2 * i] = average(u, 0);
      out[2 * i + 1] = average(v, info.semi_planar ? 1 : 0);
    }
  }
}

}  // namespace quorix::cli
