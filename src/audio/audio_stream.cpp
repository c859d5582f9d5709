#include "audio/audio_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace quorix::audio {
namespace {

// The one-shot buffer starts at this many frames and doubles as frames
// arrive, never past the total. A header that claims billions of frames thus
// costs memory only in proportion to the audio the data really holds.
constexpr uint64_t kFirstCapacityFrames = 1 << 15;
// A decoder that can bound its frames from the data gets a first block that
// large, up to this many floats, which spares the copies of the doubling.
constexpr uint64_t kLargestBoundedFirstFloats = uint64_t{1} << 24;

uint64_t first_capacity(FileDecoder &decoder, uint64_t wanted, size_t frame_floats) {
  uint64_t frames = kFirstCapacityFrames;
  const uint64_t bound = decoder.frames_bound();
  if (bound != FileDecoder::kUnknownBound)
    frames = std::max(frames, std::min(bound, kLargestBoundedFirstFloats / frame_floats));
  return std::min(wanted, frames);
}

}  // namespace

uint64_t all_frames(uint64_t total, int32_t) {
  return total;
}

int32_t decode_whole(DecoderOpener open, OneShotFrames frames_wanted, const uint8_t *data,
                     int32_t length, float **pcm, int32_t *channels,
                     int32_t *sample_rate) noexcept {
  if (!data || length <= 0 || !pcm) return -1;
  try {
    // The decoder reads the caller's bytes in place, only during this call.
    std::unique_ptr<FileDecoder> decoder = open(data, static_cast<size_t>(length));
    if (!decoder) return -1;
    const auto frame_floats = static_cast<size_t>(decoder->channels());
    // The count is returned as int32: more could not be reported.
    const uint64_t wanted =
        std::min<uint64_t>(frames_wanted(decoder->total_frames(), decoder->channels()), INT32_MAX);

    uint64_t capacity = first_capacity(*decoder, wanted, frame_floats);
    // Never a zero-sized request: an empty result is still a real block.
    HeapBlock<float> buffer = allocate_block<float>(std::max<size_t>(capacity * frame_floats, 1));
    if (!buffer) return -1;
    uint64_t done = 0;
    while (done < wanted) {
      if (done == capacity) {
        const uint64_t grown = std::min(wanted, capacity * 2);
        if (!resize_block(buffer, grown * frame_floats)) return -1;
        capacity = grown;
      }
      const uint64_t got = decoder->read(buffer.get() + done * frame_floats, capacity - done);
      if (got == 0) break;
      done += got;
    }
    if (channels) *channels = decoder->channels();
    if (sample_rate) *sample_rate = decoder->sample_rate();
    *pcm = buffer.release();
    return static_cast<int32_t>(done);
  } catch (...) {
    return -1;
  }
}

AudioStreamHandle *open_stream(AudioFormat format, DecoderOpener open, const uint8_t *data,
                               int32_t length, int32_t *channels, int32_t *sample_rate,
                               uint64_t *total_frames) noexcept {
  if (!data || length <= 0) return nullptr;
  try {
    auto stream = std::make_unique<AudioStreamHandle>();
    stream->format = format;
    stream->input_copy = allocate_block<uint8_t>(static_cast<size_t>(length));
    if (!stream->input_copy) return nullptr;
    std::memcpy(stream->input_copy.get(), data, static_cast<size_t>(length));
    stream->decoder = open(stream->input_copy.get(), static_cast<size_t>(length));
    if (!stream->decoder) return nullptr;
    if (channels) *channels = stream->decoder->channels();
    if (sample_rate) *sample_rate = stream->decoder->sample_rate();
    // Only asked for: for an MP3 without a Xing header it is a pass over the file.
    if (total_frames) *total_frames = stream->decoder->total_frames();
    if (format == AudioFormat::kMp3) stream->decoder->seek(0);
    return stream.release();
  } catch (...) {
    return nullptr;
  }
}

FileDecoder *decoder_of(AudioStreamHandle *stream, AudioFormat format) {
  if (!stream || stream->format != format) return nullptr;
  return stream->decoder.get();
}

void close_stream(AudioStreamHandle *stream) noexcept {
  // The record owns the decoder and the copy: the decoder goes first, then the
  // copy it read from, then the record.
  std::unique_ptr<AudioStreamHandle> owned(stream);
  if (owned) owned->decoder.reset();
}

}  // namespace quorix::audio
