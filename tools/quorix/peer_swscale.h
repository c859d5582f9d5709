// The demo's pixel round trip done by a peer: RGBA -> I420 -> RGBA through
// libswscale with the same matrix and range, and its default scaler
// (bicubic), as ffmpeg converts when asked for yuv420p.
#pragma once

#include <cstdint>
#include <optional>

#include "png_io.h"

namespace quorix::cli {

// matrix: the library's selector (1 BT.709, 2 BT.2020, else BT.601). Prints
// why and returns nullopt when libswscale refuses the conversion.
std::optional<RgbaImage> swscale_i420_round_trip(const RgbaImage &image, int32_t matrix,
                                                 bool full_range);

}  // namespace quorix::cli
