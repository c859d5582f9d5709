/*
 * Encodes synthetic NV12 pictures with AvVideoEncoder and judges the H.264 and HEVC streams by
 * decoding them and comparing the pictures with their sources. encode_frames feeds a run of
 * numbered pictures, drains and collects the packets; the parameterised tests then check times,
 * key frames, parameter sets and PSNR. The picture index ties both ends together: the same index
 * makes the encoder's input and the expected I420 picture. The plain tests call the encoder
 * directly for low latency, flush, tiny bitrates and refused settings.
 */
#include "platform/codecs/av_video_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/ffmpeg_judge.h"
#include "codecs/synthetic_video.h"

namespace platform::codecs {
namespace {

using quorix::test::expected_i420;
using quorix::test::judge_annexb;
using quorix::test::psnr;
using quorix::test::synthetic_nv12;

constexpr int64_t kFrameDuration = 333333;

struct EncodeCase {
  const char *name;
  VideoCodec codec;
  int width;
  int height;
  int stride_extra;  // bytes past the even width in each row
  // In the codec's own numbering: kCases uses 66 and 77 with H.264 and 1 with HEVC.
  int profile;
  bool low_latency;
  int b_frames;
  int frames;
};

// The packets as they were taken and their bytes joined in the same order, which is what the judge
// decodes.
struct EncodedRun {
  std::vector<uint8_t> stream;
  std::vector<EncodedPacket> packets;
};

// Appends to run instead of replacing it, so two calls with ranges 0-3 and 4-7 leave one joined
// stream of eight packets. Returns false at the first refused picture or drain, with the packets
// left in the encoder.
bool encode_frames(AvVideoEncoder &encoder, const EncodeCase &c, int first, int count,
                   EncodedRun &run) {
  // NV12 chroma needs an even row: width 97 gives 98, and width 96 with 10 extra bytes gives 106.
  const int stride = ((c.width + 1) & ~1) + c.stride_extra;
  for (int i = first; i < first + count; ++i) {
    const std::vector<uint8_t> block = synthetic_nv12(c.width, c.height, stride, i);
    // The offset of 17 puts frame 0 at 17 and frame 2 at 666683, so times rebuilt from a frame
    // count alone would not match. The block lives for one iteration, so encode() must be done
    // with it when it returns.
    FrameTiming timing{i * kFrameDuration + 17, kFrameDuration};
    if (!encoder.encode(nv12_in_block(block.data(), stride, c.width, c.height), timing)) {
      return false;
    }
  }
  if (!encoder.drain()) return false;
  while (auto packet = encoder.take_packet()) {
    run.stream.insert(run.stream.end(), packet->data.begin(), packet->data.end());
    run.packets.push_back(std::move(*packet));
  }
  return true;
}

class AvVideoEncoderTest : public testing::TestWithParam<EncodeCase> {
 protected:
  // The stride is not a setting: it comes with each picture, so the wide-stride case differs only
  // in what encode() is handed.
  VideoEncoderSettings settings() const {
    const EncodeCase &c = GetParam();
    VideoEncoderSettings s;
    s.codec = c.codec;
    s.width = c.width;
    s.height = c.height;
    s.profile = c.profile;
    s.low_latency = c.low_latency;
    s.b_frames = c.b_frames;
    return s;
  }
};

TEST_P(AvVideoEncoderTest, StreamDecodesToTheSourceWithTimesAndKeyFrames) {
  const EncodeCase &c = GetParam();
  AvVideoEncoder encoder(settings());
  ASSERT_TRUE(encoder.open());
  // Read before any frame goes in; the key frames below must repeat exactly these bytes.
  const std::vector<uint8_t> header = encoder.sequence_header();
  ASSERT_FALSE(header.empty());

  EncodedRun run;
  ASSERT_TRUE(encode_frames(encoder, c, 0, c.frames, run));
  ASSERT_EQ(run.packets.size(), static_cast<size_t>(c.frames));
  EXPECT_EQ(encoder.frames_in_flight(), 0u);

  // Every frame comes back with its own times; the first packet is a key
  // frame and every key frame opens with the sequence header.
  std::vector<int64_t> times;
  for (const EncodedPacket &packet : run.packets) {
    ASSERT_TRUE(packet.timing.time.has_value());
    EXPECT_EQ(packet.timing.duration, kFrameDuration);
    times.push_back(*packet.timing.time);
    if (packet.keyframe) {
      EXPECT_EQ(leading_parameter_sets(c.codec, packet.data), header);
    }
  }
  EXPECT_TRUE(run.packets.front().keyframe);
  // Packets come in decode order, which B-frames make differ from presentation order, so the times
  // are sorted before they are matched to frame numbers.
  std::sort(times.begin(), times.end());
  for (int i = 0; i < c.frames; ++i) EXPECT_EQ(times[i], i * kFrameDuration + 17);
  EXPECT_EQ(leading_parameter_sets(c.codec, run.stream), header);

  const auto decoded = judge_annexb(run.stream, std::string(c.name) + ".bin");
  ASSERT_TRUE(decoded.ok);
  // Odd sizes are coded rounded up to even: 97x63 decodes as 98x64 and 129x65 as 130x66.
  EXPECT_EQ(decoded.width, (c.width + 1) & ~1);
  EXPECT_EQ(decoded.height, (c.height + 1) & ~1);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(c.frames));
  ASSERT_FALSE(decoded.key_frames.empty());
  EXPECT_TRUE(decoded.key_frames.front());
  for (int i = 0; i < c.frames; ++i) {
    // Matched by index, so the decoded pictures have to be in presentation order, also in the
    // B-frame cases.
    EXPECT_GE(psnr(decoded.frames[i], expected_i420(c.width, c.height, i)), 35.0) << "frame " << i;
  }
}

TEST_P(AvVideoEncoderTest, SecondStreamAfterDrainDecodesToo) {
  const EncodeCase &c = GetParam();
  AvVideoEncoder encoder(settings());
  EncodedRun run;
  // No open() here: encode() has to manage without it.
  ASSERT_TRUE(encode_frames(encoder, c, 0, 4, run));
  ASSERT_EQ(run.packets.size(), 4u);
  ASSERT_TRUE(encode_frames(encoder, c, 4, 4, run));
  ASSERT_EQ(run.packets.size(), 8u);
  // Packet 4 is the first one after the drain. Nothing from before the drain may be referenced, so
  // it has to be a key frame with its parameter sets.
  EXPECT_TRUE(run.packets[4].keyframe);
  EXPECT_EQ(leading_parameter_sets(c.codec, run.packets[4].data), encoder.sequence_header());

  const auto decoded = judge_annexb(run.stream, std::string(c.name) + "-restart.bin");
  ASSERT_TRUE(decoded.ok);
  ASSERT_EQ(decoded.frames.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GE(psnr(decoded.frames[i], expected_i420(c.width, c.height, i)), 35.0) << "frame " << i;
  }
}

const EncodeCase kCases[] = {
    {"h264_main_low_latency", VideoCodec::kH264, 96, 64, 0, 77, true, 0, 12},
    {"h264_baseline_odd", VideoCodec::kH264, 97, 63, 0, 66, true, 0, 12},
    {"h264_main_b_frames_wide_stride", VideoCodec::kH264, 96, 64, 10, 77, false, 2, 12},
    {"hevc_low_latency", VideoCodec::kHevc, 128, 64, 0, 1, true, 0, 12},
    {"hevc_odd", VideoCodec::kHevc, 129, 65, 0, 1, true, 0, 12},
    {"hevc_b_frames", VideoCodec::kHevc, 128, 64, 0, 1, false, 2, 12},
};

INSTANTIATE_TEST_SUITE_P(Codecs, AvVideoEncoderTest, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AvVideoEncoder, LowLatencyHoldsNoFrameBack) {
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    VideoEncoderSettings s;
    s.codec = codec;
    s.width = 64;
    s.height = 64;
    s.low_latency = true;
    AvVideoEncoder encoder(s);
    for (int i = 0; i < 5; ++i) {
      const std::vector<uint8_t> block = synthetic_nv12(64, 64, 64, i);
      ASSERT_TRUE(encoder.encode(nv12_in_block(block.data(), 64, 64, 64), {i * 10, 10}));
      // Taken without a drain, so a frame kept back for lookahead fails here at once.
      auto packet = encoder.take_packet();
      ASSERT_TRUE(packet.has_value()) << "frame " << i;
      EXPECT_EQ(packet->timing.time, i * 10);
      EXPECT_EQ(packet->keyframe, i == 0);
    }
  }
}

TEST(AvVideoEncoder, FlushDropsHeldFramesAndStartsAgain) {
  VideoEncoderSettings s;
  s.width = 64;
  s.height = 64;
  s.b_frames = 2;  // with lookahead, frames stay in the encoder
  AvVideoEncoder encoder(s);
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> block = synthetic_nv12(64, 64, 64, i);
    ASSERT_TRUE(encoder.encode(nv12_in_block(block.data(), 64, 64, 64), {i, 1}));
  }
  EXPECT_GT(encoder.frames_in_flight(), 0u);
  encoder.flush();
  EXPECT_FALSE(encoder.has_packet());
  EXPECT_EQ(encoder.frames_in_flight(), 0u);

  const std::vector<uint8_t> block = synthetic_nv12(64, 64, 64, 7);
  // Time 70 cannot be confused with the flushed frames' 0, 1 and 2, so a survivor of the flush
  // would show as a wrong time or a second packet.
  ASSERT_TRUE(encoder.encode(nv12_in_block(block.data(), 64, 64, 64), {70, 1}));
  ASSERT_TRUE(encoder.drain());
  auto packet = encoder.take_packet();
  ASSERT_TRUE(packet.has_value());
  EXPECT_TRUE(packet->keyframe);
  EXPECT_EQ(packet->timing.time, 70);
  EXPECT_FALSE(encoder.take_packet().has_value());
}

// The codecs take whole kb/s; a rate below 1 kb/s is coded at 1 kb/s rather
// than refused by libx264 (which then also lost its parameter strings).
TEST(AvVideoEncoder, CodesARateBelowOneKilobitAtOne) {
  for (VideoCodec codec : {VideoCodec::kH264, VideoCodec::kHevc}) {
    // The lowest rate and the highest one still below 1 kb/s.
    for (int64_t bitrate : {int64_t{1}, int64_t{999}}) {
      VideoEncoderSettings s;
      s.codec = codec;
      s.width = 64;
      s.height = 48;
      s.bitrate = bitrate;
      AvVideoEncoder encoder(s);
      ASSERT_TRUE(encoder.open()) << bitrate << " b/s";
      const std::vector<uint8_t> block = synthetic_nv12(64, 48, 64, 0);
      ASSERT_TRUE(encoder.encode(nv12_in_block(block.data(), 64, 64, 48), {0, 1}));
      ASSERT_TRUE(encoder.drain());
      EXPECT_TRUE(encoder.take_packet().has_value()) << bitrate << " b/s";
    }
  }
}

TEST(AvVideoEncoder, RefusesSettingsItCannotCode) {
  VideoEncoderSettings good;
  good.width = 64;
  good.height = 64;
  const auto with = [&](auto change) {
    VideoEncoderSettings s = good;
    change(s);
    return s;
  };
  // Each entry spoils the good settings in one respect, so a refusal points to that respect.
  const VideoEncoderSettings bad[] = {
      with([](auto &s) { s.width = 0; }),
      with([](auto &s) { s.height = -2; }),
      with([](auto &s) { s.fps_num = 0; }),
      with([](auto &s) { s.fps_den = 0; }),
      with([](auto &s) { s.bitrate = 0; }),
      with([](auto &s) { s.profile = 1; }),
      with([](auto &s) {
        s.codec = VideoCodec::kHevc;
        // Accepted with H.264 in kCases, but not a profile for HEVC.
        s.profile = 77;
      }),
  };
  for (const VideoEncoderSettings &s : bad) {
    AvVideoEncoder encoder(s);
    EXPECT_FALSE(encoder.open());
    const std::vector<uint8_t> block = synthetic_nv12(64, 64, 64, 0);
    // encode() must refuse as well, not only open().
    EXPECT_FALSE(encoder.encode(nv12_in_block(block.data(), 64, 64, 64), {}));
  }
  AvVideoEncoder encoder(good);
  // Good settings this time, but the picture is 62 wide where the encoder codes 64.
  const std::vector<uint8_t> small = synthetic_nv12(62, 64, 62, 0);
  EXPECT_FALSE(encoder.encode(nv12_in_block(small.data(), 62, 62, 64), {}));
}

}  // namespace
}  // namespace platform::codecs
