// FLAC, native or in Ogg, through libFLAC's stream decoder reading from
// memory. Samples become float as sample / 2^(bits - 1).
#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/file_decoder.h"
#include "audio/memory_reader.h"

namespace quorix::audio {
namespace {

struct DecoderDeleter {
  void operator()(FLAC__StreamDecoder *decoder) const { FLAC__stream_decoder_delete(decoder); }
};
using DecoderPtr = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

constexpr uint32_t kMaxChannels = 8;

class FlacDecoder final : public FileDecoder {
 public:
  FlacDecoder(const uint8_t *data, size_t size) : reader_(data, size) {}

  bool open(bool in_ogg) {
    decoder_.reset(FLAC__stream_decoder_new());
    if (!decoder_) return false;
    FLAC__StreamDecoder *d = decoder_.get();
    FLAC__stream_decoder_set_md5_checking(d, false);
    const FLAC__StreamDecoderInitStatus status =
        in_ogg ? FLAC__stream_decoder_init_ogg_stream(d, on_read, on_seek, on_tell, on_length,
                                                      on_eof, on_write, on_metadata, on_error, this)
               : FLAC__stream_decoder_init_stream(d, on_read, on_seek, on_tell, on_length, on_eof,
                                                  on_write, on_metadata, on_error, this);
    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK) return false;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(d) || !have_info_) return false;
    return channels_ >= 1 && channels_ <= kMaxChannels && bits_ >= 4 && bits_ <= 32 &&
           sample_rate_ > 0;
  }

  ~FlacDecoder() override {
    // finish() may still call back into us; run it while the members live.
    if (decoder_) FLAC__stream_decoder_finish(decoder_.get());
  }

  int32_t channels() const override { return static_cast<int32_t>(channels_); }
  int32_t sample_rate() const override { return static_cast<int32_t>(sample_rate_); }
  // The STREAMINFO total: 0 when the encoder did not record it.
  uint64_t total_frames() override { return total_; }

  uint64_t read(float *out, uint64_t frames) override {
    uint64_t done = 0;
    while (done < frames) {
      if (block_next_ < block_frames_) {
        const uint64_t count = std::min<uint64_t>(frames - done, block_frames_ - block_next_);
        std::memcpy(out + done * channels_, block_.data() + block_next_ * channels_,
                    count * channels_ * sizeof(float));
        block_next_ += count;
        done += count;
        continue;
      }
      if (at_end_ || !decode_next_block()) break;
    }
    return done;
  }

  // A frame at or past a recorded total moves to the end and succeeds: reads
  // then return 0. Where libFLAC cannot seek (no total, damaged data) the
  // stream is rewound and decoded forward; running out of frames on the way
  // also ends at the end with success.
  bool seek(uint64_t frame) override {
    drop_block();
    at_end_ = false;
    if (total_ > 0 && frame >= total_) {
      at_end_ = true;
      return true;
    }
    // Without a total libFLAC's search cannot tell the end, and may report a
    // frame past it as found.
    if (total_ > 0 && FLAC__stream_decoder_seek_absolute(decoder_.get(), frame)) return true;
    drop_block();
    if (!FLAC__stream_decoder_reset(decoder_.get()) ||
        !FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get()))
      return false;
    skip(frame);
    return true;
  }

 private:
  void drop_block() { block_frames_ = block_next_ = 0; }

  // Decodes one more frame into the block; false at the end or on a fault.
  bool decode_next_block() {
    FLAC__StreamDecoder *d = decoder_.get();
    while (block_next_ >= block_frames_) {
      const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state >= FLAC__STREAM_DECODER_OGG_ERROR)
        return false;
      if (!FLAC__stream_decoder_process_single(d)) return false;
    }
    return true;
  }

  void skip(uint64_t frames) {
    std::vector<float> sink(4096 * channels_);
    while (frames > 0) {
      const uint64_t got = read(sink.data(), std::min<uint64_t>(frames, 4096));
      if (got == 0) {
        at_end_ = true;
        return;
      }
      frames -= got;
    }
  }

  static FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder *, FLAC__byte buffer[],
                                               size_t *bytes, void *self) {
    auto &reader = static_cast<FlacDecoder *>(self)->reader_;
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = reader.read(buffer, *bytes);
    return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                       : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderSeekStatus on_seek(const FLAC__StreamDecoder *, FLAC__uint64 offset,
                                               void *self) {
    auto &reader = static_cast<FlacDecoder *>(self)->reader_;
    if (offset > reader.size() || !reader.seek(static_cast<int64_t>(offset), SEEK_SET))
      return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder *, FLAC__uint64 *offset,
                                               void *self) {
    *offset = static_cast<FlacDecoder *>(self)->reader_.position();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus on_length(const FLAC__StreamDecoder *,
                                                   FLAC__uint64 *length, void *self) {
    *length = static_cast<FlacDecoder *>(self)->reader_.size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool on_eof(const FLAC__StreamDecoder *, void *self) {
    return static_cast<FlacDecoder *>(self)->reader_.at_end();
  }
  static void on_metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata,
                          void *self) {
    auto *decoder = static_cast<FlacDecoder *>(self);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || decoder->have_info_) return;
    const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
    decoder->channels_ = info.channels;
    decoder->sample_rate_ = info.sample_rate;
    decoder->bits_ = info.bits_per_sample;
    decoder->total_ = info.total_samples;
    decoder->scale_ = std::ldexp(1.0, -static_cast<int>(info.bits_per_sample) + 1);
    decoder->have_info_ = true;
  }
  // Each frame becomes the pending block. A frame whose layout differs from
  // STREAMINFO would not fit the caller's buffer: decoding stops there.
  static FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder *,
                                                 const FLAC__Frame *frame,
                                                 const FLAC__int32 *const buffer[], void *self) {
    auto *decoder = static_cast<FlacDecoder *>(self);
    const uint32_t channels = decoder->channels_;
    if (!decoder->have_info_ || frame->header.channels != channels ||
        frame->header.bits_per_sample != decoder->bits_)
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    const uint32_t frames = frame->header.blocksize;
    auto &block = decoder->block_;
    try {
      block.resize(static_cast<size_t>(frames) * channels);  // at most 65535 x 8
    } catch (...) {
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // nothing may unwind through libFLAC
    }
    const double scale = decoder->scale_;
    for (uint32_t c = 0; c < channels; ++c)
      for (uint32_t i = 0; i < frames; ++i)
        block[static_cast<size_t>(i) * channels + c] = static_cast<float>(buffer[c][i] * scale);
    decoder->block_frames_ = frames;
    decoder->block_next_ = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void on_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {
    // Damaged frames are the library's to resynchronise past; nothing to log.
  }

  MemoryReader reader_;
  std::vector<float> block_;  // the last decoded frame, interleaved
  uint64_t block_frames_ = 0;
  uint64_t block_next_ = 0;
  bool have_info_ = false;
  uint32_t channels_ = 0;
  uint32_t sample_rate_ = 0;
  uint32_t bits_ = 0;
  uint64_t total_ = 0;
  double scale_ = 0;
  bool at_end_ = false;  // moved past the last frame by a seek
  DecoderPtr decoder_;   // declared last: released first
};

}  // namespace

std::unique_ptr<FileDecoder> open_flac(const uint8_t *data, size_t size) {
  // Like native FLAC files, Ogg ones announce themselves in their first bytes.
  const bool in_ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
  auto decoder = std::make_unique<FlacDecoder>(data, size);
  if (!decoder->open(in_ogg)) return nullptr;
  return decoder;
}

}  // namespace quorix::audio
