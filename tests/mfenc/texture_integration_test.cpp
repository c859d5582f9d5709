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
#include "support/ffmpeg_judge.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

constexpr int kFrames = 6;
constexpr int32_t kBitrate = 4000000;
constexpr int64_t kFrameUs = 33333;
constexpr double kWorstFramePsnr = 45.0;
constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

// A moving picture in 4-byte pixels: smooth colour waves drifting across,
// red, green and blue at the channel positions of the layout.
std::vector<uint8_t> moving_picture(int width, int height, int frame, bool bgra) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  std::vector<double> columns(width), rows(height);
  for (int x = 0; x < width; ++x) columns[x] = std::sin((x + 9.0 * frame) / 53.0);
  for (int y = 0; y < height; ++y) rows[y] = std::cos((y + 5.0 * frame) / 41.0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
      const auto red = static_cast<uint8_t>(128 + 90 * columns[x] * rows[y]);
      const auto green = static_cast<uint8_t>(128 + 80 * rows[y]);
      const auto blue = static_cast<uint8_t>(128 + 80 * columns[x]);
      p[0] = bgra ? blue : red;
      p[1] = green;
      p[2] = bgra ? red : blue;
      p[3] = 0xFF;
    }
  return pixels;
}

// An I420 picture (w x h, chroma rounded up) as the encoder's NV12 layout at
// the even size: stride even, the last column and row repeated.
std::vector<uint8_t> nv12_of(const std::vector<uint8_t> &i420, int width, int height) {
  const int even_w = (width + 1) & ~1, even_h = (height + 1) & ~1;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const uint8_t *u = i420.data() + static_cast<size_t>(width) * height;
  const uint8_t *v = u + static_cast<size_t>(cw) * ch;
  std::vector<uint8_t> nv12(static_cast<size_t>(even_w) * even_h * 3 / 2);
  for (int y = 0; y < even_h; ++y)
    for (int x = 0; x < even_w; ++x)
      nv12[static_cast<size_t>(y) * even_w + x] =
          i420[static_cast<size_t>(std::min(y, height - 1)) * width + std::min(x, width - 1)];
  uint8_t *chroma = nv12.data() + static_cast<size_t>(even_w) * even_h;
  for (int y = 0; y < even_h / 2; ++y)
    for (int x = 0; x < even_w / 2; ++x) {
      chroma[static_cast<size_t>(y) * even_w + 2 * x] = u[static_cast<size_t>(y) * cw + x];
      chroma[static_cast<size_t>(y) * even_w + 2 * x + 1] = v[static_cast<size_t>(y) * cw + x];
    }
  return nv12;
}

// PSNR of a decoded yuv420p picture at the coded size against the expected
// I420 over the visible area.
double visible_psnr(const std::vector<uint8_t> &decoded, int coded_w, int coded_h,
                    const std::vector<uint8_t> &expected, int width, int height) {
  double squared = 0;
  size_t count = 0;
  auto add = [&](int a, int b) {
    squared += static_cast<double>(a - b) * (a - b);
    ++count;
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      add(decoded[static_cast<size_t>(y) * coded_w + x],
          expected[static_cast<size_t>(y) * width + x]);
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  const size_t coded_luma = static_cast<size_t>(coded_w) * coded_h;
  const size_t coded_chroma = coded_luma / 4;
  const size_t luma = static_cast<size_t>(width) * height;
  for (int plane = 0; plane < 2; ++plane)
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        add(decoded[coded_luma + plane * coded_chroma + static_cast<size_t>(y) * (coded_w / 2) + x],
            expected[luma + plane * static_cast<size_t>(cw) * ch + static_cast<size_t>(y) * cw +
                     x]);
  const double mse = squared / static_cast<double>(count);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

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
// meets the staging ring's back-pressure from the device-bound encoder
// itself: it holds each sample, and so its staging surface, until encoded,
// and encodes no more while its packets wait. At most two such results come
// in a row; the third conversion goes through on a forced surface.
TEST(TextureBackPressure, AHostThatNeverReceivesFillsTheRingForReal) {
  constexpr int32_t kSide = 160;
  constexpr char kRingFull[] =
      "all 4 NV12 staging surfaces are still held by the MFT (back-pressure, drain and retry)";
  constexpr char kNoCredit[] = "no METransformNeedInput within the wait budget (back-pressure)";
  Encoder encoder = create_encoder(0, kSide, kSide, kBitrate, 30, 1);
  ASSERT_TRUE(encoder);
  TestTexture texture = test_texture(kSide, kSide, true, true, false);
  int accepted = 0, ring_full_in_a_row = 0, ring_full = 0;
  bool forced = false;
  for (int sends = 0; sends < 5000 && !forced; ++sends) {
    const int32_t sent = quorix_shim_mfenc_send_d3d11_texture(encoder.get(), texture.get(),
                                                              accepted * kFrameUs, accepted == 0);
    ASSERT_GE(sent, 0) << last_error(encoder.get());
    const std::string text = last_error(encoder.get());
    if (sent == 1 && text == kRingFull) {
      ++ring_full;
      ASSERT_LE(++ring_full_in_a_row, 2) << "a third ring back-pressure in a row";
      continue;
    }
    forced = ring_full_in_a_row == 2;
    ring_full_in_a_row = 0;
    if (sent == 0) {
      ++accepted;
    } else {
      EXPECT_EQ(text, kNoCredit);  // the encoder asks for nothing while its packets wait
    }
  }
  ASSERT_TRUE(forced) << ring_full << " ring back-pressure results, " << accepted << " accepted";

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
  EXPECT_EQ(judge_annexb(stream, "ring_back_pressure.h264").frames.size(),
            static_cast<size_t>(accepted));
  std::printf("  %d frames accepted, %d ring back-pressure results before the forced slot\n",
              accepted, ring_full);
}

}  // namespace
}  // namespace quorix::test
