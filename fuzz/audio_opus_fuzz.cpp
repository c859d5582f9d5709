// Fuzz target: Opus packets through the decoder export. An Ogg Opus file
// (the committed corpus, made by opusenc) gives its packets in order; any
// other input is cut into packets by a leading length byte each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quorix_codecs.h"
#include "silence_check.h"

namespace {

// 120 ms at 48 kHz, the longest packet; decoding is libopus's work, so each
// input stops after a bounded number of packets to keep the rate up.
constexpr int32_t kMaxFrames = 5760;
constexpr int32_t kConcealedFrames = 960;
constexpr size_t kMaxPackets = 64;

// Packets of the pages of an Ogg stream, by their lacing values; stops at
// the first thing that is not a whole page.
std::vector<std::vector<uint8_t>> ogg_packets(const uint8_t *data, size_t size) {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> pending;
  size_t at = 0;
  while (at + 27 <= size && std::memcmp(data + at, "OggS", 4) == 0) {
    const size_t segments = data[at + 26];
    if (at + 27 + segments > size) break;
    const uint8_t *lacing = data + at + 27;
    size_t body = at + 27 + segments;
    for (size_t s = 0; s < segments; ++s) {
      if (body + lacing[s] > size) return packets;
      pending.insert(pending.end(), data + body, data + body + lacing[s]);
      body += lacing[s];
      if (lacing[s] < 255) packets.push_back(std::move(pending)), pending.clear();
    }
    at = body;
  }
  return packets;
}

std::vector<std::vector<uint8_t>> length_prefixed_packets(const uint8_t *data, size_t size) {
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at < size;) {
    const size_t length = data[at++];
    const size_t take = length < size - at ? length : size - at;
    packets.emplace_back(data + at, data + at + take);
    at += take;
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quorix::fuzz::SilenceCheck silence;
  const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
  std::vector<std::vector<uint8_t>> packets =
      ogg ? ogg_packets(data, size) : length_prefixed_packets(data, size);
  // Ogg Opus: OpusHead and OpusTags come first; the channel count is byte 9.
  int32_t channels = 2;
  if (ogg && !packets.empty() && packets[0].size() >= 19) channels = packets[0][9] == 1 ? 1 : 2;
  OpusDecoderHandle *decoder = quorix_opus_create(48000, channels);
  if (!decoder) return 0;
  std::vector<float> pcm(static_cast<size_t>(kMaxFrames) * channels);
  const size_t first = ogg ? 2 : 0;
  const size_t end = std::min(packets.size(), first + kMaxPackets);
  for (size_t i = first; i < end; ++i) {
    const std::vector<uint8_t> &packet = packets[i];
    // Exactly sized, so a read past the packet is a sanitizer report.
    std::vector<uint8_t> exact(packet);
    exact.shrink_to_fit();
    // A lost packet is concealed for one 20 ms frame, as a host would ask.
    const bool lost = exact.empty();
    quorix_opus_decode(decoder, lost ? nullptr : exact.data(), static_cast<int32_t>(exact.size()),
                       pcm.data(), lost ? kConcealedFrames : kMaxFrames);
  }
  quorix_opus_destroy(decoder);
  return 0;
}
