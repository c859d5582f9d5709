// Fuzz target: the video encoder shim's inputs. A tiny encoder (H.264 or
// HEVC, one of eight sizes up to 64 x 64) gets frames of fuzzed bytes whose
// length is short, exact or long for its size, and textures: RGB test
// textures of any size up to 64 x 64 in either channel order, shared the
// legacy way or by NT handle with a keyed mutex (which the host may hold),
// NV12 textures sent where RGB is expected, and NV12 shared handles that are
// valid, closed, of the wrong kind or not a texture's at all; in an order of
// sends, resends, receives, drains, imports dropped, luma measures and
// queries that the input chooses. Every frame buffer is exactly as long as
// the size passed, so a read past it is a sanitizer report.
//
// The first byte picks the size (bits 1 to 3) and, for the first two sizes,
// the codec (bit 0: HEVC; the shim's paths are the same for both codecs, and
// libx265 costs several times what libx264 does); bit 7 asks for a new
// encoder. One encoder per configuration lives across inputs (handle_pool.h),
// so the configurations are few: any size, codec and the other settings of
// create are the call-sequence target's (mfenc_calls_fuzz).
// Inputs are pieces of one long stream, as a host that encodes for hours
// sends them: each ends with faults off, the packets ready taken and the
// imports dropped once its textures are gone, but no drain of its own (the
// platform's encoders open their codec again for the stream after a drain,
// which costs more than most inputs do). Drains and the stream that starts
// after one come from the inputs' own calls.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_textures.h"
#include "handle_pool.h"
#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr int32_t kMaxSide = 64;
constexpr int kMaxOperations = 12;
using quorix::fuzz::HostTextures;

class InputReader {
 public:
  InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

// Takes every packet the encoder has now; each one must be readable whole.
void receive_all(VideoEncoderShim *encoder) {
  for (int i = 0; i < 64; ++i) {
    EncoderPacket packet{};
    const int32_t status = quorix_shim_mfenc_receive(encoder, &packet);
    if (packet.data) {
      volatile uint8_t last = packet.data[packet.size - 1];
      (void)last;
      quorix_shim_mfenc_free(packet.data);
    }
    if (status == 0 || status == -1) return;
  }
}

// Even and odd, square and not, the smallest NV12 allows and none.
constexpr int32_t kSizes[][2] = {{64, 48}, {64, 64}, {1, 1},   {2, 2},
                                 {3, 3},   {33, 17}, {16, 16}, {63, 47}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  InputReader in(data, size);
  const uint8_t setup = in.byte();
  const int size_index = (setup >> 1) & 7;
  const int32_t codec = size_index < 2 ? setup & 1 : 0;
  const uint8_t configuration = static_cast<uint8_t>(size_index << 1 | codec);
  const int32_t width = kSizes[size_index][0];
  const int32_t height = kSizes[size_index][1];
  static auto &encoders = *new quorix::fuzz::HandlePool<uint8_t, VideoEncoderShim>(
      16, [](VideoEncoderShim *encoder) { quorix_shim_mfenc_destroy(encoder); });
  VideoEncoderShim *encoder = encoders.take(configuration, setup & 0x80, [&] {
    return quorix_shim_mfenc_create(codec, width, height, 100000, 30, 1, 0, nullptr);
  });
  if (!encoder) return 0;
  const int64_t stride = (width + 1) & ~1;
  const int64_t required = (height + (height + 1) / 2) * stride;
  int64_t timestamp = 0;
  HostTextures host;
  for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
    const uint8_t choice = in.byte();
    switch (choice & 15) {
      case 0:
      case 1:
      case 2: {
        // Length: exact, a little short, or a little long.
        const int64_t delta = static_cast<int8_t>(in.byte()) / 32;
        const int64_t length = required + delta > 0 ? required + delta : 1;
        std::vector<uint8_t> frame(static_cast<size_t>(length));
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = in.byte();
        frame.shrink_to_fit();
        timestamp += static_cast<int8_t>(in.byte()) * 1000;
        quorix_shim_mfenc_send_nv12(encoder, frame.data(), static_cast<int32_t>(length), timestamp,
                                    choice >> 7);
        break;
      }
      case 3:
        receive_all(encoder);
        break;
      case 4:
        quorix_shim_mfenc_drain(encoder);
        quorix_shim_mfenc_drain_state(encoder);
        break;
      case 5: {
        std::vector<uint8_t> extradata(choice >> 3);
        quorix_shim_mfenc_get_extradata(encoder, extradata.empty() ? nullptr : extradata.data(),
                                        static_cast<int32_t>(extradata.size()));
        break;
      }
      case 6:
        quorix_shim_mfenc_set_fault(encoder, (choice >> 3) % 4 - 1);
        break;
      case 7: {
        char text[64];
        quorix_shim_mfenc_last_import_error(encoder, text, choice >> 3 & 63);
        break;
      }
      case 8:
      case 9: {
        // An RGB test texture of any size and kind; the host may hold its
        // keyed mutex while the encoder converts it.
        const int32_t w = 1 + in.byte() % kMaxSide, h = 1 + in.byte() % kMaxSide;
        void *texture = host.rgb(w, h, choice >> 4);
        const bool hold = choice & 0x80;
        if (hold) host.hold_keyed_mutex(texture);
        timestamp += 1000;
        quorix_shim_mfenc_send_d3d11_texture(encoder, texture, timestamp, choice >> 6 & 1);
        if (hold) host.release_keyed_mutex(texture);
        break;
      }
      case 10: {
        // One of the textures made so far, again (an import cache hit, or a
        // texture the cache already let go of), or an NV12 texture where RGB
        // is expected.
        void *texture = choice & 0x10 ? host.nv12(width, height) : host.any(in.byte());
        timestamp += 1000;
        quorix_shim_mfenc_send_d3d11_texture(encoder, texture, timestamp, 0);
        break;
      }
      case 11: {
        const int32_t w = (choice & 0x10) ? width : 1 + in.byte() % kMaxSide;
        const int32_t h = (choice & 0x10) ? height : 1 + in.byte() % kMaxSide;
        HostTextures::Handle handle = host.shared_handle(choice >> 5, w, h);
        timestamp += 1000;
        quorix_shim_mfenc_send_d3d11(encoder, handle.value, timestamp, choice & 1);
        host.close(handle);
        break;
      }
      case 12:
        timestamp += 1000;
        quorix_shim_mfenc_repeat_last(encoder, timestamp, choice >> 4 & 1);
        break;
      case 13:
        quorix_shim_mfenc_invalidate_imports(encoder);
        break;
      case 14:
        quorix_shim_mfenc_test_blt_luma_sum(encoder, host.any(in.byte()));
        break;
      default:
        host.drop(in.byte());
        break;
    }
  }
  quorix_shim_mfenc_set_fault(encoder, 0);
  receive_all(encoder);
  quorix_shim_mfenc_invalidate_imports(encoder);
  return 0;
}
