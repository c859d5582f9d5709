// The texture paths on the platform's device-bound encoders, judged by
// ffmpeg: B8G8R8A8 and R8G8B8A8 textures of a host device converted on the
// encoder's GPU, and NV12 textures shared by NT handle, with frames sent
// again through repeat_last, at an even and an odd 720p size, to H.264 and
// HEVC.
//
// Quality bar: the conversion is the library's own RGBA -> I420 arithmetic
// (BT.709, limited range), so the pictures quorix_rgba_to_i420 makes of the
// host's frames are what the encoder must reproduce; only the encoder loses
// anything. On these smooth moving pictures at 4 Mbit/s both codecs reach
// 52 to 53 dB for their worst frame. The bar, 45 dB, leaves 7 dB for the
// encoders and still fails what the texture path can get wrong: a frame one
// step stale (an overwritten or reused staging slot) scores about 35 dB, red
// and blue swapped about 27 dB, a wrong matrix or range or a misplaced
// chroma plane far less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "mfenc/encoder_record.h"
#include "platform/codecs/async_video_encoder.h"
#include "support/ffmpeg_judge.h"
#include "support/picture_match.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

using platform::codecs::AsyncVideoEncoder;

constexpr int kFrames = 6;
constexpr int32_t kBitrate = 4000000;
constexpr int64_t kFrameUs = 33333;
constexpr double kWorstFramePsnr = 45.0;
constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

enum class Route { kRgbTexture, kSharedNv12 };

struct Case {
  Route route;
  int32_t codec;
  int width, height;
  bool rgba;  // R8G8B8A8 (else B8G8R8A8); the shared NV12 route converts nothing
};

std::string name_of(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  return std::string(c.route == Route::kSharedNv12 ? "SharedNv12"
                     : c.rgba                      ? "Rgba"
                                                   : "Bgra") +
         (c.codec == 1 ? "Hevc" : "H264") + std::to_string(c.width) + "x" +
         std::to_string(c.height);
}

// The host's side: two textures it renders into in turn (keyed NT for
// B8G8R8A8, legacy-shared for R8G8B8A8), or NV12 textures it shares by NT
// handle.
class HostFrames {
 public:
  HostFrames(const Case &c) : case_(c), device_(host_device()) {
    device_->GetImmediateContext(context_.put());
  }

  // Renders frame `index` and sends it; 0, 1 or -1 as the send.
  int32_t send(VideoEncoderShim *encoder, int index, int64_t timestamp_us) {
    const bool bgra = !case_.rgba;
    const std::vector<uint8_t> pixels = moving_picture(case_.width, case_.height, index, bgra);
    if (case_.route == Route::kSharedNv12) {
      const std::vector<uint8_t> nv12 = nv12_of(
          converted_i420(pixels, case_.width, case_.height, bgra), case_.width, case_.height);
      ComRef<ID3D11Texture2D> texture = shared_nv12(nv12);
      HANDLE handle = nt_handle_of(texture.get());
      const int32_t sent = quorix_shim_mfenc_send_d3d11(encoder, handle, timestamp_us, index == 0);
      CloseHandle(handle);
      return sent;
    }
    ComRef<ID3D11Texture2D> &texture = textures_[index % 2];
    if (!texture)
      texture = rgb_texture(device_.get(), case_.width, case_.height, pixels, case_.rgba,
                            case_.rgba ? D3D11_RESOURCE_MISC_SHARED : kKeyedNt);
    ComRef<IDXGIKeyedMutex> mutex;
    if (FAILED(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()))) mutex.reset();
    if (mutex) {
      EXPECT_EQ(mutex->AcquireSync(0, 1000), S_OK);
    }
    context_->UpdateSubresource(texture.get(), 0, nullptr, pixels.data(), case_.width * 4, 0);
    if (mutex) mutex->ReleaseSync(0);
    return quorix_shim_mfenc_send_d3d11_texture(encoder, texture.get(), timestamp_us, index == 0);
  }

 private:
  ComRef<ID3D11Texture2D> shared_nv12(const std::vector<uint8_t> &nv12) {
    return nv12_texture(device_.get(), (case_.width + 1) & ~1, (case_.height + 1) & ~1, &nv12,
                        D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE);
  }

  Case case_;
  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> context_;
  ComRef<ID3D11Texture2D> textures_[2];
};

class TextureEncoders : public ::testing::TestWithParam<Case> {};

TEST_P(TextureEncoders, EveryFrameComesOutAndFfmpegSeesTheHostsPictures) {
  const Case &c = GetParam();
  Encoder encoder = create_encoder(c.codec, c.width, c.height, kBitrate, 30, 1);
  ASSERT_TRUE(encoder);
  ASSERT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), 1);
  HostFrames host(c);

  std::vector<uint8_t> stream;
  std::vector<int64_t> timestamps;
  std::vector<int> shown;  // the host frame each sent frame shows
  auto take_packets = [&] {
    for (Received packet = receive(encoder.get()); packet.result != 0;
         packet = receive(encoder.get())) {
      ASSERT_GT(packet.result, 0);
      if (packet.result != 1) continue;
      stream.insert(stream.end(), packet.bytes.begin(), packet.bytes.end());
      timestamps.push_back(packet.timestamp_us);
    }
  };
  for (int i = 0; i < kFrames; ++i) {
    // Every third frame is the last one again, with its own time.
    const bool repeat = i % 3 == 2;
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 1000) << "frame " << i << ": " << last_error(encoder.get());
      const int32_t sent = repeat ? quorix_shim_mfenc_repeat_last(encoder.get(), i * kFrameUs, 0)
                                  : host.send(encoder.get(), i, i * kFrameUs);
      ASSERT_GE(sent, 0) << "frame " << i << ": " << last_error(encoder.get());
      take_packets();
      if (sent == 0) break;
    }
    shown.push_back(repeat ? shown.back() : i);
  }
  ASSERT_EQ(quorix_shim_mfenc_drain(encoder.get()), 0);
  for (int polls = 0; polls < 2000 && quorix_shim_mfenc_drain_state(encoder.get()) != 1; ++polls)
    take_packets();
  take_packets();

  ASSERT_EQ(timestamps.size(), static_cast<size_t>(kFrames)) << "every frame comes out";
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(timestamps[i], i * kFrameUs) << i;
  const DecodedStream decoded =
      judge_annexb(stream, name_of({c, 0}) + (c.codec ? ".hevc" : ".h264"));
  ASSERT_TRUE(decoded.ok);
  const int coded_w = (c.width + 1) & ~1, coded_h = (c.height + 1) & ~1;
  EXPECT_EQ(decoded.width, coded_w);
  EXPECT_EQ(decoded.height, coded_h);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames));
  double worst = 99;
  for (int i = 0; i < kFrames; ++i) {
    const std::vector<uint8_t> expected = converted_i420(
        moving_picture(c.width, c.height, shown[i], !c.rgba), c.width, c.height, !c.rgba);
    worst = std::min(
        worst, visible_psnr(decoded.frames[i], coded_w, coded_h, expected, c.width, c.height));
  }
  EXPECT_GE(worst, kWorstFramePsnr);
  std::printf("  %s: %zu bytes, worst frame PSNR %.1f dB\n", name_of({c, 0}).c_str(), stream.size(),
              worst);
}

INSTANTIATE_TEST_SUITE_P(BothCodecsBothSizes, TextureEncoders,
                         ::testing::Values(Case{Route::kRgbTexture, 0, 1280, 720, false},
                                           Case{Route::kRgbTexture, 0, 1279, 719, true},
                                           Case{Route::kRgbTexture, 0, 1280, 720, true},
                                           Case{Route::kRgbTexture, 0, 1279, 719, false},
                                           Case{Route::kRgbTexture, 1, 1280, 720, true},
                                           Case{Route::kRgbTexture, 1, 1279, 719, false},
                                           Case{Route::kRgbTexture, 1, 1280, 720, false},
                                           Case{Route::kRgbTexture, 1, 1279, 719, true},
                                           Case{Route::kSharedNv12, 0, 1280, 720, false},
                                           Case{Route::kSharedNv12, 0, 1279, 719, false},
                                           Case{Route::kSharedNv12, 1, 1280, 720, false},
                                           Case{Route::kSharedNv12, 1, 1279, 719, false}),
                         name_of);

// A host that sends faster than it receives (here: never, until the end)
// meets the device-bound encoder's own back-pressure: it asks for four
// pictures at a time and encodes no more while four packets wait, so eight
// frames go in and every later send finds no input request. The staging
// ring never fills: the encoder copies each picture when it accepts it and
// holds no surface of the ring. (An encoder that holds its surfaces meets
// the ring's back-pressure and the forced slot: the contract tests' fake.)
TEST(TextureBackPressure, AHostThatNeverReceivesMeetsTheEncodersWindowNotTheRing) {
  constexpr int32_t kSide = 160;
  constexpr int kWindow = AsyncVideoEncoder::kInputDepth + AsyncVideoEncoder::kOutputDepth;
  constexpr char kNoCredit[] = "no METransformNeedInput within the wait budget (back-pressure)";
  Encoder encoder = create_encoder(0, kSide, kSide, kBitrate, 30, 1);
  ASSERT_TRUE(encoder);
  TestTexture texture = test_texture(kSide, kSide, true, true, false);
  int accepted = 0, refused_after_window = 0;
  // Until the window is full, a refusal only means the encoder is still busy.
  for (int sends = 0; sends < 20000 && refused_after_window < 3; ++sends) {
    const int32_t sent = quorix_shim_mfenc_send_d3d11_texture(encoder.get(), texture.get(),
                                                              accepted * kFrameUs, accepted == 0);
    ASSERT_GE(sent, 0) << last_error(encoder.get());
    if (sent == 0) {
      ++accepted;
      continue;
    }
    EXPECT_EQ(last_error(encoder.get()), kNoCredit);
    if (accepted == kWindow) ++refused_after_window;
  }
  ASSERT_EQ(accepted, kWindow);
  EXPECT_EQ(refused_after_window, 3);
  EXPECT_EQ(encoder->gpu_input.staging_ring.busy_streak(), 0);

  // Everything accepted comes out once the host receives.
  std::vector<uint8_t> stream;
  int packets = 0;
  ASSERT_EQ(quorix_shim_mfenc_drain(encoder.get()), 0);
  for (int polls = 0; polls < 2000; ++polls) {
    for (Received packet = receive(encoder.get()); packet.result != 0;
         packet = receive(encoder.get())) {
      if (packet.result != 1) continue;
      stream.insert(stream.end(), packet.bytes.begin(), packet.bytes.end());
      ++packets;
    }
    if (quorix_shim_mfenc_drain_state(encoder.get()) == 1) break;
  }
  EXPECT_EQ(packets, accepted);
  EXPECT_EQ(judge_annexb(stream, "window_back_pressure.h264").frames.size(),
            static_cast<size_t>(accepted));
}

}  // namespace
}  // namespace quorix::test
