// The shim on the real encoders, judged by ffmpeg: both kinds (the device-
// bound asynchronous encoder and the synchronous software fallback), both
// codecs, an even and an odd size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "platform/emu/testing/test_hooks.h"
#include "support/ffmpeg_judge.h"
#include "support/test_paths.h"

namespace quorix::test {
namespace {

constexpr int kFrames = 60;
constexpr int kRestartFrames = 10;
constexpr int32_t kBitrate = 4000000;
constexpr int64_t kFrameUs = 33333;

// A moving picture: smooth waves drifting right and down, and a bright
// square crossing them. Built from per-row and per-column tables, since
// every frame is made twice (to send and to judge).
class MovingPicture {
 public:
  MovingPicture(int width, int height, int frame)
      : frame_(frame),
        columns_(width),
        rows_(height),
        diagonal_(width + height),
        anti_(width + height) {
    for (int x = 0; x < width; ++x) columns_[x] = std::sin((x + 4.0 * frame) / 37.0);
    for (int y = 0; y < height; ++y) rows_[y] = std::cos((y + 2.0 * frame) / 29.0);
    for (int d = 0; d < width + height; ++d) {
      diagonal_[d] = static_cast<uint8_t>(128 + 40 * std::sin((d + frame) / 23.0));
      anti_[d] = static_cast<uint8_t>(128 + 40 * std::cos((d - width + 2 * frame) / 19.0));
    }
  }
  uint8_t luma(int x, int y) const {
    bool square = x >= 40 + 9 * frame_ && x < 120 + 9 * frame_ && y >= 100 && y < 180;
    return static_cast<uint8_t>(square ? 220 : 120 + 70 * columns_[x] * rows_[y]);
  }
  uint8_t u(int x, int y) const { return diagonal_[x + y]; }
  uint8_t v(int x, int y) const { return anti_[y - x + static_cast<int>(columns_.size())]; }

 private:
  int frame_;
  std::vector<double> columns_, rows_;
  std::vector<uint8_t> diagonal_, anti_;
};

// The frame in the encoder's NV12 layout (even stride, the odd column and
// row repeated by clamping).
std::vector<uint8_t> nv12_frame(int width, int height, int frame) {
  const int stride = (width + 1) & ~1, chroma_rows = (height + 1) / 2;
  const MovingPicture picture(width, height, frame);
  std::vector<uint8_t> nv12(nv12_size(width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < stride; ++x)
      nv12[static_cast<size_t>(y) * stride + x] = picture.luma(std::min(x, width - 1), y);
  uint8_t *chroma = nv12.data() + static_cast<size_t>(height) * stride;
  for (int y = 0; y < chroma_rows; ++y)
    for (int x = 0; x < stride / 2; ++x) {
      chroma[static_cast<size_t>(y) * stride + 2 * x] = picture.u(x, y);
      chroma[static_cast<size_t>(y) * stride + 2 * x + 1] = picture.v(x, y);
    }
  return nv12;
}

// PSNR of a decoded I420 picture (coded size) against the source over the
// source's visible area.
double source_psnr(const std::vector<uint8_t> &i420, int coded_w, int coded_h, int width,
                   int height, int frame) {
  const MovingPicture picture(width, height, frame);
  double squared = 0;
  size_t count = 0;
  auto add = [&](uint8_t decoded, uint8_t source) {
    double d = static_cast<double>(decoded) - source;
    squared += d * d;
    ++count;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      add(i420[static_cast<size_t>(y) * coded_w + x], picture.luma(x, y));
  const int ccw = coded_w / 2, cch = coded_h / 2;
  const uint8_t *u = i420.data() + static_cast<size_t>(coded_w) * coded_h;
  const uint8_t *v = u + static_cast<size_t>(ccw) * cch;
  for (int y = 0; y < (height + 1) / 2; ++y)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      add(u[static_cast<size_t>(y) * ccw + x], picture.u(x, y));
      add(v[static_cast<size_t>(y) * ccw + x], picture.v(x, y));
    }
  double mse = squared / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// NAL units of an Annex B stream, start codes removed.
std::vector<std::vector<uint8_t>> nal_units(const std::vector<uint8_t> &stream) {
  std::vector<std::vector<uint8_t>> units;
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
    while (end > starts[k] && stream[end - 1] == 0) --end;  // zero byte of a 4-byte start code
    units.emplace_back(stream.begin() + starts[k], stream.begin() + end);
  }
  return units;
}

bool is_parameter_set(const std::vector<uint8_t> &unit, bool hevc) {
  if (unit.empty()) return false;
  int type = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
  return hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
}

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> timestamps;
  std::vector<uint8_t> first_packet;
  int key_frames = 0;
};

void take_packets(VideoEncoderShim *encoder, Stream &stream) {
  for (Received packet = receive(encoder); packet.result != 0; packet = receive(encoder)) {
    ASSERT_GT(packet.result, 0);
    if (packet.result != 1) continue;
    if (stream.first_packet.empty()) stream.first_packet = packet.bytes;
    stream.bytes.insert(stream.bytes.end(), packet.bytes.begin(), packet.bytes.end());
    stream.timestamps.push_back(packet.timestamp_us);
    stream.key_frames += packet.keyframe ? 1 : 0;
  }
}

void encode_frames(VideoEncoderShim *encoder, int width, int height, int first, int count,
                   Stream &stream) {
  for (int i = first; i < first + count; ++i) {
    std::vector<uint8_t> frame = nv12_frame(width, height, i);
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 1000) << "frame " << i << " never accepted: " << last_error(encoder);
      int32_t sent =
          quorix_shim_mfenc_send_nv12(encoder, frame.data(), static_cast<int32_t>(frame.size()),
                                      i * kFrameUs, i == first ? 1 : 0);
      ASSERT_GE(sent, 0) << last_error(encoder);
      take_packets(encoder, stream);
      if (sent == 0) break;
    }
  }
}

void drain(VideoEncoderShim *encoder, Stream &stream) {
  ASSERT_EQ(quorix_shim_mfenc_drain(encoder), 0);
  int state = 0;
  for (int polls = 0; polls < 2000 && state != 1; ++polls) {
    take_packets(encoder, stream);
    state = quorix_shim_mfenc_drain_state(encoder);
    ASSERT_GE(state, 0);
  }
  ASSERT_EQ(state, 1) << "the drain never finished";
  take_packets(encoder, stream);
}

struct Case {
  bool hardware;
  int32_t codec;
  int width, height;
};

std::string name_of(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  return std::string(c.hardware ? "Hardware" : "Software") + (c.codec == 1 ? "Hevc" : "H264") +
         std::to_string(c.width) + "x" + std::to_string(c.height);
}

class RealEncoders : public ::testing::TestWithParam<Case> {};

TEST_P(RealEncoders, EncodeDrainRestartAndDecodeWithFfmpeg) {
  const Case &c = GetParam();
  std::optional<platform::emu::test::ScopedHiddenBuiltins> no_hardware;
  if (!c.hardware) no_hardware.emplace(platform::emu::test::is_hardware);
  Encoder encoder = create_encoder(c.codec, c.width, c.height, kBitrate, 30, 1);
  ASSERT_TRUE(encoder);
  ASSERT_EQ(quorix_shim_mfenc_is_hardware(encoder.get()), c.hardware ? 1 : 0);
  ASSERT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), c.hardware ? 1 : 0);
  const bool hevc = c.codec == 1;

  Stream stream;
  encode_frames(encoder.get(), c.width, c.height, 0, kFrames, stream);
  drain(encoder.get(), stream);
  ASSERT_EQ(stream.timestamps.size(), static_cast<size_t>(kFrames))
      << "the drain returns every frame";
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(stream.timestamps[i], i * kFrameUs) << i;
  EXPECT_GE(stream.key_frames, 1);

  // The extradata is the parameter sets the stream starts with.
  std::vector<uint8_t> extradata(256);
  int32_t length = quorix_shim_mfenc_get_extradata(encoder.get(), extradata.data(), 256);
  ASSERT_GT(length, 0);
  extradata.resize(static_cast<size_t>(length));
  std::vector<std::vector<uint8_t>> leading;
  for (const auto &unit : nal_units(stream.first_packet)) {
    if (!is_parameter_set(unit, hevc)) break;
    leading.push_back(unit);
  }
  EXPECT_FALSE(leading.empty());
  EXPECT_EQ(nal_units(extradata), leading);

  const std::string dir = scratch_dir();
  const std::string path = dir + "/" + name_of({c, 0}) + (hevc ? ".hevc" : ".h264");
  write_file(path, stream.bytes);
  const int coded_w = (c.width + 1) & ~1, coded_h = (c.height + 1) & ~1;
  const VideoProbe probe = probe_video(path);
  EXPECT_EQ(probe.width, coded_w);
  EXPECT_EQ(probe.height, coded_h);
  EXPECT_EQ(probe.frames, kFrames);

  const std::optional<std::vector<uint8_t>> decoded = decode_i420(path);
  ASSERT_TRUE(decoded);
  const size_t picture = static_cast<size_t>(coded_w) * coded_h * 3 / 2;
  ASSERT_EQ(decoded->size(), picture * kFrames);
  double worst = 99;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<uint8_t> frame(decoded->begin() + i * picture,
                               decoded->begin() + (i + 1) * picture);
    worst = std::min(worst, source_psnr(frame, coded_w, coded_h, c.width, c.height, i));
  }
  EXPECT_GE(worst, 35.0);
  std::printf("  %s: %zu bytes, worst frame PSNR %.1f dB\n", name_of({c, 0}).c_str(),
              stream.bytes.size(), worst);

  // A send after the drain starts a new stream on the same encoder; the
  // whole still decodes.
  Stream more;
  encode_frames(encoder.get(), c.width, c.height, kFrames, kRestartFrames, more);
  drain(encoder.get(), more);
  ASSERT_EQ(more.timestamps.size(), static_cast<size_t>(kRestartFrames));
  for (int i = 0; i < kRestartFrames; ++i) EXPECT_EQ(more.timestamps[i], (kFrames + i) * kFrameUs);
  const std::string joined = dir + "/joined_" + name_of({c, 0}) + (hevc ? ".hevc" : ".h264");
  std::vector<uint8_t> all = stream.bytes;
  all.insert(all.end(), more.bytes.begin(), more.bytes.end());
  write_file(joined, all);
  EXPECT_EQ(probe_video(joined).frames, kFrames + kRestartFrames);
}

INSTANTIATE_TEST_SUITE_P(BothKindsBothCodecs, RealEncoders,
                         ::testing::Values(Case{true, 0, 1280, 720}, Case{true, 0, 1279, 719},
                                           Case{true, 1, 1280, 720}, Case{true, 1, 1279, 719},
                                           Case{false, 0, 1280, 720}, Case{false, 0, 1279, 719},
                                           Case{false, 1, 1280, 720}, Case{false, 1, 1279, 719}),
                         name_of);

}  // namespace
}  // namespace quorix::test
