// Many host threads calling the encoder exports at once, on one shared handle
// and on handles of their own, with frames in memory and in textures: every
// call completes whole, every frame comes back once.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "encoder_fixture.h"
#include "fakes/fake_encoders.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

using fakes::EncoderKind;
using fakes::FakeEncoders;
using fakes::FakeEncoderScript;

constexpr int kThreads = 4;
constexpr int kFramesPerThread = 20;

// Sends one frame, taking packets whenever the encoder asks for that first;
// returns the packets' timestamps it received.
void send_and_collect(VideoEncoderShim *encoder, const std::vector<uint8_t> &frame,
                      int64_t timestamp, std::vector<int64_t> &received) {
  for (;;) {
    int32_t sent = quorix_shim_mfenc_send_nv12(encoder, frame.data(),
                                               static_cast<int32_t>(frame.size()), timestamp, 0);
    ASSERT_GE(sent, 0);
    for (Received packet = receive(encoder); packet.result != 0; packet = receive(encoder)) {
      ASSERT_GT(packet.result, 0);
      if (packet.result == 1) received.push_back(packet.timestamp_us);
    }
    if (sent == 0) return;
  }
}

void drain_and_collect(VideoEncoderShim *encoder, std::vector<int64_t> &received) {
  ASSERT_EQ(quorix_shim_mfenc_drain(encoder), 0);
  for (int polls = 0; polls < 1000; ++polls) {
    for (Received packet = receive(encoder); packet.result != 0; packet = receive(encoder))
      if (packet.result == 1) received.push_back(packet.timestamp_us);
    if (quorix_shim_mfenc_drain_state(encoder) == 1) break;
  }
  for (Received packet = receive(encoder); packet.result != 0; packet = receive(encoder))
    if (packet.result == 1) received.push_back(packet.timestamp_us);
}

enum class Encoders { kFakeSync, kFakeAsync, kReal };

// The encoders a test case sees: a fake of either kind, or the platform's
// own (the device-bound asynchronous one comes first).
struct EncoderScope {
  explicit EncoderScope(Encoders which) {
    if (which == Encoders::kReal) return;
    FakeEncoderScript script;
    script.async = which == Encoders::kFakeAsync;
    fakes.emplace();
    fakes->add(script.async ? EncoderKind::kHardware : EncoderKind::kSoftware, 0, L"fake", script);
  }
  std::optional<FakeEncoders> fakes;
};

class ConcurrentCallers : public ::testing::TestWithParam<Encoders> {
 protected:
  // Real encoders get pictures of a size they like; fakes take any.
  int width() const { return GetParam() == Encoders::kReal ? 64 : 32; }
  int height() const { return GetParam() == Encoders::kReal ? 48 : 16; }
  bool hardware() const { return GetParam() != Encoders::kFakeSync; }
};

TEST_P(ConcurrentCallers, ShareOneHandle) {
  EncoderScope scope(GetParam());
  Encoder encoder = create_encoder(0, width(), height());
  ASSERT_TRUE(encoder);
  std::vector<uint8_t> frame(nv12_size(width(), height()), 0x40);
  std::mutex collected_lock;
  std::vector<int64_t> collected;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int64_t> mine;
      for (int i = 0; i < kFramesPerThread; ++i)
        send_and_collect(encoder.get(), frame, t * 1000 + i, mine);
      char name[32];
      EXPECT_GT(quorix_shim_mfenc_get_mft_name(encoder.get(), name, sizeof name), 0);
      std::lock_guard guard(collected_lock);
      collected.insert(collected.end(), mine.begin(), mine.end());
    });
  }
  for (auto &thread : threads) thread.join();
  drain_and_collect(encoder.get(), collected);

  std::vector<int64_t> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kFramesPerThread; ++i) expected.push_back(t * 1000 + i);
  std::sort(collected.begin(), collected.end());
  EXPECT_EQ(collected, expected);
}

TEST_P(ConcurrentCallers, UseHandlesOfTheirOwn) {
  EncoderScope scope(GetParam());
  std::vector<std::vector<int64_t>> received(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const int own_width = width() + 2 * t;
      Encoder encoder = create_encoder(0, own_width, height());
      ASSERT_TRUE(encoder);
      EXPECT_EQ(quorix_shim_mfenc_is_hardware(encoder.get()), hardware() ? 1 : 0);
      std::vector<uint8_t> frame(nv12_size(own_width, height()), static_cast<uint8_t>(t));
      for (int i = 0; i < kFramesPerThread; ++i)
        send_and_collect(encoder.get(), frame, i * 10, received[t]);
      drain_and_collect(encoder.get(), received[t]);
    });
  }
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), static_cast<size_t>(kFramesPerThread)) << t;
    for (int i = 0; i < kFramesPerThread; ++i) EXPECT_EQ(received[t][i], i * 10);
  }
}

// Host threads rendering into textures of devices of their own, each sending
// to its encoder (the platform's device-bound one): conversions, imports,
// keyed mutexes and the staging rings of several handles at once.
TEST(ConcurrentTextureSenders, UseHandlesOfTheirOwn) {
  constexpr int kTextureFrames = 8;
  std::vector<std::vector<int64_t>> received(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const int own_width = 64 + 2 * t;
      Encoder encoder = create_encoder(t % 2, own_width, 48);
      ASSERT_TRUE(encoder);
      TestTexture texture = test_texture(own_width, 48, true, t % 2 == 0, t % 3 == 0);
      ASSERT_TRUE(texture);
      for (int i = 0; i < kTextureFrames; ++i) {
        for (;;) {
          const int32_t sent = i % 3 == 2 ? quorix_shim_mfenc_repeat_last(encoder.get(), i * 10, 0)
                                          : quorix_shim_mfenc_send_d3d11_texture(
                                                encoder.get(), texture.get(), i * 10, i == 0);
          ASSERT_GE(sent, 0) << last_error(encoder.get());
          for (Received packet = receive(encoder.get()); packet.result != 0;
               packet = receive(encoder.get()))
            if (packet.result == 1) received[t].push_back(packet.timestamp_us);
          if (sent == 0) break;
        }
      }
      drain_and_collect(encoder.get(), received[t]);
    });
  }
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(received[t].size(), static_cast<size_t>(kTextureFrames)) << t;
    for (int i = 0; i < kTextureFrames; ++i) EXPECT_EQ(received[t][i], i * 10);
  }
}

INSTANTIATE_TEST_SUITE_P(FakesAndReal, ConcurrentCallers,
                         ::testing::Values(Encoders::kFakeSync, Encoders::kFakeAsync,
                                           Encoders::kReal));

}  // namespace
}  // namespace quorix::test
