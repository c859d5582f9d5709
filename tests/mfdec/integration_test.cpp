// The shim on the real decoders (the device-bound asynchronous one and the
// synchronous software one), on streams made by ffmpeg with libx264 and
// libx265, judged by ffmpeg's own decode of the same streams: every picture
// mapped, cropped and compared byte for byte, with the time of its unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_fixture.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::test {
namespace {

using platform::emu::test::is_hardware;
using platform::emu::test::ScopedHiddenBuiltins;

// The decoder kinds: which the shim finds first, and which is left when the
// device-bound ones are hidden.
enum class Kind { kDeviceBound, kSoftware };

std::string kind_name(Kind kind) {
  return kind == Kind::kDeviceBound ? "DeviceBound" : "Software";
}

// Hides the device-bound decoders for the software kind.
struct KindScope {
  explicit KindScope(Kind kind) {
    if (kind == Kind::kSoftware) hidden = std::make_unique<ScopedHiddenBuiltins>(is_hardware);
  }
  std::unique_ptr<ScopedHiddenBuiltins> hidden;
};

const StreamSpec kFullHd{"h264_1080p", 0, 1920, 1080, 3};
const StreamSpec kOddHevc{"hevc_1279x719", 1, 1279, 719, 4};
const StreamSpec kBFrames{"h264_bframes", 0, 320, 240, 12, 2, 6};
const StreamSpec kHevcBFrames{"hevc_bframes", 1, 256, 144, 8, 3};
const StreamSpec kSmall{"h264_176x144", 0, 176, 144, 4};

struct StreamCase {
  const char *name;
  std::vector<StreamSpec> parts;  // two parts of different sizes: a resolution change
  int32_t create_width;           // the size the host passes (0: unknown)
  int32_t create_height;
};

class PlainHostLoop : public ::testing::TestWithParam<std::tuple<Kind, StreamCase>> {};

TEST_P(PlainHostLoop, EveryPictureMatchesFfmpegWithItsTime) {
  const auto &[kind, c] = GetParam();
  TestStream stream = test_stream(c.parts[0]);
  for (size_t part = 1; part < c.parts.size(); ++part)
    stream = concatenated(stream, test_stream(c.parts[part]));
  ASSERT_FALSE(stream.units.empty());
  KindScope scope(kind);
  Decoder decoder = create_decoder(stream.codec, c.create_width, c.create_height);
  ASSERT_TRUE(decoder);
  const std::vector<SeenFrame> seen = decode_plainly(decoder.get(), stream.units);
  expect_same_pictures(seen, stream);
}

const StreamCase kStreamCases[] = {
    {"FullHd", {kFullHd}, 1920, 1080},
    {"OddSizeHevc", {kOddHevc}, 1279, 719},
    {"BFrames", {kBFrames}, 320, 240},
    {"HevcBFramesSizeUnknown", {kHevcBFrames}, 0, 0},
    {"ResolutionChange", {kSmall, kBFrames}, 176, 144},
};

INSTANTIATE_TEST_SUITE_P(Streams, PlainHostLoop,
                         ::testing::Combine(::testing::Values(Kind::kDeviceBound, Kind::kSoftware),
                                            ::testing::ValuesIn(kStreamCases)),
                         [](const auto &info) {
                           return kind_name(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace quorix::test
