// The record behind OpusDecoderHandle and OpusEncoderHandle alike.
#pragma once

#include <cstdint>

namespace quorix::audio {

struct OpusRecord {
  void *state;  // OpusDecoder* or OpusEncoder*: one heap block from libopus
  int32_t channels;
  int32_t sample_rate;
};

}  // namespace quorix::audio
