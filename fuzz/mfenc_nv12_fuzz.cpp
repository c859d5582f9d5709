// Fuzz target: the video encoder shim's NV12 input. A tiny encoder (H.264 or
// HEVC, at most 64 x 64) gets frames of fuzzed bytes whose length is short,
// exact or long for its size, in an order of sends, receives, drains and
// queries that the input chooses; every frame buffer is exactly as long as
// the size passed, so a read past it is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr int32_t kMaxSide = 64;
constexpr int kMaxOperations = 12;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  InputReader in(data, size);
  const uint8_t setup = in.byte();
  const int32_t codec = setup & 1;
  const int32_t width = 1 + in.byte() % kMaxSide;
  const int32_t height = 1 + in.byte() % kMaxSide;
  VideoEncoderShim *encoder =
      quorix_shim_mfenc_create(codec, width, height, 100000, 1 + (setup >> 1) % 60, 1, 0, nullptr);
  if (!encoder) return 0;
  const int64_t stride = (width + 1) & ~1;
  const int64_t required = (height + (height + 1) / 2) * stride;
  int64_t timestamp = 0;
  for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
    const uint8_t choice = in.byte();
    switch (choice & 7) {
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
      default: {
        char text[64];
        quorix_shim_mfenc_last_import_error(encoder, text, choice >> 3 & 63);
        break;
      }
    }
  }
  quorix_shim_mfenc_set_fault(encoder, 0);
  quorix_shim_mfenc_drain(encoder);
  receive_all(encoder);
  quorix_shim_mfenc_destroy(encoder);
  return 0;
}
