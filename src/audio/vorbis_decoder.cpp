// Ogg Vorbis through libvorbisfile over memory callbacks. Totals and seek
// indices are 32-bit; channels come in Vorbis order, as libvorbisfile gives
// them. Chained streams are read to the end of their first link.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>

#include "audio/file_decoder.h"
#include "audio/memory_reader.h"
#include "audio/ogg_links.h"

namespace quorix::audio {
namespace {

constexpr int kMaxChannels = 16;
// Totals past 32 bits saturate here rather than wrap, so a long stream never
// looks short, nor (at a multiple of 2^32) like one without a total, which
// fails every seek. 2^32 - 1 is left out: 32-bit Vorbis interfaces use it for
// "unknown".
constexpr uint32_t kLargestTotal = 0xFFFFFFFEu;
// OV_HOLE marks a gap in the data; reading goes on past it, up to this many in
// a row so that a file of nothing but gaps still ends.
constexpr int kMaxHolesInARow = 64;

size_t read_callback(void *out, size_t size, size_t count, void *source) {
  size_t bytes = 0;
  if (size == 0 || __builtin_mul_overflow(size, count, &bytes)) return 0;
  return static_cast<MemoryReader *>(source)->read(out, bytes) / size;
}

int seek_callback(void *source, ogg_int64_t offset, int whence) {
  return static_cast<MemoryReader *>(source)->seek(offset, whence) ? 0 : -1;
}

long tell_callback(void *source) {
  return static_cast<long>(static_cast<MemoryReader *>(source)->position());
}

class VorbisDecoder final : public FileDecoder {
 public:
  VorbisDecoder(const uint8_t *data, size_t size) : reader_(data, size) {}

  ~VorbisDecoder() override {
    if (open_) ov_clear(&file_);
  }

  bool open() {
    const ov_callbacks callbacks{read_callback, seek_callback, nullptr, tell_callback};
    // On failure libvorbisfile clears the file itself.
    if (ov_open_callbacks(&reader_, &file_, nullptr, 0, callbacks) != 0) return false;
    open_ = true;
    const vorbis_info *info = ov_info(&file_, -1);
    // The rate is reported as int32: a larger one would turn negative.
    if (!info || info->channels < 1 || info->channels > kMaxChannels || info->rate <= 0 ||
        info->rate > INT32_MAX)
      return false;
    channels_ = info->channels;
    sample_rate_ = static_cast<int32_t>(info->rate);
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    total_ = total > 0 ? static_cast<uint32_t>(std::min<ogg_int64_t>(total, kLargestTotal)) : 0;
    return true;
  }

  int32_t channels() const override { return channels_; }
  int32_t sample_rate() const override { return sample_rate_; }
  // At most 2^32 - 2; 0 when the end of the stream cannot be found.
  uint64_t total_frames() override { return total_; }

  uint64_t read(float *out, uint64_t frames) override {
    uint64_t done = 0;
    int holes = 0;
    while (done < frames) {
      float **planes = nullptr;
      int link = 0;
      const int want = static_cast<int>(std::min<uint64_t>(frames - done, 4096));
      const long got = ov_read_float(&file_, &planes, want, &link);
      if (got == OV_HOLE && ++holes <= kMaxHolesInARow) continue;
      if (got <= 0) break;
      holes = 0;
      // A chained stream may change its layout; it would not fit the buffer.
      const vorbis_info *info = ov_info(&file_, link);
      if (!info || info->channels != channels_) break;
      float *dest = out + done * static_cast<uint64_t>(channels_);
      for (long i = 0; i < got; ++i)
        for (int c = 0; c < channels_; ++c) *dest++ = planes[c][i];
      done += static_cast<uint64_t>(got);
    }
    return done;
  }

  // The index is taken modulo 2^32. Fails, leaving the position where it was,
  // when the total is 0 or the index is past it.
  bool seek(uint64_t frame) override {
    const uint32_t index = static_cast<uint32_t>(frame);
    if (total_ == 0 || index > total_) return false;
    const ogg_int64_t before = ov_pcm_tell(&file_);
    if (ov_pcm_seek(&file_, index) == 0) return true;
    if (before >= 0) ov_pcm_seek(&file_, before);
    return false;
  }

 private:
  MemoryReader reader_;
  OggVorbis_File file_{};
  bool open_ = false;
  int32_t channels_ = 0;
  int32_t sample_rate_ = 0;
  uint32_t total_ = 0;
};

}  // namespace

// Only the first link of a chained stream is decoded: one layout per stream,
// and libvorbisfile's search through further links leaks memory when a later
// link's headers are damaged.
std::unique_ptr<FileDecoder> open_vorbis(const uint8_t *data, size_t size) {
  auto decoder = std::make_unique<VorbisDecoder>(data, first_ogg_link_length(data, size));
  if (!decoder->open()) return nullptr;
  return decoder;
}

}  // namespace quorix::audio
