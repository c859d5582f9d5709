// The encoder driven as hosts drive it, through the platform's real
// transforms: the loop the header documents (send; on back-pressure receive
// until nothing is left and send the same frame again at once), a bursty host
// (several sends, then receive), and a host that sends everything before it
// drains; frames from memory, B8G8R8A8 / R8G8B8A8 textures of a device of the
// host's own, NV12 textures shared by NT handle and repeats of the last
// texture, alone and mixed. More frames than the staging ring, the
// encoder's input window, its waiting packets and the import cache hold, each
// picture different from every other.
//
// Only what comes out is judged, decoded by ffmpeg: every frame exactly once,
// in order and with its own time, each decoded picture closer to the picture
// sent for it than to any other frame's, and the drain ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "support/ffmpeg_judge.h"
#include "support/picture_match.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

constexpr int kFrames = 60;
constexpr int64_t kFrameUs = 33333;
constexpr int32_t kBitrate = 4000000;
constexpr int kBurst = 7;  // more than the encoder's input window and waiting packets
// Hang guards, not time limits: a refused send or an unfinished drain poll
// costs the worker at most about 8 ms of waiting each.
constexpr int kMaxTries = 20000;
// Each decoded frame against the picture sent for it, luma and chroma over
// the visible area: these pictures come out at about 60 dB; another frame's
// picture scores about 21 dB, a chroma plane one row off about 35 dB.
constexpr double kOwnPicturePsnr = 45.0;
constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
constexpr UINT kSharedNt = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

enum class Loop { kDocumented, kBursty, kSendAllThenDrain };

// How each frame goes in, a schedule repeated over the frames: 'm' NV12 from
// memory, 't' an RGB texture converted on the encoder's GPU, 's' an NV12
// texture shared by NT handle, 'r' the last texture again (after 't', 's' or 'r').
struct Case {
  Loop loop;
  const char *schedule;
  int32_t codec;
  int width, height;
};

std::string name_of(const ::testing::TestParamInfo<Case> &info) {
  const Case &c = info.param;
  const char *loop = c.loop == Loop::kDocumented ? "Documented"
                     : c.loop == Loop::kBursty   ? "Bursty"
                                                 : "SendAllThenDrain";
  std::string inputs;
  for (const char *at = c.schedule; *at; ++at)
    inputs += *at == 'm' ? "Mem" : *at == 't' ? "Tex" : *at == 's' ? "Shared" : "Rep";
  return std::string(loop) + inputs + (c.codec == 1 ? "Hevc" : "H264") + std::to_string(c.width) +
         "x" + std::to_string(c.height);
}

// A picture for every frame, none like another: drifting colour waves, and
// the frame's number as a row of eight black or white squares.
std::vector<uint8_t> numbered_picture(int width, int height, int frame, bool bgra) {
  std::vector<uint8_t> pixels = moving_picture(width, height, frame, bgra);
  const int side = std::max(4, std::min(width, height) / 12);
  for (int bit = 0; bit < 8 && (bit + 1) * side <= width; ++bit) {
    const uint8_t value = (frame >> bit) & 1 ? 0xFF : 0x00;
    for (int y = side; y < 2 * side && y < height; ++y)
      for (int x = bit * side; x < (bit + 1) * side; ++x) {
        uint8_t *p = pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
        p[0] = p[1] = p[2] = value;
      }
  }
  return pixels;
}

// The host: its own device, two RGB textures it renders into in turn (the
// shim has read one when its send returns), and NV12 textures it shares,
// each written again only once the packet of every frame it carried has
// come out.
class Host {
 public:
  Host(const Case &c, VideoEncoderShim *encoder)
      : case_(c), encoder_(encoder), device_(host_device()) {
    device_->GetImmediateContext(context_.put());
  }

  char route(int frame) const {
    const std::string schedule = case_.schedule;
    return schedule[static_cast<size_t>(frame) % schedule.size()];
  }
  // The frame whose picture frame `frame` shows.
  int picture_of(int frame) const {
    while (route(frame) == 'r') --frame;
    return frame;
  }
  const std::vector<uint8_t> &expected_i420(int picture) {
    auto found = i420_.find(picture);
    if (found == i420_.end()) {
      const std::vector<uint8_t> pixels =
          numbered_picture(case_.width, case_.height, picture, true);
      found = i420_.emplace(picture, converted_i420(pixels, case_.width, case_.height, true)).first;
    }
    return found->second;
  }

  // Makes frame `frame` ready to send: renders it, or fills a free NV12
  // texture with it.
  void prepare(int frame) {
    const char kind = route(frame);
    if (kind == 't') {
      const bool bgra = frame % 2 == 0;  // B8G8R8A8 keyed NT, else R8G8B8A8 legacy
      ComRef<ID3D11Texture2D> &texture = rgb_[bgra ? 0 : 1];
      const std::vector<uint8_t> pixels = numbered_picture(case_.width, case_.height, frame, bgra);
      if (!texture) {
        texture = rgb_texture(device_.get(), case_.width, case_.height, pixels, !bgra,
                              bgra ? kKeyedNt : D3D11_RESOURCE_MISC_SHARED);
      }
      ComRef<IDXGIKeyedMutex> mutex;
      if (FAILED(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()))) mutex.reset();
      if (mutex) {
        EXPECT_EQ(mutex->AcquireSync(0, 5000), S_OK);
      }
      context_->UpdateSubresource(texture.get(), 0, nullptr, pixels.data(), case_.width * 4, 0);
      if (mutex) mutex->ReleaseSync(0);
      pending_rgb_ = texture.get();
    } else if (kind == 'm' || kind == 's') {
      pending_nv12_ = nv12_of(expected_i420(frame), case_.width, case_.height, kind == 's');
      if (kind == 's') {
        pending_shared_ = free_shared_texture();
        context_->UpdateSubresource(shared_[pending_shared_].texture.get(), 0, nullptr,
                                    pending_nv12_.data(), (case_.width + 1) & ~1, 0);
      }
    }
  }

  // Sends the prepared frame: 0, 1 or -1 as the shim's send.
  int32_t send(int frame) {
    const int64_t time = frame * kFrameUs;
    const int32_t clean_point = frame == 0;
    int32_t sent = -1;
    switch (route(frame)) {
      case 'm':
        sent = quorix_shim_mfenc_send_nv12(encoder_, pending_nv12_.data(),
                                           static_cast<int32_t>(pending_nv12_.size()), time,
                                           clean_point);
        if (sent == 0) last_shared_ = -1;
        break;
      case 't':
        sent = quorix_shim_mfenc_send_d3d11_texture(encoder_, pending_rgb_, time, clean_point);
        if (sent == 0) last_shared_ = -1;
        break;
      case 's': {
        HANDLE handle = nt_handle_of(shared_[pending_shared_].texture.get());
        sent = quorix_shim_mfenc_send_d3d11(encoder_, handle, time, clean_point);
        CloseHandle(handle);
        if (sent == 0) {
          last_shared_ = pending_shared_;
          shared_[last_shared_].carrying.push_back(time);
        }
        break;
      }
      default:
        sent = quorix_shim_mfenc_repeat_last(encoder_, time, clean_point);
        if (sent == 0 && last_shared_ >= 0) shared_[last_shared_].carrying.push_back(time);
    }
    return sent;
  }

  // A packet came out: the shared texture that carried its frame may be
  // written again once nothing else it carried is on its way.
  void packet_out(int64_t time) {
    for (SharedTexture &shared : shared_) std::erase(shared.carrying, time);
  }
  size_t shared_textures() const { return shared_.size(); }

 private:
  struct SharedTexture {
    ComRef<ID3D11Texture2D> texture;
    std::vector<int64_t> carrying;  // times of the frames it was sent for
  };

  int free_shared_texture() {
    for (size_t i = 0; i < shared_.size(); ++i)
      if (shared_[i].carrying.empty() && static_cast<int>(i) != last_shared_) {
        return static_cast<int>(i);
      }
    shared_.push_back({nv12_texture(device_.get(), (case_.width + 1) & ~1, (case_.height + 1) & ~1,
                                    nullptr, kSharedNt),
                       {}});
    return static_cast<int>(shared_.size() - 1);
  }

  Case case_;
  VideoEncoderShim *encoder_;
  ComRef<ID3D11Device> device_;
  ComRef<ID3D11DeviceContext> context_;
  ComRef<ID3D11Texture2D> rgb_[2];
  std::vector<SharedTexture> shared_;
  ID3D11Texture2D *pending_rgb_ = nullptr;
  std::vector<uint8_t> pending_nv12_;
  int pending_shared_ = -1;
  int last_shared_ = -1;  // the shared texture last accepted, if the last frame was one
  std::map<int, std::vector<uint8_t>> i420_;  // expected pictures, by frame
};

class HostLoops : public ::testing::TestWithParam<Case> {};

TEST_P(HostLoops, EveryFrameComesOutOnceInOrderAsItself) {
  const Case &c = GetParam();
  Encoder encoder = create_encoder(c.codec, c.width, c.height, kBitrate, 30, 1);
  ASSERT_TRUE(encoder);
  ASSERT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), 1) << "the device-bound encoder";
  Host host(c, encoder.get());

  std::vector<uint8_t> stream;
  std::vector<int64_t> times;
  int back_pressure = 0;
  auto receive_all = [&] {
    for (int taken = 0; taken < kMaxTries; ++taken) {
      const Received packet = receive(encoder.get());
      ASSERT_GE(packet.result, 0) << last_error(encoder.get());
      if (packet.result == 0) return;
      if (packet.result != 1) continue;
      stream.insert(stream.end(), packet.bytes.begin(), packet.bytes.end());
      times.push_back(packet.timestamp_us);
      host.packet_out(packet.timestamp_us);
    }
    FAIL() << "receive never ran dry";
  };
  // Sends one frame; on back-pressure receives what is there and sends again at once.
  auto send_frame = [&](int frame) {
    host.prepare(frame);
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, kMaxTries) << "frame " << frame << ": " << last_error(encoder.get());
      const int32_t sent = host.send(frame);
      ASSERT_GE(sent, 0) << "frame " << frame << ": " << last_error(encoder.get());
      if (sent == 0) return;
      ++back_pressure;
      receive_all();
      if (::testing::Test::HasFatalFailure()) return;
    }
  };

  for (int frame = 0; frame < kFrames; ++frame) {
    send_frame(frame);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const bool receive_now =
        c.loop == Loop::kDocumented || (c.loop == Loop::kBursty && frame % kBurst == kBurst - 1);
    if (receive_now) receive_all();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
  }
  ASSERT_EQ(quorix_shim_mfenc_drain(encoder.get()), 0);
  bool drained = false;
  for (int polls = 0; polls < kMaxTries && !drained; ++polls) {
    receive_all();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t state = quorix_shim_mfenc_drain_state(encoder.get());
    ASSERT_GE(state, 0);
    drained = state == 1;
  }
  ASSERT_TRUE(drained) << "the drain never ended";
  receive_all();

  // Every frame once, in order, with its own time.
  ASSERT_EQ(times.size(), static_cast<size_t>(kFrames)) << "packets for " << kFrames << " frames";
  for (int frame = 0; frame < kFrames; ++frame) EXPECT_EQ(times[frame], frame * kFrameUs) << frame;

  const DecodedStream decoded =
      judge_annexb(stream, name_of({c, 0}) + (c.codec ? ".hevc" : ".h264"));
  ASSERT_TRUE(decoded.ok);
  const int coded_w = (c.width + 1) & ~1, coded_h = (c.height + 1) & ~1;
  ASSERT_EQ(decoded.width, coded_w);
  ASSERT_EQ(decoded.height, coded_h);
  ASSERT_EQ(decoded.frames.size(), static_cast<size_t>(kFrames));

  // Each decoded frame shows the picture sent for it: nearer to it than to
  // any other frame's picture, and near it by PSNR.
  std::vector<std::vector<uint8_t>> pictures;  // each one once
  std::map<int, int> index_of;                 // by the frame that first showed it
  std::vector<int> own;
  for (int frame = 0; frame < kFrames; ++frame) {
    const int picture = host.picture_of(frame);
    if (!index_of.contains(picture)) {
      index_of[picture] = static_cast<int>(pictures.size());
      pictures.push_back(host.expected_i420(picture));
    }
    own.push_back(index_of[picture]);
  }
  const std::vector<FrameVerdict> verdicts =
      judge_frames({&decoded.frames, coded_w, coded_h}, pictures, own, c.width, c.height);
  const double worst = expect_every_frame_is_its_own(verdicts, own, kOwnPicturePsnr);
  std::printf("  %s: %d back-pressure results, %zu shared textures, worst frame %.1f dB\n",
              name_of({c, 0}).c_str(), back_pressure, host.shared_textures(), worst);
}

INSTANTIATE_TEST_SUITE_P(Table, HostLoops,
                         ::testing::Values(Case{Loop::kDocumented, "tsrmtrs", 0, 320, 240},
                                           Case{Loop::kDocumented, "tsrmtrs", 1, 321, 241},
                                           Case{Loop::kDocumented, "t", 1, 320, 240},
                                           Case{Loop::kDocumented, "tr", 0, 321, 241},
                                           Case{Loop::kDocumented, "s", 0, 320, 240},
                                           Case{Loop::kBursty, "tsrmtrs", 1, 320, 240},
                                           Case{Loop::kBursty, "tsrmtrs", 0, 321, 241},
                                           Case{Loop::kSendAllThenDrain, "tsrmtrs", 0, 320, 240},
                                           Case{Loop::kSendAllThenDrain, "tsrmtrs", 1, 321, 241},
                                           Case{Loop::kSendAllThenDrain, "m", 1, 321, 241}),
                         name_of);

}  // namespace
}  // namespace quorix::test
