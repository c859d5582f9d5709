// The yuv2png and png2yuv commands, callable from the demo steps, and the
// colour options both take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli_util.h"
#include "command.h"

namespace quorix::cli {

int yuv2png_command(const Args &args);
int png2yuv_command(const Args &args);

struct ColourOptions {
  int32_t matrix = 0;  // the library's selector: 0 BT.601, 1 BT.709, 2 BT.2020
  bool full_range = false;
};

inline constexpr Option kMatrixOption{"matrix", "601|709|2020",
                                      "the YUV matrix: BT.601, BT.709 or BT.2020 (601)"};
inline constexpr Option kFullRangeOption{"full-range", nullptr,
                                         "full-range YUV (0-255) rather than limited (16-235)"};

// --matrix 601|709|2020 (601 when absent) and --full-range. Prints what is
// wrong and returns nullopt when --matrix names no matrix.
std::optional<ColourOptions> colour_options(const ParsedArgs &parsed);

// "BT.709 full range", "BT.601 limited range", ...
std::string colour_description(const ColourOptions &colour);

}  // namespace quorix::cli
