// The decoder shim driven as hosts drive it, through the platform's real
// decoders, with more access units than the decoders' input window and
// surface pool hold: the documented loop (one unit, then receive until 0),
// bursts of several units between receives, and every unit before the drain.
// Only what comes out is judged: every picture once, in display order, equal
// to ffmpeg's decode of the same stream, with the time of its unit.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "decoder_fixture.h"
#include "support/host_loops.h"

namespace quorix::test {
namespace {

// 64 and 60 pictures of a moving test picture: more than the device-bound
// decoder's ten surfaces and two-unit input window, with B-frames (pictures
// come out in another order than their units go in) and key frames inside.
const StreamRecipe kH264{"h264_host_loops", 0, 160, 96, 64, 2, 24};
const StreamRecipe kHevc{"hevc_host_loops", 1, 144, 80, 60, 3, 20};

bool send_unit(VideoDecoderShim *decoder, const std::vector<AccessUnit> &units, size_t index) {
  const AccessUnit &unit = units[index];
  return quorix_shim_mfdec_send(decoder, unit.bytes.data(), static_cast<int32_t>(unit.bytes.size()),
                                unit_timestamp(index), unit.key ? 1 : 0) == 0;
}

std::vector<SeenFrame> decode_as(HostLoop loop, VideoDecoderShim *decoder,
                                 const std::vector<AccessUnit> &units) {
  std::vector<SeenFrame> seen;
  size_t next = 0;
  for (size_t burst = 0; next < units.size(); ++burst) {
    for (const size_t end = next + burst_size(loop, burst, units.size() - next); next < end; ++next)
      EXPECT_TRUE(send_unit(decoder, units, next)) << "unit " << next;
    if (receives_between(loop)) receive_all(decoder, seen);
  }
  EXPECT_EQ(quorix_shim_mfdec_drain(decoder), 0);
  receive_all(decoder, seen);
  return seen;
}

class HostLoops : public ::testing::TestWithParam<std::tuple<DecoderKind, StreamRecipe, HostLoop>> {
};

TEST_P(HostLoops, EveryPictureOnceInOrderAsFfmpegDecodesIt) {
  const auto &[kind, recipe, loop] = GetParam();
  const TestStream &stream = test_stream(recipe);
  ASSERT_EQ(stream.pictures.size(), static_cast<size_t>(recipe.frames));
  // A picture shown twice, or two swapped, must be seen: no two neighbours alike.
  for (size_t k = 1; k < stream.pictures.size(); ++k)
    ASSERT_NE(stream.pictures[k].i420, stream.pictures[k - 1].i420) << k;
  DecoderKindScope scope(kind);
  Decoder decoder = create_decoder(stream.codec, recipe.width, recipe.height);
  ASSERT_TRUE(decoder);
  expect_same_pictures(decode_as(loop, decoder.get(), stream.units), stream);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, HostLoops,
    ::testing::Combine(::testing::Values(DecoderKind::kDeviceBound, DecoderKind::kSoftware),
                       ::testing::Values(kH264, kHevc), ::testing::ValuesIn(kHostLoops)),
    [](const auto &info) {
      return kind_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name + "_" +
             loop_name(std::get<2>(info.param));
    });

}  // namespace
}  // namespace quorix::test
