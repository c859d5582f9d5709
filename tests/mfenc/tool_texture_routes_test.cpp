// `quorix encode-video` through its texture routes on more frames than the
// encoder's input window, the staging ring and the tool's own textures hold,
// every frame a different picture: ffmpeg decodes the stream, and each
// decoded frame must be nearer to its own source picture than to any other.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "support/ffmpeg_judge.h"
#include "support/picture_match.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 60;
// The texture route goes YUV -> RGB in the tool and back on the encoder's
// GPU; its frames reach 40 dB and more. Another frame's picture scores far
// less.
constexpr double kOwnPicturePsnr = 30.0;

struct Source {
  std::string path;
  std::vector<std::vector<uint8_t>> pictures;  // I420
};

// ffmpeg's moving test picture with its frame counter, made once.
const Source &source() {
  static const Source made = [] {
    Source s;
    s.path = scratch_dir() + "/routes_source.y4m";
    EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kWidth) +
                          "x" + std::to_string(kHeight) + ":rate=30 -frames:v " +
                          std::to_string(kFrames) + " -pix_fmt yuv420p '" + s.path + "'"),
              0);
    const std::optional<std::vector<uint8_t>> i420 = decode_i420(s.path);
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
    for (size_t at = 0; i420 && at + size <= i420->size(); at += size) {
      s.pictures.emplace_back(i420->begin() + at, i420->begin() + at + size);
    }
    return s;
  }();
  return made;
}

struct RouteCase {
  const char *route;
  const char *codec;
};

class EncodeVideoTextureRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(EncodeVideoTextureRoutes, EveryDecodedFrameShowsItsOwnSourcePicture) {
  const RouteCase &c = GetParam();
  const Source &input = source();
  ASSERT_EQ(input.pictures.size(), static_cast<size_t>(kFrames));
  const std::string output =
      scratch_dir() + "/" + c.route + "." + (std::string(c.codec) == "hevc" ? "hevc" : "h264");
  std::string summary;
  ASSERT_EQ(run_command(std::string(QUORIX_TOOL) + " encode-video '" + input.path + "' '" + output +
                            "' --input " + c.route + " --codec " + c.codec + " 2>&1",
                        &summary),
            0)
      << summary;
  EXPECT_NE(summary.find("packets: " + std::to_string(kFrames)), std::string::npos) << summary;

  const DecodedStream decoded =
      judge_annexb(read_file(output), std::string("judged_") + c.route + "." + c.codec);
  ASSERT_TRUE(decoded.ok);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames));
  std::vector<int> own(kFrames);
  std::iota(own.begin(), own.end(), 0);
  const std::vector<FrameVerdict> verdicts = judge_frames(
      {&decoded.frames, decoded.width, decoded.height}, input.pictures, own, kWidth, kHeight);
  const double worst = expect_every_frame_is_its_own(verdicts, own, kOwnPicturePsnr);
  std::printf("  %s %s: worst frame %.1f dB\n", c.route, c.codec, worst);
}

INSTANTIATE_TEST_SUITE_P(Table, EncodeVideoTextureRoutes,
                         ::testing::Values(RouteCase{"texture", "h264"},
                                           RouteCase{"texture", "hevc"},
                                           RouteCase{"shared-nv12", "h264"},
                                           RouteCase{"shared-nv12", "hevc"}),
                         [](const ::testing::TestParamInfo<RouteCase> &info) {
                           std::string name = std::string(info.param.route) + info.param.codec;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace quorix::test
