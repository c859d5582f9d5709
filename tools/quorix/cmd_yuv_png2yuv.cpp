// quorix png2yuv: a PNG to one raw I420 or NV12 frame, or to YUV4MPEG2 when
// the output name ends in .y4m.
#include <cstdio>

#include "cli_util.h"
#include "cmd_yuv_commands.h"
#include "cmd_yuv_layouts.h"
#include "colour.h"
#include "command.h"
#include "file_kinds.h"
#include "output_file.h"
#include "png_io.h"
#include "quorix_codecs.h"
#include "y4m.h"

namespace quorix::cli {
namespace {

int run(const ParsedArgs &parsed) {
  const std::string &in = parsed.positional[0], &out = parsed.positional[1];
  if (output_is_an_input("png2yuv", out, {in})) return kExitUsage;
  const FileKind out_kind = file_kind_of(out);
  if (out_kind != FileKind::kY4m && out_kind != FileKind::kNv12 &&
      !output_name_fits("png2yuv", out, FileKind::kYuv))
    return kExitUsage;
  ColourRequest request;
  if (!parse_colour_request(parsed, request)) return kExitUsage;
  const bool y4m = out_kind == FileKind::kY4m;
  // Raw YUV is I420 unless the name or --layout says NV12, as everywhere in the tool.
  YuvLayout layout = out_kind == FileKind::kNv12 ? YuvLayout::kNv12 : YuvLayout::kI420;
  if (const auto name = parsed.value("layout")) {
    const auto chosen = parse_layout(*name);
    if (!chosen || (*chosen != YuvLayout::kI420 && *chosen != YuvLayout::kNv12) || y4m) {
      error(y4m ? "a .y4m output is I420; drop --layout"
                : "png2yuv writes --layout i420 or nv12, not '" + *name + "'");
      return kExitUsage;
    }
    layout = *chosen;
  }
  RgbaImage image;
  if (std::string why = read_png(in, image); !why.empty()) {
    error(why);
    return kExitFailure;
  }
  const ColourChoice colour = choose_colour(request, std::nullopt, std::nullopt, "", image.height);
  const FrameGeometry i420 = frame_geometry(YuvLayout::kI420, image.width, image.height);
  std::string header;
  if (y4m)
    header =
        y4m_header_line(image.width, image.height, 25, 1, colour.colour.full_range) + "FRAME\n";
  std::vector<uint8_t> planes(i420.size);
  quorix_rgba_to_i420(image.pixels.data(), 0, image.width, image.height, planes.data(),
                      planes.data() + i420.offset[1], planes.data() + i420.offset[2],
                      colour.colour.full_range ? 1 : 0, colour.colour.matrix, 0);
  std::vector<uint8_t> file(header.begin(), header.end());
  if (layout == YuvLayout::kI420) {
    file.insert(file.end(), planes.begin(), planes.end());
  } else {
    const FrameGeometry nv12 = frame_geometry(YuvLayout::kNv12, image.width, image.height);
    file.resize(header.size() + nv12.size);
    uint8_t *frame = file.data() + header.size();
    convert_frame_to_nv12(YuvLayout::kI420, planes.data(), image.width, image.height, frame,
                          nv12.pitch[0], frame + nv12.offset[1], nv12.pitch[1]);
  }
  if (!write_file(out, file.data(), file.size())) return kExitFailure;
  std::printf("%s: %dx%d %s%s from %s PNG, %s\n", out.c_str(), image.width, image.height,
              layout_name(layout), y4m ? " (YUV4MPEG2)" : " (raw)", image.kind.c_str(),
              colour.describe().c_str());
  return kExitOk;
}

const Command kCommand{
    "png2yuv",
    {"IN.png", "OUT"},
    "converts a PNG to one 4:2:0 frame, raw or YUV4MPEG2, through the library",
    {{"layout", "i420|nv12", "the layout of raw output; i420 when absent (nv12 for a .nv12 name)"},
     kMatrixOption,
     kFullRangeOption,
     kLimitedRangeOption},
    "IN.png: any PNG (grey, grey + alpha, palette, RGB, RGBA; 1 to 16 bits, expanded to\n"
    "8-bit RGB by libpng; alpha is dropped); \"-\" reads standard input.\n"
    "OUT: .y4m writes YUV4MPEG2 (its range in XCOLORRANGE), .nv12 raw NV12, any other name\n"
    "raw I420 (.yuv); \"-\" writes raw I420 to standard output.\n"
    "Colour: --matrix and the range options, else the tool's default (BT.601 up to 576\n"
    "lines, BT.709 above, limited range), as yuv2png, encode-video and decode-video take it;\n"
    "the summary names the colour used.",
    run,
    1};
const Registrar kPng2Yuv(kCommand);

}  // namespace

int png2yuv_command(const Args &args) {
  return run_command_line(kCommand, args);
}

}  // namespace quorix::cli
