// The eight YUV -> RGBA exports beside the layout the scalar reference reads
// for each, for the harnesses that run every converter against it.
#pragma once

#include "pixel/testing/reference.h"
#include "quorix_codecs.h"

namespace quorix::pixel::reference {

using PlanarToRgba = void (*)(QUORIX_PLANAR_TO_RGBA_ARGS);
using SemiPlanarToRgba = void (*)(QUORIX_SEMIPLANAR_TO_RGBA_ARGS);

struct YuvExport {
  const char *name;
  YuvLayout layout;
  PlanarToRgba planar;  // null for the semi-planar layouts
  SemiPlanarToRgba semi_planar;
  int bytes_per_sample;
  bool half_width, half_height;
};

inline constexpr YuvExport kYuvExports[] = {
    {"i420", YuvLayout::kI420, quorix_i420_to_rgba, nullptr, 1, true, true},
    {"i420p10", YuvLayout::kI420P10, quorix_i420p10_to_rgba, nullptr, 2, true, true},
    {"i422", YuvLayout::kI422, quorix_i422_to_rgba, nullptr, 1, true, false},
    {"i422p10", YuvLayout::kI422P10, quorix_i422p10_to_rgba, nullptr, 2, true, false},
    {"i444", YuvLayout::kI444, quorix_i444_to_rgba, nullptr, 1, false, false},
    {"i444p10", YuvLayout::kI444P10, quorix_i444p10_to_rgba, nullptr, 2, false, false},
    {"nv12", YuvLayout::kNv12, nullptr, quorix_nv12_to_rgba, 1, true, true},
    {"p010", YuvLayout::kP010, nullptr, quorix_p010_to_rgba, 2, true, true},
};

}  // namespace quorix::pixel::reference
