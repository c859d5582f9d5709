// The demo's pixel round trip done by a peer: ffmpeg takes the same PNG to
// I420 and back to RGBA through libswscale, with the same matrix and range
// and its default scaler (bicubic), as it converts when asked for yuv420p.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "png_io.h"

namespace quorix::cli {

// matrix: the library's selector (1 BT.709, 2 BT.2020, else BT.601). Prints
// why and returns nullopt when ffmpeg fails or returns another size.
std::optional<RgbaImage> ffmpeg_i420_round_trip(const std::string &png, int32_t width,
                                                int32_t height, int32_t matrix, bool full_range);

}  // namespace quorix::cli
