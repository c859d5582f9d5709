// quorix png2yuv: an 8-bit RGB(A) PNG to one raw I420 frame, or to YUV4MPEG2
// when the output name ends in .y4m.
#include <cstdio>

#include "cli_util.h"
#include "cmd_yuv_commands.h"
#include "cmd_yuv_layouts.h"
#include "command.h"
#include "png_io.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int run(const Args &args) {
  auto parsed = parse_args(args, {"matrix"}, {"full-range"});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("png2yuv wants IN.png and OUT");
    return kExitUsage;
  }
  const std::string &in = parsed->positional[0], &out = parsed->positional[1];
  const auto colour = colour_options(*parsed);
  if (!colour) return kExitUsage;
  RgbaImage image;
  if (std::string why = read_png(in, image); !why.empty()) {
    error(why);
    return kExitFailure;
  }
  const FrameGeometry geometry = frame_geometry(YuvLayout::kI420, image.width, image.height);
  std::string header;
  if (ends_with(out, ".y4m"))
    header = y4m_header(image.width, image.height, colour->full_range) + "FRAME\n";
  std::vector<uint8_t> file(header.begin(), header.end());
  file.resize(header.size() + geometry.size);
  uint8_t *frame = file.data() + header.size();
  quorix_rgba_to_i420(image.pixels.data(), 0, image.width, image.height, frame,
                      frame + geometry.offset[1], frame + geometry.offset[2],
                      colour->full_range ? 1 : 0, colour->matrix, 0);
  if (!write_file(out, file.data(), file.size())) return kExitFailure;
  std::printf("%s: %dx%d i420%s, %s\n", out.c_str(), image.width, image.height,
              header.empty() ? "" : " (YUV4MPEG2)", colour_description(*colour).c_str());
  return kExitOk;
}

const Registrar kPng2Yuv(Command{
    "png2yuv", "IN.png OUT[.y4m] [--matrix 601|709|2020] [--full-range]",
    "8-bit RGB(A) PNG to one I420 frame (raw, or YUV4MPEG2 for .y4m)", run});

}  // namespace

int png2yuv_command(const Args &args) {
  return run(args);
}

}  // namespace quorix::cli
