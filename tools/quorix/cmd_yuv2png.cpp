// quorix yuv2png: the first frame of a raw YUV file or a YUV4MPEG2 stream to PNG.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli_util.h"
#include "cmd_yuv_commands.h"
#include "cmd_yuv_layouts.h"
#include "colour.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "png_io.h"
#include "y4m.h"

namespace quorix::cli {
namespace {

std::optional<std::pair<int32_t, int32_t>> parse_size(const std::string &text) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto width = parse_int("size", text.substr(0, x));
  auto height = parse_int("size", text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  if (*width <= 0 || *height <= 0 || *width > kMaxPictureSide || *height > kMaxPictureSide)
    return std::nullopt;
  return std::pair{static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

int run(const ParsedArgs &parsed) {
  const std::string &in = parsed.positional[0], &out = parsed.positional[1];
  if (output_is_an_input("yuv2png", out, {in}) || !output_name_fits("yuv2png", out, FileKind::kPng))
    return kExitUsage;
  ColourRequest request;
  if (!parse_colour_request(parsed, request)) return kExitUsage;

  std::optional<std::pair<int32_t, int32_t>> raw_size;
  if (const auto size_text = parsed.value("size")) {
    raw_size = parse_size(*size_text);
    if (!raw_size) {
      error("--size wants WxH, each side 1.." + std::to_string(kMaxPictureSide));
      return kExitUsage;
    }
  }
  // Raw YUV is I420 unless the name (.nv12) or --layout says otherwise, as
  // everywhere in the tool.
  const std::string default_layout = file_kind_of(in) == FileKind::kNv12 ? "nv12" : "i420";
  const auto raw_layout = parse_layout(parsed.value("layout").value_or(default_layout));
  if (!raw_layout) {
    error("--layout is one of " + layout_names());
    return kExitUsage;
  }
  // Only the first frame is read, never the whole of a long video: raw, the
  // frame --size names (and enough to see a YUV4MPEG2 signature); YUV4MPEG2,
  // its two header lines of at most 1024 bytes each and the largest frame.
  size_t limit = 2048 + size_t{6} * kMaxPicturePixels;
  if (raw_size && int64_t{raw_size->first} * raw_size->second <= kMaxPicturePixels)
    limit =
        std::max<size_t>(16, frame_geometry(*raw_layout, raw_size->first, raw_size->second).size);
  std::vector<uint8_t> bytes;
  if (!read_file(in, bytes, limit)) return kExitFailure;
  int32_t width = 0, height = 0;
  YuvLayout layout = YuvLayout::kI420;
  size_t data_offset = 0;
  std::optional<bool> input_range;
  const char *input_kind = "raw";
  if (bytes.size() >= 9 && std::memcmp(bytes.data(), "YUV4MPEG2", 9) == 0) {
    if (parsed.has("size") || parsed.has("layout")) {
      error("a YUV4MPEG2 stream names its size and layout itself; drop --size and --layout");
      return kExitUsage;
    }
    Y4mHeader header;
    if (std::string why = parse_y4m_start(bytes, header, data_offset); !why.empty()) {
      error(in + ": " + why);
      return kExitFailure;
    }
    width = header.width, height = header.height, layout = header.layout;
    input_range = header.full_range;
    input_kind = "YUV4MPEG2";
  } else {
    if (!raw_size) {
      error("raw YUV needs --size WxH");
      return kExitUsage;
    }
    width = raw_size->first, height = raw_size->second;
    layout = *raw_layout;
  }
  if (int64_t{width} * height > kMaxPicturePixels) {
    error(in + ": " + std::to_string(width) + "x" + std::to_string(height) + " is too large");
    return kExitFailure;
  }
  const FrameGeometry geometry = frame_geometry(layout, width, height);
  if (bytes.size() < data_offset || bytes.size() - data_offset < geometry.size) {
    error(in + " is too short for a " + std::to_string(width) + "x" + std::to_string(height) + " " +
          layout_name(layout) + " frame (" + std::to_string(geometry.size) + " bytes needed, " +
          std::to_string(bytes.size() - std::min(bytes.size(), data_offset)) + " there)");
    return kExitFailure;
  }
  // Only the first frame is read, but a raw file's length tells a wrong size.
  std::error_code unknown;
  const bool raw = std::strcmp(input_kind, "raw") == 0;
  if (raw && !is_standard_stream(in) && std::filesystem::is_regular_file(in, unknown)) {
    const std::string why =
        raw_length_problem(in, std::filesystem::file_size(in, unknown), layout, width, height);
    if (!unknown && !why.empty()) {
      error(why);
      return kExitFailure;
    }
  }
  const ColourChoice colour =
      choose_colour(request, std::nullopt, input_range, "the input", height);
  RgbaImage image;
  image.width = width, image.height = height;
  image.pixels.resize(size_t{4} * width * height);
  convert_frame_to_rgba(layout, bytes.data() + data_offset, width, height, image.pixels.data(),
                        colour.colour.full_range ? 1 : 0, colour.colour.matrix);
  if (!write_png(out, image)) return kExitFailure;
  std::printf("%s: %dx%d %s (%s), %s\n", out.c_str(), width, height, layout_name(layout),
              input_kind, colour.describe().c_str());
  return kExitOk;
}

const Command kCommand{
    "yuv2png",
    {"IN", "OUT.png"},
    "converts the first frame of raw YUV or YUV4MPEG2 to PNG through the library's converters",
    {{"size", "WxH", "the picture size of raw YUV (a Y4M file names its own)"},
     {"layout", "i420|i422|i444|nv12|p010|i420p10|i422p10|i444p10|mono",
      "the layout of raw YUV; i420 when absent (nv12 for a .nv12 name); a Y4M file names\n"
      "its own"},
     kMatrixOption,
     kFullRangeOption,
     kLimitedRangeOption},
    "IN: YUV4MPEG2 when it starts with its signature (size, layout and XCOLORRANGE from its\n"
    "header), else raw YUV of --size and --layout (a file that is not whole frames of them\n"
    "is refused); \"-\" reads standard input.\n"
    "OUT.png: 8-bit RGB; \"-\" writes it to standard output.\n"
    "Colour: --matrix and the range options, else what the input names (Y4M's XCOLORRANGE),\n"
    "else the tool's default (BT.601 up to 576 lines, BT.709 above, limited range); the\n"
    "summary names the colour used and where it came from.",
    run,
    1};
const Registrar kYuv2Png(kCommand);

}  // namespace

int yuv2png_command(const Args &args) {
  return run_command_line(kCommand, args);
}

}  // namespace quorix::cli
