// quorix png2yuv: a PNG to one raw I420 or NV12 frame, or to YUV4MPEG2 when
// the output name ends in .y4m.
#include <cstdio>

#include "cli_util.h"
#include "colour.h"
#include "cmd_yuv_commands.h"
#include "cmd_yuv_layouts.h"
#include "command.h"
#include "png_io.h"
#include "quorix_codecs.h"
#include "y4m.h"

namespace quorix::cli {
namespace {

bool ends_with(const std::string &text, const std::string &suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int run(const Args &args) {
  auto parsed = parse_args(args, {"matrix", "layout"}, {"full-range", "limited-range"});
  if (!parsed) return kExitUsage;
  if (parsed->positional.size() != 2) {
    error("png2yuv wants IN.png and OUT");
    return kExitUsage;
  }
  const std::string &in = parsed->positional[0], &out = parsed->positional[1];
  ColourRequest request;
  if (!parse_colour_request(*parsed, request)) return kExitUsage;
  const bool y4m = ends_with(out, ".y4m");
  // Raw YUV is I420 unless the name or --layout says NV12, as everywhere in the tool.
  YuvLayout layout = ends_with(out, ".nv12") ? YuvLayout::kNv12 : YuvLayout::kI420;
  if (const auto name = parsed->value("layout")) {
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
    header = y4m_header_line(image.width, image.height, 25, 1, colour.colour.full_range) +
             "FRAME\n";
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

const Registrar kPng2Yuv(Command{
    "png2yuv",
    "IN.png OUT[.y4m|.yuv|.nv12] [--layout i420|nv12] [--matrix 601|709|2020] "
    "[--full-range|--limited-range]",
    "a PNG of any kind to one 4:2:0 frame: YUV4MPEG2 for .y4m, else raw I420 (NV12 for .nv12 or\n"
    "      --layout nv12); colour by --matrix and the range options, else the tool's default\n"
    "      (BT.601 up to 576 lines, BT.709 above, limited range), named in the summary",
    run});

}  // namespace

int png2yuv_command(const Args &args) {
  return run(args);
}

}  // namespace quorix::cli
