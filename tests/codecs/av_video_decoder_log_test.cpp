// The platform's video decoders print nothing, whatever the stream: messages
// libavcodec writes about a decoder's own contexts are dropped while the
// decoder lives, and everyone else's still reach libavutil's output.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/codecs/av_video_decoder.h"
#include "support/ffmpeg_streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace quorix::test {
namespace {

using platform::codecs::AvVideoDecoder;
using platform::codecs::DecodedPicture;
using platform::codecs::VideoCodec;

// Every picture an IDR picture, each access unit led by its parameter sets.
const StreamRecipe kIntraStream{"h264_intra_64x48", 0, 64, 48, 3, 0, 1};

// libavcodec's H.264 decoder says "Broken frame packetizing" about its
// private context (not the codec context, so without its log offset) when
// one packet holds a picture and then the first slice of another IDR picture.
TEST(AvVideoDecoderLog, TwoPicturesInOnePacketPrintNothing) {
  const TestStream &stream = test_stream(kIntraStream);
  ASSERT_GE(stream.units.size(), 2u);
  std::vector<uint8_t> packet = stream.units[0].bytes;
  packet.insert(packet.end(), stream.units[1].bytes.begin(), stream.units[1].bytes.end());
  for (int threads : {1, platform::codecs::kDecoderThreads}) {
    AvVideoDecoder decoder(VideoCodec::kH264, threads);
    std::deque<DecodedPicture> pictures;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(decoder.decode(packet, {}, pictures));
    EXPECT_TRUE(decoder.drain(pictures));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << threads << " threads";
    EXPECT_FALSE(pictures.empty());
  }
}

// A message about anything else is still written while a decoder lives.
TEST(AvVideoDecoderLog, OtherMessagesStillReachTheLog) {
  AvVideoDecoder decoder(VideoCodec::kH264, 1);
  testing::internal::CaptureStderr();
  static const AVClass kOther = [] {
    AVClass type{};
    type.class_name = "other";
    type.item_name = av_default_item_name;
    type.version = LIBAVUTIL_VERSION_INT;
    return type;
  }();
  const AVClass *other = &kOther;
  av_log(&other, AV_LOG_ERROR, "still written\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("still written"), std::string::npos);
}

}  // namespace
}  // namespace quorix::test
