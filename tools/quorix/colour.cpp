#include "colour.h"

#include "cli_util.h"

namespace quorix::cli {
namespace {

constexpr const char *kMatrixNames[] = {"601", "709", "2020"};  // by selector
constexpr int kTallestStandardDefinition = 576;
constexpr char kDefault[] = "the tool's default";

// "from the stream", "from --matrix", "the tool's default" for one part.
std::string origin_text(const std::string &origin) {
  return origin == kDefault ? origin : "from " + origin;
}

}  // namespace

std::string colour_description(const Colour &colour) {
  const int32_t matrix = colour.matrix >= 0 && colour.matrix < 3 ? colour.matrix : 0;
  return std::string("BT.") + kMatrixNames[matrix] +
         (colour.full_range ? " full range" : " limited range");
}

std::string ColourChoice::describe() const {
  return colour_description(colour) + (source.empty() ? "" : " (" + source + ")");
}

int32_t default_matrix(int height) {
  return height > kTallestStandardDefinition ? 1 : 0;
}

std::string default_colour_rule() {
  const std::string lines = std::to_string(kTallestStandardDefinition);
  return std::string(kDefault) + ": BT.601 up to " + lines + " lines, BT.709 above, limited range";
}

bool parse_colour_request(const ParsedArgs &parsed, ColourRequest &request) {
  if (const auto name = parsed.value("matrix")) {
    bool known = false;
    for (int32_t matrix = 0; matrix < 3; ++matrix) {
      if (*name == kMatrixNames[matrix]) {
        request.matrix = matrix;
        known = true;
      }
    }
    if (!known) {
      error("--matrix is 601, 709 or 2020, not '" + *name + "'");
      return false;
    }
  }
  if (parsed.has("full-range") && parsed.has("limited-range")) {
    error("--full-range and --limited-range exclude each other");
    return false;
  }
  if (parsed.has("full-range")) request.full_range = true;
  if (parsed.has("limited-range")) request.full_range = false;
  return true;
}

ColourChoice choose_colour(const ColourRequest &request, std::optional<int32_t> input_matrix,
                           std::optional<bool> input_full_range, const std::string &input_says,
                           int height) {
  ColourChoice choice;
  std::string matrix_origin = kDefault, range_origin = kDefault;
  if (request.matrix) {
    choice.colour.matrix = *request.matrix;
    matrix_origin = "--matrix";
  } else if (input_matrix) {
    choice.colour.matrix = *input_matrix;
    matrix_origin = input_says;
  } else {
    choice.colour.matrix = default_matrix(height);
  }
  if (request.full_range) {
    choice.colour.full_range = *request.full_range;
    range_origin = *request.full_range ? "--full-range" : "--limited-range";
  } else if (input_full_range) {
    choice.colour.full_range = *input_full_range;
    range_origin = input_says;
  }
  choice.matrix_named = matrix_origin != kDefault;
  choice.range_named = range_origin != kDefault;
  if (matrix_origin == kDefault && range_origin == kDefault)
    choice.source =
        (input_says.empty() ? "" : input_says + " names none; ") + default_colour_rule();
  else if (matrix_origin == range_origin)
    choice.source = origin_text(matrix_origin);
  else
    choice.source = "matrix " + origin_text(matrix_origin) + ", range " + origin_text(range_origin);
  return choice;
}

int matrix_coefficients_code(int32_t matrix) {
  return matrix == 1 ? 1 : matrix == 2 ? 9 : 6;
}

std::optional<int32_t> matrix_of_code(int code) {
  switch (code) {
    case 1:  // BT.709
      return 1;
    case 5:  // BT.470 B/G
    case 6:  // SMPTE 170M
      return 0;
    case 9:   // BT.2020 non-constant luminance
    case 10:  // BT.2020 constant luminance (converted as non-constant)
      return 2;
    default:
      return std::nullopt;
  }
}

}  // namespace quorix::cli
