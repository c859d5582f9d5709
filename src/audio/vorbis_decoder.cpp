// Ogg Vorbis: our own Ogg reader feeding libavcodec's Vorbis decoder. Totals,
// the trimming of the first and last blocks and seeking follow libvorbisfile's
// rules, so the frames are the ones libvorbisfile gives, to float rounding.
// Totals and seek indices are 32-bit; channels come in Vorbis order. Chained
// streams are read to the end of their first link.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/file_decoder.h"
#include "audio/interleave.h"
#include "audio/ogg_packets.h"
#include "audio/vorbis_codec.h"
#include "audio/vorbis_id_header.h"

namespace quorix::audio {
namespace {

// Totals past 32 bits saturate here rather than wrap, so a long stream never
// looks short, nor (at a multiple of 2^32) like one without a total, which
// fails every seek. 2^32 - 1 is left out: 32-bit Vorbis interfaces use it for
// "unknown".
constexpr uint32_t kLargestTotal = 0xFFFFFFFEu;
// Reads of at least this many floats (1 MiB) write around the caches.
constexpr uint64_t kStreamingFloats = uint64_t{1} << 18;
// The most frames decoded at open that are kept for the first reads.
constexpr uint64_t kLeadInFrames = 1 << 15;
constexpr uint8_t kIdSignature[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr uint8_t kCommentSignature[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
constexpr uint8_t kSetupSignature[] = {5, 'v', 'o', 'r', 'b', 'i', 's'};

// Granule positions come from the file: arithmetic on them saturates.
int64_t add_saturated(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? INT64_MAX : INT64_MIN;
}
int64_t subtract_saturated(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

bool starts_with(const OggPacket &packet, std::span<const uint8_t> prefix) {
  size_t matched = 0;
  for (std::span<const uint8_t> piece : packet.pieces) {
    const size_t count = std::min(piece.size(), prefix.size() - matched);
    if (std::memcmp(piece.data(), prefix.data() + matched, count) != 0) return false;
    matched += count;
    if (matched == prefix.size()) return true;
  }
  return false;
}

std::vector<uint8_t> joined(const OggPacket &packet) {
  std::vector<uint8_t> bytes;
  bytes.reserve(packet.size);
  for (std::span<const uint8_t> piece : packet.pieces)
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

// Audio packets start with a 0 bit; the rest are headers or damage.
bool is_audio(const OggPacket &packet) {
  for (std::span<const uint8_t> piece : packet.pieces)
    if (!piece.empty()) return (piece[0] & 1) == 0;
  return false;
}

class VorbisDecoder final : public FileDecoder {
 public:
  bool open(const uint8_t *data, size_t size) {
    stream_ = OggPacketStream::find(data, size, kIdSignature);
    if (!stream_) return false;
    OggPacketCursor cursor = stream_->start();
    // The identification header is alone at the start of the first page.
    if (!stream_->next(cursor, packet_) || packet_.pieces.size() != 1) return false;
    const std::optional<VorbisIdHeader> id = parse_vorbis_id_header(packet_.pieces.front());
    // The rate is reported as int32: a larger one would turn negative.
    if (!id || id->channels > VorbisCodec::kMaxChannels || id->sample_rate > INT32_MAX)
      return false;
    const std::vector<uint8_t> id_packet = joined(packet_);
    if (!stream_->next(cursor, packet_) || !starts_with(packet_, kCommentSignature) ||
        !stream_->next(cursor, packet_) || !starts_with(packet_, kSetupSignature) ||
        cursor.lost_data)
      return false;
    if (!codec_.open(*id, id_packet, joined(packet_))) return false;
    channels_ = id->channels;
    sample_rate_ = static_cast<int32_t>(id->sample_rate);
    audio_start_ = cursor;
    frames_bound_ =
        stream_->packets_ending_after(audio_start_) * static_cast<uint64_t>(id->long_block / 2);
    find_seek_pages();
    find_total();
    return true;
  }

  int32_t channels() const override { return channels_; }
  int32_t sample_rate() const override { return sample_rate_; }
  // At most 2^32 - 2; 0 when the stream has no granule position at its end.
  uint64_t total_frames() override { return total_; }
  // No packet gives more than half a long block.
  uint64_t frames_bound() override { return frames_bound_; }

  uint64_t read(float *out, uint64_t frames) override {
    // A read larger than the caches (a one-shot decode) writes around them.
    const OutputStores stores = frames * static_cast<uint64_t>(channels_) >= kStreamingFloats
                                    ? OutputStores::kStreaming
                                    : OutputStores::kCached;
    uint64_t done = 0;
    if (lead_in_read_ < lead_in_frames_) {
      const uint64_t count = std::min(frames, lead_in_frames_ - lead_in_read_);
      const size_t floats = static_cast<size_t>(channels_);
      std::copy_n(lead_in_.begin() + static_cast<ptrdiff_t>(lead_in_read_ * floats), count * floats,
                  out);
      lead_in_read_ += count;
      done = count;
    }
    while (done < frames) {
      if (pending_begin_ == pending_end_) {
        if (!decode_packet()) break;
        continue;
      }
      const int count = static_cast<int>(
          std::min<uint64_t>(frames - done, static_cast<uint64_t>(pending_end_ - pending_begin_)));
      interleave_pending(out + done * static_cast<uint64_t>(channels_), count, stores);
      pending_begin_ += count;
      done += static_cast<uint64_t>(count);
    }
    position_ += done;
    return done;
  }

  // The index is taken modulo 2^32. Fails, leaving the position where it was,
  // when the total is 0, the index is past it, or the stream ends before it.
  bool seek(uint64_t frame) override {
    const uint32_t index = static_cast<uint32_t>(frame);
    if (total_ == 0 || index > total_) return false;
    const uint64_t before = position_;
    if (move_to(index)) return true;
    move_to(before);
    position_ = before;
    return false;
  }

 private:
  // Pages a seek can start from: each has a granule position and ends an
  // audio packet, which primes the decoder, so that the frames after it start
  // exactly at that position.
  void find_seek_pages() {
    for (size_t page = 0; page < stream_->page_count(); ++page) {
      if (stream_->page_granule(page) < 0 || !stream_->page_completes_packet(page)) continue;
      const std::optional<OggPacketCursor> primer = stream_->last_packet_start(page);
      if (primer && !(*primer < audio_start_)) seek_pages_.push_back(static_cast<uint32_t>(page));
    }
  }

  // As libvorbisfile counts: the granule position of the stream's last page,
  // less that of the first frame. That one is the first granule position less
  // the frames decoded up to it, or 0 when the first page trims frames. The
  // frames decoded to find it are kept for the first reads, unless there are
  // too many of them, when decoding starts over.
  void find_total() {
    restart(audio_start_, 0);
    bool kept = true;
    while (!granule_known_ && decode_packet()) {
      const auto count = static_cast<uint64_t>(pending_end_ - pending_begin_);
      kept = kept && lead_in_frames_ + count <= kLeadInFrames;
      if (!kept) continue;
      lead_in_.resize((lead_in_frames_ + count) * static_cast<size_t>(channels_));
      interleave_pending(lead_in_.data() + lead_in_frames_ * static_cast<size_t>(channels_),
                         static_cast<int>(count), OutputStores::kCached);
      lead_in_frames_ += count;
      pending_begin_ = pending_end_;
    }
    if (granule_known_) pcm_offset_ = std::max<int64_t>(0, subtract_saturated(granule_, decoded_));
    const int64_t last = stream_->page_granule(stream_->page_count() - 1);
    const int64_t total = last < 0 ? 0 : std::max<int64_t>(0, last - pcm_offset_);
    total_ = static_cast<uint32_t>(std::min<int64_t>(total, kLargestTotal));
    if (!kept) restart(audio_start_, 0);
  }

  void restart(const OggPacketCursor &from, int64_t skip) {
    codec_.restart();
    cursor_ = from;
    decoded_ = -1;
    granule_known_ = false;
    granule_ = 0;
    pending_begin_ = pending_end_ = 0;
    skip_ = skip;
    lead_in_.clear();
    lead_in_frames_ = lead_in_read_ = 0;
  }

  // Frame `index` comes next: decoding restarts at the last seek page before
  // it (or at the first audio packet) and drops the frames up to it.
  bool move_to(uint64_t index) {
    const int64_t target = add_saturated(static_cast<int64_t>(index), pcm_offset_);
    auto page = std::upper_bound(
        seek_pages_.begin(), seek_pages_.end(), target,
        [&](int64_t value, uint32_t p) { return value < stream_->page_granule(p); });
    // Granule positions of a damaged file may not grow: look back for one at
    // or before the target.
    while (page != seek_pages_.begin() && stream_->page_granule(*(page - 1)) > target) --page;
    if (page == seek_pages_.begin()) {
      restart(audio_start_, static_cast<int64_t>(index));
    } else {
      const uint32_t from = *(page - 1);
      restart(*stream_->last_packet_start(from), target - stream_->page_granule(from));
    }
    while (skip_ > 0)
      if (!decode_packet()) return false;
    position_ = index;
    return true;
  }

  // Decodes the next audio packet and sets the frames it gives; false at the
  // end of the stream. Packets the decoder refuses are skipped.
  bool decode_packet() {
    while (stream_->next(cursor_, packet_)) {
      if (!is_audio(packet_)) continue;
      const int frames = codec_.decode(packet_);
      if (frames < 0) continue;
      trim(frames);
      const int64_t skipped = std::min<int64_t>(skip_, pending_end_ - pending_begin_);
      pending_begin_ += static_cast<int>(skipped);
      skip_ -= skipped;
      return true;
    }
    return false;
  }

  // libvorbis's bookkeeping of granule positions: the first one after a
  // restart that is smaller than the frames decoded so far trims the front of
  // its packet (or the back, at the end of the stream); later, the last packet
  // of the stream loses what runs past its granule position.
  void trim(int frames) {
    int begin = 0;
    int end = frames;
    decoded_ = decoded_ < 0 ? 0 : decoded_ + frames;
    if (!granule_known_) {
      if (packet_.granule != -1) {
        granule_known_ = true;
        granule_ = packet_.granule;
        if (decoded_ > packet_.granule) {
          const auto extra = static_cast<int>(
              std::min<int64_t>(subtract_saturated(decoded_, packet_.granule), frames));
          if (packet_.stream_end) {
            end -= extra;
          } else {
            begin += extra;
          }
        }
      }
    } else {
      granule_ = add_saturated(granule_, frames);
      if (packet_.granule != -1 && granule_ != packet_.granule) {
        if (granule_ > packet_.granule && packet_.stream_end)
          end -= static_cast<int>(
              std::min<int64_t>(subtract_saturated(granule_, packet_.granule), frames));
        granule_ = packet_.granule;
      }
    }
    pending_begin_ = begin;
    pending_end_ = end;
  }

  void interleave_pending(float *out, int count, OutputStores stores) const {
    std::array<const float *, VorbisCodec::kMaxChannels> planes;
    for (int c = 0; c < channels_; ++c) planes[c] = codec_.channel(c) + pending_begin_;
    interleave(planes.data(), channels_, static_cast<size_t>(count), out, stores);
  }

  std::optional<OggPacketStream> stream_;
  VorbisCodec codec_;
  OggPacketCursor audio_start_;
  OggPacketCursor cursor_;
  OggPacket packet_;
  std::vector<uint32_t> seek_pages_;
  int32_t channels_ = 0;
  int32_t sample_rate_ = 0;
  uint32_t total_ = 0;
  uint64_t frames_bound_ = 0;
  int64_t pcm_offset_ = 0;  // granule position of the first frame

  int64_t decoded_ = -1;  // frames since the restart; -1 before its first packet
  bool granule_known_ = false;
  int64_t granule_ = 0;  // of the last frame decoded, once known
  int pending_begin_ = 0;
  int pending_end_ = 0;  // frames of the last block still to be read
  int64_t skip_ = 0;     // frames still to drop before the next read
  uint64_t position_ = 0;
  // Frames decoded at open, read before any decoding (see find_total).
  std::vector<float> lead_in_;
  uint64_t lead_in_frames_ = 0;
  uint64_t lead_in_read_ = 0;
};

}  // namespace

std::unique_ptr<FileDecoder> open_vorbis(const uint8_t *data, size_t size) {
  auto decoder = std::make_unique<VorbisDecoder>();
  if (!decoder->open(data, size)) return nullptr;
  return decoder;
}

}  // namespace quorix::audio
