// The built-in encoder transforms, driven as a Media Foundation client drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "support/ffmpeg_judge.h"
#include "codecs/synthetic_video.h"
#include "codecs/platform_session.h"
#include "codecs/transform_driver.h"

namespace quorix::test {
namespace {

using platform::codecs::leading_parameter_sets;

constexpr LONGLONG kDuration = 333333;
LONGLONG time_of(int frame) {
  return frame * kDuration + 7;
}

// Feeds frames [first, first + count) to a synchronous transform, collecting
// output as it comes, then drains it.
void run_sync(IMFTransform *transform, const StreamFormat &format, int first, int count,
              std::vector<OutputPacket> &out) {
  OutputPacket packet;
  for (int i = first; i < first + count; ++i) {
    ComRef<IMFSample> sample = make_nv12_sample(format, i, time_of(i), kDuration);
    HRESULT hr = transform->ProcessInput(0, sample.get(), 0);
    if (hr == MF_E_NOTACCEPTING) {  // output waiting: take it, then the frame goes in
      while (take_output(transform, packet)) out.push_back(packet);
      hr = transform->ProcessInput(0, sample.get(), 0);
    }
    ASSERT_EQ(hr, S_OK) << std::hex << hr;
    while (take_output(transform, packet)) out.push_back(packet);
  }
  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
  while (take_output(transform, packet)) out.push_back(packet);
}

// Feeds frames to an asynchronous transform against its METransformNeedInput
// events, drains after the last, and collects output until METransformDrainComplete.
// Textures when `device` is given, memory buffers otherwise.
void run_async(IMFTransform *transform, const StreamFormat &format, int first, int count,
               ID3D11Device *device, std::vector<OutputPacket> &out) {
  ComRef<IMFMediaEventGenerator> events;
  ASSERT_EQ(transform->QueryInterface(IID_IMFMediaEventGenerator, events.put_void()), S_OK);
  std::vector<ComRef<IMFSample>> sent;
  bool drained = false;
  // A guard against a hang, not a speed check.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!drained) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "no METransformDrainComplete";
    ComRef<IMFMediaEvent> event;
    const HRESULT hr = events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put());
    if (hr == MF_E_NO_EVENTS_AVAILABLE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    MediaEventType type = MEUnknown;
    ASSERT_EQ(event->GetType(&type), S_OK);
    if (type == METransformNeedInput && static_cast<int>(sent.size()) < count) {
      const int frame = first + static_cast<int>(sent.size());
      ComRef<IMFSample> sample =
          device ? make_texture_sample(device, format, frame, time_of(frame), kDuration)
                 : make_nv12_sample(format, frame, time_of(frame), kDuration);
      ASSERT_EQ(transform->ProcessInput(0, sample.get(), 0), S_OK);
      sent.push_back(sample);
      if (static_cast<int>(sent.size()) == count) {
        EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
      }
    } else if (type == METransformHaveOutput) {
      OutputPacket packet;
      ASSERT_TRUE(take_output(transform, packet));
      out.push_back(packet);
    } else if (type == METransformDrainComplete) {
      drained = true;
    } else {
      ASSERT_NE(type, MEError);
    }
  }
  OutputPacket extra;
  EXPECT_FALSE(take_output(transform, extra));
  // Every sample was given back once encoded.
  for (ComRef<IMFSample> &sample : sent) {
    sample->AddRef();
    EXPECT_EQ(sample->Release(), 1u);
  }
}

struct StreamCase {
  const char *name;
  VideoCodec codec;
  bool device_bound;
  bool textures;
  int width;
  int height;
};

class EncoderTransformStream : public PlatformSession,
                               public testing::WithParamInterface<StreamCase> {};

TEST_P(EncoderTransformStream, DrainsEverythingWithTimesHeaderAndRestart) {
  const StreamCase &c = GetParam();
  const bool hevc = c.codec == VideoCodec::kHevc;
  ActivatedTransform encoder =
      activate_encoder(c.codec, c.device_bound ? kHardwareFlags : kSoftwareFlags);
  ASSERT_TRUE(encoder.transform);
  EXPECT_EQ(encoder.async, c.device_bound);
  EXPECT_EQ(encoder.name, std::string("Quorix ") + (hevc ? "HEVC" : "H.264") + " Encoder (" +
                              (hevc ? "libx265" : "libx264") +
                              (c.device_bound ? ", device-bound async)" : ", software)"));
  IMFTransform *transform = encoder.transform.get();

  StreamFormat format;
  format.codec = c.codec;
  format.width = c.width;
  format.height = c.height;
  format.profile = hevc ? 1 : (c.device_bound ? 77 : 66);
  BoundDevice bound;
  if (c.device_bound) bound = bind_new_device(transform);
  configure(transform, format);
  const std::vector<uint8_t> header = sequence_header_of(transform);
  ASSERT_FALSE(header.empty());

  MFT_OUTPUT_STREAM_INFO info{};
  ASSERT_EQ(transform->GetOutputStreamInfo(0, &info), S_OK);
  EXPECT_TRUE(info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES);

  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
  std::vector<OutputPacket> packets;
  constexpr int kFirst = 10, kSecond = 5;
  for (auto [first, count] : {std::pair{0, kFirst}, std::pair{kFirst, kSecond}}) {
    EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    const size_t before = packets.size();
    if (c.device_bound) {
      run_async(transform, format, first, count, c.textures ? bound.device.get() : nullptr,
                packets);
    } else {
      run_sync(transform, format, first, count, packets);
    }
    // Each stream drains completely and opens with a key frame carrying the header.
    ASSERT_EQ(packets.size(), before + count);
    EXPECT_TRUE(packets[before].clean_point);
    EXPECT_EQ(leading_parameter_sets(c.codec, packets[before].data), header);
  }
  EXPECT_EQ(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);

  std::vector<LONGLONG> times;
  for (const OutputPacket &packet : packets) {
    times.push_back(packet.time);
    EXPECT_EQ(packet.duration, kDuration);
    if (packet.clean_point) {
      EXPECT_EQ(leading_parameter_sets(c.codec, packet.data), header);
    }
  }
  std::sort(times.begin(), times.end());
  for (int i = 0; i < kFirst + kSecond; ++i) EXPECT_EQ(times[i], time_of(i));

  const DecodedStream decoded = judge_annexb(concatenated(packets), std::string(c.name) + ".bin");
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.width, (c.width + 1) & ~1);
  EXPECT_EQ(decoded.height, (c.height + 1) & ~1);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFirst + kSecond));
  for (int i = 0; i < kFirst + kSecond; ++i) {
    EXPECT_GE(psnr(decoded.frames[i], expected_i420(c.width, c.height, i)), 35.0) << i;
  }
}

const StreamCase kStreamCases[] = {
    {"sync_h264", VideoCodec::kH264, false, false, 96, 64},
    {"sync_hevc_odd", VideoCodec::kHevc, false, false, 97, 65},
    {"async_h264_memory_odd", VideoCodec::kH264, true, false, 97, 63},
    {"async_h264_textures", VideoCodec::kH264, true, true, 96, 64},
    {"async_hevc_textures", VideoCodec::kHevc, true, true, 128, 64},
    {"async_hevc_memory", VideoCodec::kHevc, true, false, 128, 64},
    {"sync_h264_odd_720p", VideoCodec::kH264, false, false, 1279, 719},
    {"async_hevc_odd_720p", VideoCodec::kHevc, true, false, 1279, 719},
};

INSTANTIATE_TEST_SUITE_P(Encoders, EncoderTransformStream, testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::test
