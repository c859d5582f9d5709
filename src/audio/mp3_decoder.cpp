// MP3 through libmpg123, fed from memory by our own read/seek callbacks.
// Output is 16-bit from the decoder, scaled by 1/32768; gapless decoding trims
// the LAME encoder delay and padding.
#include <mpg123.h>

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/file_decoder.h"
#include "audio/memory_reader.h"

namespace quorix::audio {
namespace {

constexpr float kSampleScale = 1.0f / 32768.0f;

mpg123_ssize_t read_callback(void *source, void *out, size_t bytes) {
  return static_cast<mpg123_ssize_t>(static_cast<MemoryReader *>(source)->read(out, bytes));
}

off_t seek_callback(void *source, off_t offset, int whence) {
  auto *reader = static_cast<MemoryReader *>(source);
  if (!reader->seek(offset, whence)) return -1;
  return static_cast<off_t>(reader->position());
}

struct HandleDeleter {
  void operator()(mpg123_handle *handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};
using HandlePtr = std::unique_ptr<mpg123_handle, HandleDeleter>;

bool library_ready() {
  // Needed only by libmpg123 before 1.27, harmless after; once per process.
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

// 16-bit output at every rate the stream may have, in the given channel
// layouts. Every rate stays allowed so that libmpg123 never resamples: its
// resampler's position arithmetic walks every frame before a seek target,
// which makes a seek into a damaged stream take practically forever.
bool accept_s16_output(mpg123_handle *handle, int channel_layouts) {
  if (mpg123_format_none(handle) != MPG123_OK) return false;
  const long *rates = nullptr;
  size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (size_t i = 0; i < rate_count; ++i)
    mpg123_format(handle, rates[i], channel_layouts, MPG123_ENC_SIGNED_16);
  return true;
}

class Mp3Decoder final : public FileDecoder {
 public:
  Mp3Decoder(const uint8_t *data, size_t size) : reader_(data, size) {}

  bool open() {
    if (!library_ready()) return false;
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    if (!handle_) return false;
    mpg123_handle *h = handle_.get();
    // Quiet: the library must never print. ID3v2 tags are skipped unparsed, so
    // a tag claiming hundreds of megabytes never makes the library allocate
    // them. No Frankenstein streams: a frame of another layer, version or rate
    // than the first ends the stream instead of being decoded (libmpg123's
    // Layer II decoder prints to standard error, QUIET or not, on some
    // malformed frames).
    if (mpg123_param(h, MPG123_ADD_FLAGS,
                     MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN,
                     0) != MPG123_OK ||
        !accept_s16_output(h, MPG123_MONO | MPG123_STEREO))
      return false;
    if (mpg123_replace_reader_handle(h, read_callback, seek_callback, nullptr) != MPG123_OK)
      return false;
    if (mpg123_open_handle(h, &reader_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK) return false;
    if ((channels != 1 && channels != 2) || rate <= 0 || encoding != MPG123_ENC_SIGNED_16 ||
        !first_frame_is_layer_three(h))
      return false;
    // From here on the output keeps this channel layout: libmpg123 mixes or
    // spreads a frame of the other channel mode into it. A change of rate
    // ends the output (see read).
    if (!accept_s16_output(h, channels == 1 ? MPG123_MONO : MPG123_STEREO)) return false;
    channels_ = channels;
    sample_rate_ = static_cast<int32_t>(rate);
    return true;
  }

  int32_t channels() const override { return channels_; }
  int32_t sample_rate() const override { return sample_rate_; }

  // The frame count of a Xing/Info header less the LAME delay and padding when
  // the stream has one; otherwise one parsing pass over every frame (no audio
  // is decoded). libmpg123 goes back by seeking after the pass; at the start,
  // the stream is opened again instead (see restart).
  uint64_t total_frames() override {
    mpg123_handle *h = handle_.get();
    const bool counted = has_header_frame_count();
    const bool at_start = mpg123_tell(h) == 0;
    if (!counted) mpg123_scan(h);
    const off_t length = mpg123_length(h);
    if (!counted && at_start) restart();
    return length > 0 ? static_cast<uint64_t>(length) : 0;
  }

  uint64_t read(float *out, uint64_t frames) override {
    mpg123_handle *h = handle_.get();
    const size_t frame_bytes = sizeof(int16_t) * static_cast<size_t>(channels_);
    std::array<int16_t, 4608> scratch;
    uint64_t done = 0;
    while (done < frames && !format_changed_) {
      const uint64_t room = scratch.size() / static_cast<size_t>(channels_);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(frames - done, room));
      size_t bytes = 0;
      const int status = mpg123_read(h, scratch.data(), want * frame_bytes, &bytes);
      const size_t got = std::min(bytes / frame_bytes, want);
      const size_t samples = got * static_cast<size_t>(channels_);
      float *dest = out + done * static_cast<uint64_t>(channels_);
      for (size_t i = 0; i < samples; ++i) dest[i] = static_cast<float>(scratch[i]) * kSampleScale;
      done += got;
      if (status == MPG123_NEW_FORMAT) {
        if (!same_format()) format_changed_ = true;
        continue;
      }
      if (status != MPG123_OK || got == 0) break;
    }
    return done;
  }

  // Positions exactly: libmpg123 keeps its own frame index and decodes
  // forward where needed. It accepts any target, so a target is confirmed by
  // decoding the frame just before it. A target past the end leaves the
  // stream at its end and fails.
  bool seek(uint64_t frame) override {
    if (frame == 0) return restart();
    mpg123_handle *h = handle_.get();
    format_changed_ = false;
    const off_t before = static_cast<off_t>(std::min<uint64_t>(frame, INT64_MAX) - 1);
    std::array<float, 2> one_frame;
    if (mpg123_seek(h, before, SEEK_SET) == before && read(one_frame.data(), 1) == 1) return true;
    run_to_end();
    return false;
  }

 private:
  // MP3 is MPEG audio Layer III. MP1/MP2 streams are refused: besides not
  // being MP3, libmpg123's Layer II decoder writes to standard error on some
  // malformed frames.
  static bool first_frame_is_layer_three(mpg123_handle *h) {
    mpg123_frameinfo2 info{};
    return mpg123_info2(h, &info) == MPG123_OK && info.layer == 3;
  }

  // Back to the start as a new decode: the stream is opened again. A libmpg123
  // seek to 0 is not the same. Where the first frame to play is not the first
  // of the stream (LAME's delay outlasts a frame of 576 samples, at 24 kHz and
  // below), that seek skips decoding the frame it has already read, so the
  // synthesis runs on from another state than in a decode from the start and
  // rounds some samples the other way.
  bool restart() {
    mpg123_handle *h = handle_.get();
    format_changed_ = false;
    mpg123_close(h);
    reader_.seek(0, SEEK_SET);
    return mpg123_open_handle(h, &reader_) == MPG123_OK && same_format();
  }

  bool same_format() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    return mpg123_getformat(handle_.get(), &rate, &channels, &encoding) == MPG123_OK &&
           channels == channels_ && rate == sample_rate_ && encoding == MPG123_ENC_SIGNED_16;
  }

  // Without a header frame count, libmpg123 guesses the length from the file
  // size; a guess is told apart by its moving when the size it knows moves.
  bool has_header_frame_count() {
    mpg123_handle *h = handle_.get();
    const off_t real_size = static_cast<off_t>(reader_.size());
    const off_t length = mpg123_length(h);
    mpg123_set_filesize(h, real_size * 2 + 4096);
    const off_t probe = mpg123_length(h);
    mpg123_set_filesize(h, real_size);
    return length >= 0 && length == probe;
  }

  // Decodes and drops everything up to the end of the stream.
  void run_to_end() {
    std::array<float, 4608> sink;
    const uint64_t chunk = sink.size() / static_cast<size_t>(channels_);
    while (read(sink.data(), chunk) > 0) {
    }
  }

  MemoryReader reader_;  // outlives the handle that reads through it
  HandlePtr handle_;
  int32_t channels_ = 0;
  int32_t sample_rate_ = 0;
  bool format_changed_ = false;  // the stream switched layout: no more output
};

}  // namespace

std::unique_ptr<FileDecoder> open_mp3(const uint8_t *data, size_t size) {
  auto decoder = std::make_unique<Mp3Decoder>(data, size);
  if (!decoder->open()) return nullptr;
  return decoder;
}

}  // namespace quorix::audio
