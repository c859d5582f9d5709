// The tool's one colour convention, shared by every subcommand that turns
// RGB into YUV or back:
// - what the input or the command line names is used (a stream's VUI, a
//   container's colour description, Y4M's XCOLORRANGE, --matrix and
//   --full-range);
// - where nothing names it, BT.601 up to 576 lines (standard definition) and
//   BT.709 above, limited range, as players take untagged video;
// - every conversion says in its summary which it used and why, and what
//   the tool writes carries it where the format can (the VUI of an encoded
//   stream, a container's colour description, Y4M's XCOLORRANGE).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli_options.h"

namespace quorix::cli {

struct Colour {
  int32_t matrix = 0;  // the library's selector: 0 BT.601, 1 BT.709, 2 BT.2020
  bool full_range = false;
};

// A colour and where it came from ("from the stream", "assumed: ...").
struct ColourChoice {
  Colour colour;
  std::string source;
  bool matrix_named = false;  // by the input or an option, not the default
  bool range_named = false;
  // "BT.709 limited range (from the stream)"
  std::string describe() const;
};

// "BT.709 limited range"
std::string colour_description(const Colour &colour);

// The matrix taken when nothing names one, for a picture `height` lines tall.
int32_t default_matrix(int height);
// "the tool's default: BT.601 up to 576 lines, BT.709 above, limited range"
std::string default_colour_rule();

// The options every subcommand that converts takes the same way.
inline constexpr Option kMatrixOption{
    "matrix", "601|709|2020",
    "the YUV matrix: BT.601, BT.709 or BT.2020; when absent, what the input names, else\n"
    "BT.601 up to 576 lines and BT.709 above"};
inline constexpr Option kFullRangeOption{
    "full-range", nullptr,
    "full-range YUV (0-255); when absent, what the input names, else limited (16-235)"};
inline constexpr Option kLimitedRangeOption{"limited-range", nullptr,
                                            "limited-range YUV (16-235), whatever the input names"};

// --matrix 601|709|2020 and --full-range / --limited-range as given (each
// unset when absent). Prints what is wrong and returns false for a matrix
// that is none of those.
struct ColourRequest {
  std::optional<int32_t> matrix;
  std::optional<bool> full_range;
};
bool parse_colour_request(const ParsedArgs &parsed, ColourRequest &request);

// The request filled in by what the input says, then by the default.
// `input_says` names where the input's values come from ("the stream"; ""
// for an input that cannot name them).
ColourChoice choose_colour(const ColourRequest &request, std::optional<int32_t> input_matrix,
                           std::optional<bool> input_full_range, const std::string &input_says,
                           int height);

// Code points of ITU-T H.273 (the VUI's and the containers' colour fields)
// for the library's matrix selector, and back.
int matrix_coefficients_code(int32_t matrix);  // 6 (SMPTE 170M), 1 (BT.709), 9 (BT.2020)
// What RGB pictures (PNG, textures) are taken to be: sRGB, whose primaries
// are BT.709's.
inline constexpr int kSrgbPrimariesCode = 1;
inline constexpr int kSrgbTransferCode = 13;
// The selector for a matrix_coefficients code; nullopt for unspecified or
// one the library has no coefficients for.
std::optional<int32_t> matrix_of_code(int code);

}  // namespace quorix::cli
