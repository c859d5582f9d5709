// Fuzz target: the AAC encoder shim's calls in any order with any arguments,
// as a careless host makes them. The program (call_program.h) creates up to
// three encoders (any rate, channel count and bitrate), reads the
// AudioSpecificConfig into destinations of any capacity or none, sends PCM
// (the payload's bytes as floats, any bit pattern, in blocks of any frame
// count, or none), receives with or without a record, drains (through the
// encoder's export or the decoder's, which are one operation), asks whether
// an encoder exists and destroys encoders (through either export) with
// output still waiting.
//
// After each call the target checks what the interface promises: return
// values in their set, the configuration the same at every read and copied
// exactly (nothing when the room is short), records zero unless a unit came
// and untouched without a handle, arguments refused before Media Foundation
// starts, one start-up held per encoder. At the end of the program every
// encoder is destroyed, and no descriptor, Media Foundation start-up or
// platform object may remain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "aac_calls.h"
#include "call_program.h"
#include "quorix_codecs.h"

namespace {

using quorix::fuzz::all_bytes_are;
using quorix::fuzz::kUntouched;
using quorix::fuzz::ProgramReader;

constexpr size_t kMaxEncoders = 3;
constexpr int kMaxCalls = 64;
constexpr int32_t kMaxConfig = 64;

struct Encoder {
  AacEncoderShim *handle = nullptr;
  uint32_t channels = 0;
  // The AudioSpecificConfig as first read (empty: none), once read.
  std::optional<std::vector<uint8_t>> config;
};

class Host {
 public:
  Host(const uint8_t *payload, size_t payload_size)
      : payload_(payload), payload_size_(payload_size) {}

  ~Host() {
    for (Encoder &encoder : encoders_) quorix_shim_mfaac_enc_destroy(encoder.handle);
  }

  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  void run(ProgramReader &program) {
    static constexpr quorix::fuzz::CallOf<Host> kCalls[] = {
        &Host::create, &Host::destroy, &Host::config, &Host::send,
        &Host::send,   &Host::receive, &Host::drain,  &Host::query};
    quorix::fuzz::run_calls(*this, program, kCalls, kMaxCalls);
  }

 private:
  Encoder *encoder_at(uint8_t pick) { return quorix::fuzz::element_or_null(encoders_, pick); }

  void create(ProgramReader &program) {
    const auto rate =
        static_cast<uint32_t>(program.pick({48000, 44100, 32000, 22050, 8000, 96000, 0, 1, -1}));
    const auto channels = static_cast<uint32_t>(program.pick({2, 1, 0, 3, 6, -1}));
    const int32_t bitrate =
        program.pick({128000, 96000, 160000, 192000, 0, -5, 1, 64000, 0x7FFFFFFF, -0x7FFFFFFF - 1});
    if (encoders_.size() == kMaxEncoders) return;
    const quorix::fuzz::StartupChange startups;
    AacEncoderShim *handle = quorix_shim_mfaac_enc_create(rate, channels, bitrate);
    if (channels != 1 && channels != 2)
      FUZZ_PROMISE(!handle, "create with %u channels made an encoder", channels);
    FUZZ_PROMISE(startups.now() == (handle ? 1 : 0),
                 "create %s added %ld Media Foundation start-ups",
                 handle ? "made an encoder and" : "failed and", startups.now());
    if (handle) encoders_.push_back({handle, channels, std::nullopt});
  }

  void destroy(ProgramReader &program) {
    const uint8_t pick = program.byte();
    Encoder *encoder = encoder_at(pick);
    quorix::fuzz::destroy_aac_handle(encoder ? encoder->handle : nullptr, pick & 0x80);
    if (encoder) encoders_.erase(encoders_.begin() + (encoder - encoders_.data()));
  }

  void config(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    AacEncoderShim *handle = encoder ? encoder->handle : nullptr;
    const int32_t length = quorix_shim_mfaac_enc_get_asc(handle, nullptr, 0);
    if (!handle) {
      FUZZ_PROMISE(length == -1, "the configuration of no encoder is %d bytes", length);
      return;
    }
    FUZZ_PROMISE(length == -1 || (length >= 1 && length <= kMaxConfig),
                 "the configuration is %d bytes", length);
    if (!encoder->config) {
      // Learn it: the exact room, then read again below as the program asks.
      std::vector<uint8_t> bytes(static_cast<size_t>(length > 0 ? length : 0));
      if (length > 0) {
        const int32_t copied = quorix_shim_mfaac_enc_get_asc(handle, bytes.data(), length);
        FUZZ_PROMISE(copied == length, "reading the %d-byte configuration returned %d", length,
                     copied);
      }
      encoder->config = bytes;
    }
    const std::vector<uint8_t> &known = *encoder->config;
    FUZZ_PROMISE(length == (known.empty() ? -1 : static_cast<int32_t>(known.size())),
                 "the configuration is %d bytes now, %zu before", length, known.size());
    // Room: exact, one byte short, none, negative, or plenty.
    const int32_t capacities[] = {length, length - 1, 0, -1, kMaxConfig + 16};
    const int32_t capacity = capacities[how % std::size(capacities)];
    constexpr size_t kTail = 16;
    std::vector<uint8_t> destination(static_cast<size_t>(capacity > 0 ? capacity : 0) + kTail,
                                     kUntouched);
    const int32_t result = quorix_shim_mfaac_enc_get_asc(handle, destination.data(), capacity);
    if (length <= 0 || capacity < length) {
      FUZZ_PROMISE(result == -1, "reading a %d-byte configuration into %d bytes returned %d",
                   length, capacity, result);
      FUZZ_PROMISE(all_bytes_are(destination.data(), destination.size(), kUntouched),
                   "a refused configuration read wrote to the destination");
      return;
    }
    FUZZ_PROMISE(result == length, "reading the %d-byte configuration returned %d", length, result);
    FUZZ_PROMISE(std::memcmp(destination.data(), known.data(), known.size()) == 0,
                 "the configuration changed");
    FUZZ_PROMISE(
        all_bytes_are(destination.data() + length, destination.size() - length, kUntouched),
        "reading the configuration wrote past it");
  }

  void send(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const uint8_t how = program.byte();
    const int32_t frames = program.pick({1024, 1, 0, -1, 2048, 1023, 4096, 480});
    const int64_t pts = program.pick({0, 21333, -15, 0x7FFFFFFF, -0x7FFFFFFF - 1});
    AacEncoderShim *handle = encoder ? encoder->handle : nullptr;
    const uint32_t channels = encoder ? encoder->channels : 2;
    // The host's PCM, exactly as long as frames says: the payload's bytes
    // as floats, repeated; none when the program says so.
    std::vector<float> pcm;
    if (!(how & 1) && frames > 0 && frames <= 16384) {
      pcm.resize(static_cast<size_t>(frames) * channels);
      pcm.shrink_to_fit();
      if (payload_size_ > 0) {
        auto *bytes = reinterpret_cast<uint8_t *>(pcm.data());
        const size_t size = pcm.size() * sizeof(float);
        for (size_t i = 0; i < size; ++i) bytes[i] = payload_[(next_byte_ + i) % payload_size_];
        next_byte_ = (next_byte_ + size) % payload_size_;
      }
    }
    if (pcm.empty() && !(how & 1) && frames > 0) return;  // a block the host does not have
    const float *data = pcm.empty() ? nullptr : pcm.data();
    const int32_t result = quorix_shim_mfaac_enc_send(handle, data, frames, pts);
    if (!handle || !data || frames <= 0)
      FUZZ_PROMISE(result == -1, "send without an encoder, PCM or frames returned %d", result);
    else
      FUZZ_PROMISE(result >= -1 && result <= 1, "send returned %d", result);
  }

  void receive(ProgramReader &program) {
    Encoder *encoder = encoder_at(program.byte());
    const bool with_record = (program.byte() & 7) != 0;
    AacEncoderShim *handle = encoder ? encoder->handle : nullptr;
    AacEncoderOutput output;
    std::memset(&output, kUntouched, sizeof output);
    const int32_t result = quorix_shim_mfaac_enc_receive(handle, with_record ? &output : nullptr);
    if (!handle || !with_record) return quorix::fuzz::expect_refused_receive(result, output);
    FUZZ_PROMISE(result == 0 || result == 1, "receive returned %d", result);
    if (result == 0) return quorix::fuzz::expect_zero_record(result, output);
    FUZZ_PROMISE(output.data && output.size > 0, "a unit of %u bytes at %p", output.size,
                 static_cast<void *>(output.data));
    uint8_t padding[4];
    std::memcpy(padding, reinterpret_cast<const uint8_t *>(&output) + 12, sizeof padding);
    FUZZ_PROMISE(all_bytes_are(padding, sizeof padding, 0), "a unit's padding is not zero");
    volatile uint8_t last = output.data[output.size - 1];
    (void)last;
    quorix_shim_mfaac_free(output.data);
  }

  void drain(ProgramReader &program) {
    const uint8_t pick = program.byte();
    Encoder *encoder = encoder_at(pick);
    quorix::fuzz::drain_aac_handle(encoder ? encoder->handle : nullptr, pick & 0x80);
  }

  void query(ProgramReader &) {
    quorix::fuzz::expect_transform_query(quorix_shim_mfaac_enc_has_mft);
  }

  const uint8_t *payload_;
  size_t payload_size_;
  size_t next_byte_ = 0;
  std::vector<Encoder> encoders_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  quorix::fuzz::run_program<Host>(data, size, "every encoder destroyed");
  return 0;
}
