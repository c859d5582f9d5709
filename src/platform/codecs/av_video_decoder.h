// H.264 or HEVC decoding through libavcodec: Annex B access units in, 8-bit
// 4:2:0 pictures out in display order, each with the time and duration of
// the access unit it came from and its coded size and cropping window.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "platform/codecs/annexb.h"
#include "platform/codecs/picture_format.h"
#include "platform/codecs/quiet_av_log.h"
#include "platform/codecs/sample_timing.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::codecs {

// Decoding threads of the decoder transforms (frame threading). Under
// ThreadSanitizer one: libavcodec's frame threads hand each picture over
// through C11 atomics inside the uninstrumented libavcodec, which it cannot
// see, so every picture a decoding thread allocated would look raced when
// the transform's thread reads or frees it. Our own threads stay checked.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kDecoderThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kDecoderThreads = 1;
#else
inline constexpr int kDecoderThreads = 2;
#endif
#else
inline constexpr int kDecoderThreads = 2;
#endif

struct AvFrameDeleter {
  void operator()(AVFrame *frame) const;
};
using AvFramePointer = std::unique_ptr<AVFrame, AvFrameDeleter>;

struct DecodedPicture {
  AvFramePointer frame;  // planar 8-bit 4:2:0 of format.coded_width x coded_height
  PictureFormat format;
  FrameTiming timing;
};

// Gives libavcodec's 8-bit 4:2:0 pictures their memory (its get_buffer2),
// called on the decoder's threads. Every picture of one coded size must get
// the same strides: pictures refer to each other with one stride.
class PictureAllocator {
 public:
  virtual ~PictureAllocator() = default;
  // Fills the frame's planes, buffers and strides (0) or fails (a negative
  // AVERROR); the frame's width, height and format are set.
  virtual int allocate(AVCodecContext &context, AVFrame &frame) = 0;
};

class AvVideoDecoder {
 public:
  // `threads` decoding threads (frame threading from 2 up).
  AvVideoDecoder(VideoCodec codec, int threads);
  ~AvVideoDecoder();
  AvVideoDecoder(const AvVideoDecoder &) = delete;
  AvVideoDecoder &operator=(const AvVideoDecoder &) = delete;

  // Pictures get their memory from `allocator` (which outlives the
  // decoder) from the next opening on; set before the first decode.
  void set_allocator(PictureAllocator *allocator) { allocator_ = allocator; }

  // Decodes one access unit and appends the pictures that come out. A
  // damaged unit, or a picture in a layout other than 8-bit 4:2:0, is
  // skipped (and counted); false only when the decoder cannot be opened.
  bool decode(std::span<const uint8_t> unit, const FrameTiming &timing,
              std::deque<DecodedPicture> &pictures);
  // Ends the stream: every picture held comes out. The next decode starts a
  // new stream (parameter sets seen so far stay known).
  bool drain(std::deque<DecodedPicture> &pictures);
  // Drops every picture held; the next decode starts a new stream.
  void flush();

  // Access units the decoder refused and pictures dropped for their layout.
  int64_t damaged_units() const { return damaged_units_; }
  int64_t unsupported_pictures() const { return unsupported_pictures_; }

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext *context) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket *packet) const;
  };

  bool open();
  // Takes every picture the decoder has ready.
  void collect(std::deque<DecodedPicture> &pictures);

  // Damaged streams print nothing, also through libavcodec's helpers.
  QuietCodecLog quiet_log_;
  VideoCodec codec_;
  int threads_;
  PictureAllocator *allocator_ = nullptr;
  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  int64_t damaged_units_ = 0;
  int64_t unsupported_pictures_ = 0;
};

// The frame's pixels as NV12 with `pitch` bytes a row: luma from `luma`,
// interleaved chroma from `chroma` (which may lie anywhere below).
void write_nv12(const AVFrame &frame, uint8_t *luma, uint8_t *chroma, size_t pitch);
// Its interleaved chroma alone.
void write_nv12_chroma(const AVFrame &frame, uint8_t *chroma, size_t pitch);

}  // namespace platform::codecs
