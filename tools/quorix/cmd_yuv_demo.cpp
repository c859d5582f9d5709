// Demo steps of the pixel converters: committed PNGs (made by ffmpeg, see
// samples/pixel/make_samples.sh) go to YUV and back, and the round trip's
// error is reported beside ffmpeg's for the same round trip.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cmd_yuv_commands.h"
#include "command.h"
#include "demo_peer.h"
#include "peer_pixels.h"
#include "png_io.h"

namespace quorix::cli {
namespace {

struct Difference {
  double psnr = 0;
  int max = 0;
};

Difference compare(const RgbaImage &a, const RgbaImage &b) {
  double squared = 0;
  int max = 0;
  const size_t pixels = size_t{1} * a.width * a.height;
  for (size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int{a.pixels[4 * i + c]} - int{b.pixels[4 * i + c]});
      squared += double(d) * d;
      if (d > max) max = d;
    }
  const double mse = squared / (3.0 * double(pixels));
  return {mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse), max};
}

// One round trip: a committed PNG to a YUV file and back through our
// commands, beside ffmpeg's round trip of the same PNG.
struct PixelCase {
  const char *label;
  const char *picture;  // in samples/pixel
  const char *middle;   // the YUV file between, named for its layout
  int32_t matrix;       // 0 BT.601, 1 BT.709, 2 BT.2020
  bool full_range;
  Args back_options;  // what yuv2png needs beyond the colours to read `middle`
};

// PSNR no more than 1 dB below ffmpeg's. The two filter chroma their own
// way (ours: a 2x2 average, shown back pixel for pixel; ffmpeg: bicubic),
// which moves a round trip by about that much either way on even-sized
// pictures (these samples cropped to 94x62: 45.9 against 43.1 dB, 24.6
// against 24.5 dB); a wrong matrix or range costs the smooth gradients more
// than 10 dB.
constexpr double kPsnrMarginDb = 1.0;

void print_pixel_heading() {
  print_comparison_heading(
      "ffmpeg does the same PNG -> I420 -> PNG round trip (libswscale, its default bicubic "
      "scaler, the same matrix and range); pass: PSNR at most 1 dB below. A loss both share is "
      "4:2:0's: colour at sharp edges.",
      "ffmpeg (libswscale)");
}

int round_trip(const DemoContext &context, const PixelCase &c) {
  const std::string source = context.samples_dir + "/pixel/" + c.picture;
  const std::string yuv = context.scratch_dir + "/" + c.middle;
  const std::string result = yuv + ".png";
  Args colours = {"--matrix", c.matrix == 1 ? "709" : c.matrix == 2 ? "2020" : "601"};
  if (c.full_range) colours.push_back("--full-range");
  Args forward = {source, yuv};
  forward.insert(forward.end(), colours.begin(), colours.end());
  if (png2yuv_command(forward) != kExitOk) return 1;
  Args back = {yuv, result};
  back.insert(back.end(), c.back_options.begin(), c.back_options.end());
  back.insert(back.end(), colours.begin(), colours.end());
  if (yuv2png_command(back) != kExitOk) return 1;
  RgbaImage original, converted;
  for (auto [path, image] : {std::pair{source, &original}, std::pair{result, &converted}})
    if (std::string why = read_png(path, *image); !why.empty()) {
      std::printf("   %s\n", why.c_str());
      return 1;
    }
  if (original.width != converted.width || original.height != converted.height) return 1;
  const auto peer =
      ffmpeg_i420_round_trip(source, original.width, original.height, c.matrix, c.full_range);
  if (!peer) return 1;
  const auto figures = [](const Difference &d) {
    char text[64];
    std::snprintf(text, sizeof text, "PSNR %4.1f dB, max diff %d", d.psnr, d.max);
    return std::string(text);
  };
  const Difference ours = compare(original, converted), theirs = compare(original, *peer);
  print_pixel_heading();
  return print_comparison({c.label, figures(ours), figures(theirs),
                           within_margin_below(ours.psnr, theirs.psnr, kPsnrMarginDb)})
             ? 0
             : 1;
}

int demo_y4m(const DemoContext &context) {
  return round_trip(context,
                    {"gradients 95x63", "gradients_95x63.png", "gradients.y4m", 1, false, {}});
}

int demo_raw(const DemoContext &context) {
  return round_trip(context, {"testsrc2 95x63",
                              "testsrc2_95x63.png",
                              "testsrc2.yuv",
                              2,
                              true,
                              {"--size", "95x63", "--layout", "i420"}});
}

const Registrar kDemoY4m(DemoStep{20, "pixel: PNG -> I420 Y4M (BT.709 limited) -> PNG", demo_y4m});
const Registrar kDemoRaw(DemoStep{21, "pixel: PNG -> raw I420 (BT.2020 full) -> PNG", demo_raw});

}  // namespace
}  // namespace quorix::cli
