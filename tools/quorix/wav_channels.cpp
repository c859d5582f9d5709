#include "wav_channels.h"

#include <array>
#include <cstddef>

namespace quorix::cli {
namespace {

// Speaker bits of the WAV channel mask.
constexpr uint32_t kFL = 0x1, kFR = 0x2, kFC = 0x4, kLFE = 0x8, kBL = 0x10, kBR = 0x20, kBC = 0x100,
                   kSL = 0x200, kSR = 0x400;

// By channel count, 1 to 8: mono is the centre; 3.0, quad, 5.0, 5.1, 6.1
// and 7.1 after it, the default layouts of Vorbis and FLAC streams.
constexpr std::array<uint32_t, 9> kDefaultMasks = {
    0,
    kFC,
    kFL | kFR,
    kFL | kFR | kFC,
    kFL | kFR | kBL | kBR,
    kFL | kFR | kFC | kBL | kBR,
    kFL | kFR | kFC | kLFE | kBL | kBR,
    kFL | kFR | kFC | kLFE | kBC | kSL | kSR,
    kFL | kFR | kFC | kLFE | kBL | kBR | kSL | kSR,
};

// For each WAV slot, the Vorbis channel it takes (Vorbis I, section 4.3.9).
constexpr std::array<std::array<int, 8>, 9> kVorbisSources = {{
    {},
    {0},
    {0, 1},
    {0, 2, 1},                 // L C R
    {0, 1, 2, 3},              // FL FR RL RR
    {0, 2, 1, 3, 4},           // FL C FR RL RR
    {0, 2, 1, 5, 3, 4},        // FL C FR RL RR LFE
    {0, 2, 1, 6, 5, 3, 4},     // FL C FR SL SR RC LFE
    {0, 2, 1, 7, 5, 6, 3, 4},  // FL C FR SL SR RL RR LFE
}};

}  // namespace

uint32_t wav_channel_mask(int32_t channels, ChannelOrder order) {
  if (channels < 1 || channels > 8) return 0;
  // AAC's four-channel configuration has a back centre, not a back pair.
  if (order == ChannelOrder::kAac && channels == 4) return kFL | kFR | kFC | kBC;
  return kDefaultMasks[static_cast<size_t>(channels)];
}

void reorder_to_wav(std::vector<float> &samples, int32_t channels, ChannelOrder order) {
  if (order != ChannelOrder::kVorbis || channels < 3 || channels > 8) return;
  const auto &source = kVorbisSources[static_cast<size_t>(channels)];
  std::array<float, 8> frame{};
  for (size_t at = 0; at + static_cast<size_t>(channels) <= samples.size(); at += channels) {
    for (int32_t c = 0; c < channels; ++c) frame[c] = samples[at + source[c]];
    for (int32_t c = 0; c < channels; ++c) samples[at + c] = frame[c];
  }
}

}  // namespace quorix::cli
