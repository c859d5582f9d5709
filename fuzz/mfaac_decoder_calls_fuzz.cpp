// Fuzz target: the AAC decoder shim's calls in any order with any arguments,
// as a careless host makes them. The program (call_program.h) creates up to
// three decoders (a real AudioSpecificConfig or program bytes of any length,
// none at all, any rate and channel count), sends access units (the
// payload's, cut as aac_units.h does, or program bytes, or none), receives
// with or without a record, drains (through the decoder's export or the
// encoder's, which are one operation), asks whether a decoder exists and
// destroys decoders (through either export) with output still waiting.
//
// After each call the target checks what the interface promises: return
// values in their set, records zero unless a block came and untouched
// without a handle, blocks whose frame count follows from their size and
// whose format changes only after receive said so, arguments refused before
// Media Foundation starts, one start-up held per decoder. At the end of the
// program every decoder is destroyed, and no descriptor, Media Foundation
// start-up or platform object may remain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "aac_units.h"
#include "aac_calls.h"
#include "call_program.h"
#include "quorix_codecs.h"

namespace {

using quorix::fuzz::all_bytes_are;
using quorix::fuzz::kUntouched;
using quorix::fuzz::ProgramReader;

constexpr size_t kMaxDecoders = 3;
constexpr int kMaxCalls = 64;

// AudioSpecificConfigs of real streams: AAC-LC at 48 kHz stereo, 44.1 kHz
// mono, 48 kHz 5.1, 8 kHz mono; with the SBR sync extension; explicit HE-AAC.
const std::vector<uint8_t> kConfigs[] = {
    {0x11, 0x90},
    {0x12, 0x08},
    {0x11, 0xB0},
    {0x15, 0x88},
    {0x12, 0x10, 0x56, 0xE5, 0x00},
    {0x2B, 0x11, 0x88, 0x00},
};

struct Decoder {
  AacDecoderShim *handle = nullptr;
  // The format of the last block, until receive reports a change.
  std::optional<std::pair<uint32_t, uint32_t>> format;
};

class Host {
 public:
  Host(const uint8_t *payload, size_t payload_size)
      : units_(quorix::fuzz::split_aac_units(payload, payload_size)) {}

  ~Host() {
    for (Decoder &decoder : decoders_) quorix_shim_mfaac_dec_destroy(decoder.handle);
  }

  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  void run(ProgramReader &program) {
    static constexpr quorix::fuzz::CallOf<Host> kCalls[] = {
        &Host::create,  &Host::destroy, &Host::send,  &Host::send,
        &Host::receive, &Host::receive, &Host::drain, &Host::query};
    quorix::fuzz::run_calls(*this, program, kCalls, kMaxCalls);
  }

 private:
  Decoder *decoder_at(uint8_t pick) { return quorix::fuzz::element_or_null(decoders_, pick); }

  void create(ProgramReader &program) {
    const uint8_t how = program.byte();
    std::vector<uint8_t> config;
    int32_t length = 0;
    switch (how % 4) {
      case 0:
        config = kConfigs[(how >> 2) % std::size(kConfigs)];
        length = static_cast<int32_t>(config.size());
        break;
      case 1:
        config = program.bytes(program.byte() % 80);
        length = static_cast<int32_t>(config.size());
        break;
      case 2:
        length = program.pick({2, 0, -1, 5});  // and no bytes
        break;
      default:
        // A real configuration, said to be shorter than it is (never
        // longer: the host does not pass more than it has).
        config = kConfigs[(how >> 2) % std::size(kConfigs)];
        length = std::min(program.pick({0, 1, -1}), static_cast<int32_t>(config.size()));
        break;
    }
    const auto rate = static_cast<uint32_t>(program.pick({48000, 44100, 8000, 96000, 0, 1, -1}));
    const auto channels = static_cast<uint32_t>(program.pick({2, 1, 6, 8, 0, 9, 255, -1}));
    if (decoders_.size() == kMaxDecoders) return;
    const quorix::fuzz::StartupChange startups;
    const uint8_t *bytes = config.empty() ? nullptr : config.data();
    AacDecoderShim *handle = quorix_shim_mfaac_dec_create(bytes, length, rate, channels);
    const bool refused = !bytes || length < 2 || channels < 1 || channels > 8;
    if (refused)
      FUZZ_PROMISE(!handle, "create with config %p of %d bytes and %u channels made a decoder",
                   static_cast<const void *>(bytes), length, channels);
    FUZZ_PROMISE(startups.now() == (handle ? 1 : 0),
                 "create %s added %ld Media Foundation start-ups",
                 handle ? "made a decoder and" : "failed and", startups.now());
    if (handle) decoders_.push_back({handle, std::nullopt});
  }

  void destroy(ProgramReader &program) {
    const uint8_t pick = program.byte();
    Decoder *decoder = decoder_at(pick);
    quorix::fuzz::destroy_aac_handle(decoder ? decoder->handle : nullptr, !(pick & 0x80));
    if (decoder) decoders_.erase(decoders_.begin() + (decoder - decoders_.data()));
  }

  void send(ProgramReader &program) {
    Decoder *decoder = decoder_at(program.byte());
    const uint8_t source = program.byte();
    const int64_t pts = program.pick({0, 21333, -15, 0x7FFFFFFF, -0x7FFFFFFF - 1});
    std::vector<uint8_t> unit;
    int32_t length = 0;
    switch (source % 4) {
      case 0:
      case 1:
        if (!units_.empty()) unit = units_[next_unit_++ % units_.size()];
        unit.shrink_to_fit();
        length = static_cast<int32_t>(unit.size());
        break;
      case 2:
        unit = program.bytes(program.byte());
        length = static_cast<int32_t>(unit.size());
        break;
      default:
        if (source & 4) unit = {0x21, 0x10};
        length = source & 8 ? -1 : (source & 4 ? 0 : 16);
        break;
    }
    AacDecoderShim *handle = decoder ? decoder->handle : nullptr;
    const uint8_t *data = unit.empty() ? nullptr : unit.data();
    const int32_t result = quorix_shim_mfaac_dec_send(handle, data, length, pts);
    if (!handle || !data || length <= 0)
      FUZZ_PROMISE(result == -1, "send without a decoder, bytes or length returned %d", result);
    else
      FUZZ_PROMISE(result >= -1 && result <= 1, "send returned %d", result);
  }

  void receive(ProgramReader &program) {
    Decoder *decoder = decoder_at(program.byte());
    const bool with_record = (program.byte() & 7) != 0;
    AacDecoderShim *handle = decoder ? decoder->handle : nullptr;
    AacDecoderOutput output;
    std::memset(&output, kUntouched, sizeof output);
    const int32_t result = quorix_shim_mfaac_dec_receive(handle, with_record ? &output : nullptr);
    if (!handle || !with_record) return quorix::fuzz::expect_refused_receive(result, output);
    FUZZ_PROMISE(result >= 0 && result <= 2, "receive returned %d", result);
    if (result != 1) {
      quorix::fuzz::expect_zero_record(result, output);
      if (result == 2) decoder->format.reset();
      return;
    }
    FUZZ_PROMISE(output.data && output.size > 0, "a block of %u bytes at %p", output.size,
                 static_cast<void *>(output.data));
    volatile uint8_t last = output.data[output.size - 1];
    (void)last;
    const uint32_t channels = output.channels != 0 ? output.channels : 1;
    FUZZ_PROMISE(output.frames == output.size / (channels * 4),
                 "a block of %u bytes in %u channels says %u frames", output.size, output.channels,
                 output.frames);
    uint8_t padding[4];
    std::memcpy(padding, reinterpret_cast<const uint8_t *>(&output) + 28, sizeof padding);
    FUZZ_PROMISE(output.reserved == 0 && all_bytes_are(padding, sizeof padding, 0),
                 "a block's reserved fields are not zero");
    const std::pair<uint32_t, uint32_t> format{output.sample_rate, output.channels};
    FUZZ_PROMISE(!decoder->format || *decoder->format == format,
                 "a block says %u Hz, %u channels after %u Hz, %u channels with no change "
                 "reported",
                 format.first, format.second, decoder->format->first, decoder->format->second);
    decoder->format = format;
    quorix_shim_mfaac_free(output.data);
  }

  void drain(ProgramReader &program) {
    const uint8_t pick = program.byte();
    Decoder *decoder = decoder_at(pick);
    quorix::fuzz::drain_aac_handle(decoder ? decoder->handle : nullptr, !(pick & 0x80));
  }

  void query(ProgramReader &) {
    quorix::fuzz::expect_transform_query(quorix_shim_mfaac_dec_has_mft);
    quorix_shim_mfaac_free(nullptr);
  }

  std::vector<std::vector<uint8_t>> units_;
  size_t next_unit_ = 0;
  std::vector<Decoder> decoders_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  quorix::fuzz::run_program<Host>(data, size, "every decoder destroyed");
  return 0;
}
