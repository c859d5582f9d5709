// Fuzz target: the video decoder shim's access units. The first byte picks
// the codec (H.264 or HEVC), the decoder kind (device-bound or software)
// and the size passed to create; the second how the host calls: drains
// between units, frames held or mapped (whole or a region). The rest is an
// Annex B stream, cut into access units where a new picture begins (a
// delimiter, parameter sets or a first slice after a picture), each sent
// from a buffer exactly its length. Every frame received is mapped or held,
// then released.
//
// One decoder per configuration (the low four bits of the first byte) lives
// across inputs (handle_pool.h): each stream ends with a drain whose frames
// are all taken, so the next input's stream starts on a drained decoder. Bit
// 4 of the first byte ends the stream without a drain instead: the decoder
// is destroyed with whatever is still queued, and the next input of that
// configuration makes a new one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "annexb_units.h"
#include "handle_pool.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr size_t kMaxHeldFrames = 8;

struct Frame {
  DecodedVideoFrame record{};
  ~Frame() { quorix_shim_mfdec_release_frame(nullptr, record.shared_handle, record.texture); }
};

// The host's side: receive until 0; map each frame whole or a region of it,
// and hold a few across calls.
class Host {
 public:
  Host(VideoDecoderShim *decoder, uint8_t pattern) : decoder_(decoder), pattern_(pattern) {}

  void receive_all() {
    for (int i = 0; i < 64; ++i) {
      auto frame = std::make_unique<Frame>();
      if (quorix_shim_mfdec_receive(decoder_, &frame->record) != 1) return;
      map(frame->record);
      if ((pattern_ & 0x10) && held_.size() < kMaxHeldFrames) held_.push_back(std::move(frame));
    }
  }

 private:
  void map(const DecodedVideoFrame &frame) {
    const int32_t w = frame.width, h = frame.height;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return;
    // The display area, or an odd region around its corner, with an exact buffer.
    const bool region = pattern_ & 0x20;
    const int32_t x = region ? frame.crop_x + 1 : frame.crop_x;
    const int32_t y = region ? frame.crop_y + 3 : frame.crop_y;
    const int32_t rw = region ? w / 2 + 1 : w, rh = region ? h / 3 + 1 : h;
    std::vector<uint8_t> nv12(static_cast<size_t>(rw) * (rh + (rh + 1) / 2));
    nv12.shrink_to_fit();
    quorix_shim_mfdec_map_nv12_region(decoder_, frame.texture, x, y, rw, rh, nv12.data(),
                                      static_cast<int32_t>(nv12.size()));
  }

  VideoDecoderShim *decoder_;
  uint8_t pattern_;
  std::vector<std::unique_ptr<Frame>> held_;
};

VideoDecoderShim *make_decoder(uint8_t configuration) {
  const int32_t codec = configuration & 1;
  std::optional<platform::emu::test::ScopedHiddenBuiltins> software;
  if (configuration & 2) software.emplace(platform::emu::test::is_hardware);
  static constexpr int32_t kSizes[][2] = {{0, 0}, {64, 48}, {176, 144}, {1280, 720}};
  const int32_t *create_size = kSizes[(configuration >> 2) & 3];
  return quorix_shim_mfdec_create(nullptr, codec, nullptr, nullptr, create_size[0], create_size[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  quorix::fuzz::SilenceCheck silence;
  const uint8_t setup = data[0], pattern = data[1];
  const uint8_t configuration = setup & 0x0F;
  const int32_t codec = setup & 1;
  static auto &decoders = *new quorix::fuzz::HandlePool<uint8_t, VideoDecoderShim>(
      16, [](VideoDecoderShim *decoder) { quorix_shim_mfdec_destroy(decoder); });
  VideoDecoderShim *decoder =
      decoders.take(configuration, false, [&] { return make_decoder(configuration); });
  if (!decoder) return 0;
  {
    Host host(decoder, pattern);
    const uint8_t *stream = data + 2;
    const size_t stream_size = size - 2;
    const std::vector<size_t> starts = quorix::fuzz::unit_starts(codec, stream, stream_size);
    const int drain_every = pattern & 0x0F;  // 0: only at the end
    for (size_t u = 0; u < starts.size(); ++u) {
      const size_t end = u + 1 < starts.size() ? starts[u + 1] : stream_size;
      if (end <= starts[u]) continue;
      std::vector<uint8_t> unit(stream + starts[u], stream + end);
      unit.shrink_to_fit();
      quorix_shim_mfdec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()),
                             static_cast<int64_t>(u) * 40000, u == 0);
      if (!(pattern & 0x40)) host.receive_all();
      if (drain_every && (u + 1) % drain_every == 0) {
        quorix_shim_mfdec_drain(decoder);
        host.receive_all();
      }
    }
    if (setup & 0x10) {
      // Destroyed with frames still queued and frames held.
      decoders.destroy(configuration);
    } else {
      quorix_shim_mfdec_drain(decoder);
      host.receive_all();
    }
  }
  return 0;
}
