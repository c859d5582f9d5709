// Channel order in the WAV files the tool writes. A WAV holds its channels
// in the order of the speaker bits of its channel mask (front left, front
// right, front centre, LFE, back left, back right, ...); the decoders hand
// them out in their own format's order, which the library keeps. These put
// them in WAV order and name the mask, as ffmpeg does for the same streams.
#pragma once

#include <cstdint>
#include <vector>

namespace quorix::cli {

// The order a decoder's channels come in.
enum class ChannelOrder {
  kWav,     // already WAV order: FLAC, MP3, Opus, and the defaults of a WAV read
  kVorbis,  // Vorbis I order: the centre second, the LFE last (3, 5 to 8 channels)
  kAac,     // the AAC decoder's (WAV order; 4 channels are front left/right/centre, back centre)
};

// The WAV channel mask of `channels` channels from a source of `order`; 0
// (no positions) above 8 channels.
uint32_t wav_channel_mask(int32_t channels, ChannelOrder order);

// Interleaved samples of `channels` channels in `order`, put in WAV order.
void reorder_to_wav(std::vector<float> &samples, int32_t channels, ChannelOrder order);

}  // namespace quorix::cli
