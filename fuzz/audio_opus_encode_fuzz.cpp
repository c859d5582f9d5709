// Fuzz target: the Opus encoder exports. The input chooses the rate, channels,
// application, bitrate, frame count and packet capacity (valid and invalid
// values alike), then gives the PCM as raw float bit patterns, so NaN,
// infinities and huge values reach the encoder. Each packet it makes goes
// back through a decoder of the same shape. Every buffer is exactly as large
// as the count passed with it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr int32_t kRates[] = {8000, 12000, 16000, 24000, 48000, 44100, 0, -48000};
constexpr int32_t kChannels[] = {1, 2, 1, 2, 1, 2, 0, 3};
constexpr int32_t kApplications[] = {2048, 2049, 2050, 2051, 0, -1, 2049, 2049};
// Frame durations in units of 2.5 ms (the valid ones up to 120 ms), and two
// that are not whole frames.
constexpr int32_t kQuarterFrames[] = {1, 2, 4, 8, 16, 24, 32, 40, 48, 3, 7};
constexpr int kMaxChunks = 8;

class InputReader {
 public:
  InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Copies up to `bytes` of the input, zero past its end.
  void copy(void *out, size_t bytes) {
    const size_t take = bytes < size_ - at_ ? bytes : size_ - at_;
    std::memcpy(out, data_ + at_, take);
    std::memset(static_cast<uint8_t *>(out) + take, 0, bytes - take);
    at_ += take;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  InputReader in(data, size);
  const uint8_t shape = in.byte();
  const int32_t rate = kRates[shape & 7];
  const int32_t channels = kChannels[(shape >> 3) & 7];
  const int32_t application = kApplications[shape >> 5];
  const uint8_t rate_choice = in.byte();
  const int32_t bitrate = rate_choice < 8 ? -static_cast<int32_t>(rate_choice) : rate_choice * 2000;
  OpusEncoderHandle *encoder = quorix_opus_enc_create(rate, channels, bitrate, application);
  if (!encoder) return 0;
  OpusDecoderHandle *decoder = quorix_opus_create(rate, channels);
  (void)quorix_opus_enc_lookahead(encoder);
  for (int chunk = 0; chunk < kMaxChunks && !in.empty(); ++chunk) {
    const uint8_t framing = in.byte();
    const int32_t frames =
        rate / 400 * kQuarterFrames[framing % (sizeof(kQuarterFrames) / sizeof(kQuarterFrames[0]))];
    const int32_t capacity = 1 + in.byte() * 8;
    std::vector<float> pcm(static_cast<size_t>(frames) * channels);
    in.copy(pcm.data(), pcm.size() * sizeof(float));
    std::vector<uint8_t> packet(static_cast<size_t>(capacity));
    const int32_t length =
        quorix_opus_enc_encode(encoder, pcm.data(), frames, packet.data(), capacity);
    if (length > 0 && decoder) {
      std::vector<uint8_t> exact(packet.begin(), packet.begin() + length);
      std::vector<float> decoded(static_cast<size_t>(5760) * channels);
      quorix_opus_decode(decoder, exact.data(), length, decoded.data(), 5760);
    }
  }
  quorix_opus_destroy(decoder);
  quorix_opus_enc_destroy(encoder);
  return 0;
}
