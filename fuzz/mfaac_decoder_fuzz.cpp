// Fuzz target: the AAC decoder shim over a mutated AudioSpecificConfig and
// access units. Input: the configuration's length (one byte, 0 to 63) and
// bytes, a rate byte and a channel byte for create, then the units: an ADTS
// stream (each frame's payload, headers dropped) or, when the rest does not
// start with an ADTS sync word, units each led by a 16-bit little-endian
// length. Every unit goes in exactly sized, so a read past it is a sanitizer
// report; every block that comes out is read to its last byte.
//
// One decoder per configuration (the AudioSpecificConfig, rate and channels)
// lives across inputs (handle_pool.h): each input's units end with a drain
// whose blocks are all taken, as a host ends a stream before the next one.
// Bit 6 of the first byte asks for a new decoder.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "aac_units.h"
#include "handle_pool.h"
#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr uint32_t kRates[] = {48000, 44100, 24000, 22050, 16000, 8000, 96000, 0};

void receive_all(AacDecoderShim *decoder) {
  for (int i = 0; i < 64; ++i) {
    AacDecoderOutput out{};
    const int32_t result = quorix_shim_mfaac_dec_receive(decoder, &out);
    if (out.data) {
      volatile uint8_t last = out.data[out.size - 1];
      (void)last;
      quorix_shim_mfaac_free(out.data);
    }
    if (result == 0 || result == -1) return;
  }
}

using Configuration = std::tuple<std::vector<uint8_t>, uint32_t, uint32_t>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  if (size < 1) return 0;
  const size_t asc_len = data[0] & 63;
  const bool fresh = data[0] & 64;
  if (size < 3 + asc_len) return 0;
  const std::vector<uint8_t> asc(data + 1, data + 1 + asc_len);
  const uint32_t rate = kRates[data[1 + asc_len] & 7];
  const uint32_t channels = data[2 + asc_len] & 15;
  static auto &decoders = *new quorix::fuzz::HandlePool<Configuration, AacDecoderShim>(
      8, [](AacDecoderShim *decoder) { quorix_shim_mfaac_dec_destroy(decoder); });
  AacDecoderShim *decoder = decoders.take({asc, rate, channels}, fresh, [&] {
    return quorix_shim_mfaac_dec_create(asc.empty() ? nullptr : asc.data(),
                                        static_cast<int32_t>(asc.size()), rate, channels);
  });
  if (!decoder) return 0;
  const size_t head = 3 + asc_len;
  int64_t pts = 0;
  for (std::vector<uint8_t> &unit : quorix::fuzz::split_aac_units(data + head, size - head)) {
    unit.shrink_to_fit();
    const int32_t length = static_cast<int32_t>(unit.size());
    const uint8_t *bytes = unit.empty() ? nullptr : unit.data();
    if (quorix_shim_mfaac_dec_send(decoder, bytes, length, pts) == 1) {
      receive_all(decoder);
      quorix_shim_mfaac_dec_send(decoder, bytes, length, pts);
    }
    receive_all(decoder);
    pts += 21333;
  }
  quorix_shim_mfaac_dec_drain(decoder);
  receive_all(decoder);
  return 0;
}
