// quorix png2yuv: an 8-bit RGB(A) PNG to one raw I420 frame, or to YUV4MPEG2
// when the output name ends in .y4m.
#include <cstdio>

#include "cli_util.h"
#include "cmd_yuv_commands.h"
#include "cmd_yuv_layouts.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "png_io.h"
#include "quorix_codecs.h"

namespace quorix::cli {
namespace {

int run(const ParsedArgs &parsed) {
  const std::string &in = parsed.positional[0], &out = parsed.positional[1];
  if (output_is_an_input("png2yuv", out, {in})) return kExitUsage;
  const FileKind out_kind = file_kind_of(out);
  if (out_kind != FileKind::kY4m && !output_name_fits("png2yuv", out, FileKind::kYuv))
    return kExitUsage;
  const auto colour = colour_options(parsed);
  if (!colour) return kExitUsage;
  RgbaImage image;
  if (std::string why = read_png(in, image); !why.empty()) {
    error(why);
    return kExitFailure;
  }
  const FrameGeometry geometry = frame_geometry(YuvLayout::kI420, image.width, image.height);
  std::string header;
  if (out_kind == FileKind::kY4m)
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

const Command kCommand{
    "png2yuv",
    {"IN.png", "OUT"},
    "converts an 8-bit RGB(A) PNG to one I420 frame, raw or YUV4MPEG2, through the library",
    {kMatrixOption, kFullRangeOption},
    "IN.png: 8-bit RGB or RGBA; \"-\" reads standard input.\n"
    "OUT: .y4m writes YUV4MPEG2 (its range in XCOLORRANGE), any other name raw I420\n"
    "(.yuv); \"-\" writes raw I420 to standard output.",
    run,
    1};
const Registrar kPng2Yuv(kCommand);

}  // namespace

int png2yuv_command(const Args &args) {
  return run_command_line(kCommand, args);
}

}  // namespace quorix::cli
