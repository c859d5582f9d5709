// The record behind AudioStreamHandle and the steps every format shares: the
// one-shot decode into a library buffer, and stream open and close.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/file_decoder.h"
#include "audio/heap_block.h"
#include "quorix_codecs.h"

struct AudioStreamHandle {
  quorix::audio::AudioFormat format;
  quorix::audio::HeapBlock<uint8_t> input_copy;         // the stream's own copy of the file
  std::unique_ptr<quorix::audio::FileDecoder> decoder;  // reads input_copy; released first
};

namespace quorix::audio {

using DecoderOpener = std::unique_ptr<FileDecoder> (*)(const uint8_t *data, size_t size);
// How many frames a one-shot asks for, given the decoder's total.
using OneShotFrames = uint64_t (*)(uint64_t total, int32_t channels);

uint64_t all_frames(uint64_t total, int32_t channels);

int32_t decode_whole(DecoderOpener open, OneShotFrames frames_wanted, const uint8_t *data,
                     int32_t length, float **pcm, int32_t *channels, int32_t *sample_rate) noexcept;

AudioStreamHandle *open_stream(AudioFormat format, DecoderOpener open, const uint8_t *data,
                               int32_t length, int32_t *channels, int32_t *sample_rate,
                               uint64_t *total_frames) noexcept;

// The decoder of a stream of this format; null for a null handle or one of
// another format.
FileDecoder *decoder_of(AudioStreamHandle *stream, AudioFormat format);

void close_stream(AudioStreamHandle *stream) noexcept;

// Runs a stream operation at the export boundary: an exception (only
// allocation can throw) becomes the failure value.
template <typename Result, typename Operation>
Result guarded(Result failure, Operation operation) noexcept {
  try {
    return operation();
  } catch (...) {
    return failure;
  }
}

}  // namespace quorix::audio
