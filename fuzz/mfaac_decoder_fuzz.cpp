// Fuzz target: the AAC decoder shim over a mutated AudioSpecificConfig and
// access units. Input: the configuration's length (one byte, 0 to 63) and
// bytes, a rate byte and a channel byte for create, then the units: an ADTS
// stream (each frame's payload, headers dropped) or, when the rest does not
// start with an ADTS sync word, units each led by a 16-bit little-endian
// length. Every unit goes in exactly sized, so a read past it is a sanitizer
// report; every block that comes out is read to its last byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

constexpr size_t kMaxUnits = 48;
constexpr uint32_t kRates[] = {48000, 44100, 24000, 22050, 16000, 8000, 96000, 0};

std::vector<std::vector<uint8_t>> split_units(const uint8_t *data, size_t size) {
  std::vector<std::vector<uint8_t>> units;
  const bool adts = size >= 2 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0;
  for (size_t at = 0; at < size && units.size() < kMaxUnits;) {
    if (adts) {
      if (at + 7 > size || data[at] != 0xFF || (data[at + 1] & 0xF0) != 0xF0) break;
      const size_t header = (data[at + 1] & 1) ? 7 : 9;
      const size_t length = (size_t{data[at + 3]} & 3) << 11 | size_t{data[at + 4]} << 3 |
                            data[at + 5] >> 5;
      if (length <= header || at + length > size) break;
      units.emplace_back(data + at + header, data + at + length);
      at += length;
    } else {
      if (at + 2 > size) break;
      const size_t length = data[at] | size_t{data[at + 1]} << 8;
      at += 2;
      const size_t take = length < size - at ? length : size - at;
      units.emplace_back(data + at, data + at + take);
      at += take;
    }
  }
  return units;
}

void receive_all(AacDecoderShim *decoder) {
  for (int i = 0; i < 8; ++i) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  if (size < 1) return 0;
  const size_t asc_len = data[0] & 63;
  if (size < 3 + asc_len) return 0;
  const std::vector<uint8_t> asc(data + 1, data + 1 + asc_len);
  const uint32_t rate = kRates[data[1 + asc_len] & 7];
  const uint32_t channels = data[2 + asc_len] & 15;
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(
      asc.empty() ? nullptr : asc.data(), static_cast<int32_t>(asc.size()), rate, channels);
  if (!decoder) return 0;
  const size_t head = 3 + asc_len;
  int64_t pts = 0;
  for (std::vector<uint8_t> &unit : split_units(data + head, size - head)) {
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
  quorix_shim_mfaac_dec_destroy(decoder);
  return 0;
}
