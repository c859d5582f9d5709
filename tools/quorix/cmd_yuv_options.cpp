// The colour options of the yuv2png and png2yuv commands.
#include "cmd_yuv_commands.h"

namespace quorix::cli {
namespace {

constexpr const char *kMatrixNames[] = {"601", "709", "2020"};  // by library selector

}  // namespace

std::optional<ColourOptions> colour_options(const ParsedArgs &parsed) {
  const std::string name = parsed.value("matrix").value_or("601");
  for (int32_t matrix = 0; matrix < 3; ++matrix) {
    if (name == kMatrixNames[matrix]) return ColourOptions{matrix, parsed.has("full-range")};
  }
  error("--matrix is 601, 709 or 2020");
  return std::nullopt;
}

std::string colour_description(const ColourOptions &colour) {
  const char *matrix =
      colour.matrix >= 0 && colour.matrix < 3 ? kMatrixNames[colour.matrix] : "601";
  return std::string("BT.") + matrix + (colour.full_range ? " full" : " limited") + " range";
}

}  // namespace quorix::cli
