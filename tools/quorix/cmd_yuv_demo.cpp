// Demo steps of the pixel converters: committed PNGs (made by ffmpeg, see
// samples/pixel/make_samples.sh) go to YUV and back, and the round trip's
// error is reported.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cmd_yuv_commands.h"
#include "command.h"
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

// PNG -> YUV (via `middle`, with extra options for both directions) -> PNG.
// Passes when the PSNR reaches min_psnr.
int round_trip(const DemoContext &context, const std::string &picture, const std::string &middle,
               const Args &options, const Args &back_options, double min_psnr) {
  const std::string source = context.samples_dir + "/pixel/" + picture;
  const std::string yuv = context.scratch_dir + "/" + middle;
  const std::string result = yuv + ".png";
  Args forward = {source, yuv};
  forward.insert(forward.end(), options.begin(), options.end());
  if (png2yuv_command(forward) != kExitOk) return 1;
  Args back = {yuv, result};
  back.insert(back.end(), back_options.begin(), back_options.end());
  if (yuv2png_command(back) != kExitOk) return 1;
  RgbaImage original, converted;
  for (auto [path, image] : {std::pair{source, &original}, std::pair{result, &converted}})
    if (std::string why = read_png(path, *image); !why.empty()) {
      std::printf("   %s\n", why.c_str());
      return 1;
    }
  if (original.width != converted.width || original.height != converted.height) return 1;
  const Difference d = compare(original, converted);
  std::printf("   round trip %s -> %s -> PNG: PSNR %.1f dB, max difference %d\n", picture.c_str(),
              middle.c_str(), d.psnr, d.max);
  return d.psnr >= min_psnr ? 0 : 1;
}

int demo_y4m(const DemoContext &context) {
  return round_trip(context, "gradients_95x63.png", "gradients.y4m", {"--matrix", "709"},
                    {"--matrix", "709"}, 40.0);
}

int demo_raw(const DemoContext &context) {
  // Sharp colour edges lose most in 4:2:0 (ffmpeg's own round trip: 25.3 dB).
  return round_trip(
      context, "testsrc2_95x63.png", "testsrc2.yuv", {"--matrix", "2020", "--full-range"},
      {"--size", "95x63", "--layout", "i420", "--matrix", "2020", "--full-range"}, 22.0);
}

const Registrar kDemoY4m(DemoStep{20, "pixel: PNG -> I420 Y4M (BT.709 limited) -> PNG", demo_y4m});
const Registrar kDemoRaw(DemoStep{21, "pixel: PNG -> raw I420 (BT.2020 full) -> PNG", demo_raw});

}  // namespace
}  // namespace quorix::cli
