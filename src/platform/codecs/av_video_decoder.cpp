#include "platform/codecs/av_video_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/version.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::codecs {
namespace {

// The largest picture decoded, as hardware decoders commonly limit it (4K
// UHD fits); a stream that claims more decodes to nothing instead of
// taking gigabytes.
constexpr int64_t kMaxPixels = int64_t{4096} * 2304;

bool is_planar_420(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// The frame's coded size and cropping window (the decoder leaves the
// cropping to us). A window that does not fit is ignored.
PictureFormat format_of(const AVFrame &frame) {
  PictureFormat format;
  format.coded_width = frame.width;
  format.coded_height = frame.height;
  format.display = {0, 0, frame.width, frame.height};
  const size_t horizontal = frame.crop_left + frame.crop_right;
  const size_t vertical = frame.crop_top + frame.crop_bottom;
  if (horizontal < static_cast<size_t>(frame.width) &&
      vertical < static_cast<size_t>(frame.height)) {
    format.display = {static_cast<int>(frame.crop_left), static_cast<int>(frame.crop_top),
                      frame.width - static_cast<int>(horizontal),
                      frame.height - static_cast<int>(vertical)};
  }
  return format;
}

FrameTiming timing_of(const AVFrame &frame) {
  FrameTiming timing;
  if (frame.pts != AV_NOPTS_VALUE) timing.time = frame.pts;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  const int64_t duration = frame.duration;
#else
  const int64_t duration = frame.pkt_duration;
#endif
  if (duration > 0) timing.duration = duration;
  return timing;
}

// One row of interleaved chroma from the two planar rows.
void interleave_row(const uint8_t *u, const uint8_t *v, uint8_t *uv, int pairs) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= pairs; x += 16) {
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(uv + 2 * x), _mm_unpacklo_epi8(us, vs));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(uv + 2 * x + 16), _mm_unpackhi_epi8(us, vs));
  }
#endif
  for (; x < pairs; ++x) {
    uv[2 * x] = u[x];
    uv[2 * x + 1] = v[x];
  }
}

// libavcodec's get_buffer2: 8-bit 4:2:0 pictures from the decoder's
// allocator, anything else from libavcodec's own.
int allocate_picture(AVCodecContext *context, AVFrame *frame, int flags) {
  auto *allocator = static_cast<PictureAllocator *>(context->opaque);
  if (allocator && is_planar_420(frame->format)) return allocator->allocate(*context, *frame);
  return avcodec_default_get_buffer2(context, frame, flags);
}

}  // namespace

void AvFrameDeleter::operator()(AVFrame *frame) const {
  av_frame_free(&frame);
}

void AvVideoDecoder::ContextDeleter::operator()(AVCodecContext *context) const {
  avcodec_free_context(&context);
}

void AvVideoDecoder::PacketDeleter::operator()(AVPacket *packet) const {
  av_packet_free(&packet);
}

AvVideoDecoder::AvVideoDecoder(VideoCodec codec, int threads)
    : codec_(codec), threads_(std::max(1, threads)) {}

AvVideoDecoder::~AvVideoDecoder() = default;

bool AvVideoDecoder::open() {
  if (context_) return true;
  const AVCodec *codec =
      avcodec_find_decoder(codec_ == VideoCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  if (!codec) return false;
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  if (!context || !packet) return false;
  context->log_level_offset = kQuietLogOffset;
  // Pictures keep their coded size; the cropping window becomes the
  // display aperture of the output type, as hardware decoders report it.
  context->apply_cropping = 0;
  context->thread_count = threads_;
  context->max_pixels = kMaxPixels;
  // Times are 100-ns units; the decoder only carries them.
  context->pkt_timebase = AVRational{1, 10000000};
  if (allocator_) {
    context->opaque = allocator_;
    context->get_buffer2 = allocate_picture;
  }
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return false;
  context_ = std::move(context);
  packet_ = std::move(packet);
  return true;
}

void AvVideoDecoder::collect(std::deque<DecodedPicture> &pictures) {
  for (;;) {
    AvFramePointer frame(av_frame_alloc());
    if (!frame || avcodec_receive_frame(context_.get(), frame.get()) < 0) return;
    if (!is_planar_420(frame->format) || frame->width <= 0 || frame->height <= 0 ||
        (frame->width | frame->height) & 1) {
      ++unsupported_pictures_;
      continue;
    }
    DecodedPicture picture;
    picture.format = format_of(*frame);
    picture.timing = timing_of(*frame);
    picture.frame = std::move(frame);
    pictures.push_back(std::move(picture));
  }
}

bool AvVideoDecoder::decode(std::span<const uint8_t> unit, const FrameTiming &timing,
                            std::deque<DecodedPicture> &pictures) {
  if (!open()) return false;
  if (unit.empty()) return true;
  AVPacket *packet = packet_.get();
  if (av_new_packet(packet, static_cast<int>(std::min<size_t>(unit.size(), INT32_MAX / 2))) < 0) {
    ++damaged_units_;
    return true;
  }
  std::memcpy(packet->data, unit.data(), static_cast<size_t>(packet->size));
  packet->pts = timing.time.value_or(AV_NOPTS_VALUE);
  packet->duration = timing.duration.value_or(0);
  int sent = avcodec_send_packet(context_.get(), packet);
  if (sent == AVERROR(EAGAIN)) {
    collect(pictures);
    sent = avcodec_send_packet(context_.get(), packet);
  }
  av_packet_unref(packet);
  if (sent < 0) ++damaged_units_;
  collect(pictures);
  return true;
}

bool AvVideoDecoder::drain(std::deque<DecodedPicture> &pictures) {
  if (!context_) return true;
  if (avcodec_send_packet(context_.get(), nullptr) >= 0) collect(pictures);
  // From end of stream back to accepting input.
  avcodec_flush_buffers(context_.get());
  return true;
}

void AvVideoDecoder::flush() {
  if (context_) avcodec_flush_buffers(context_.get());
}

void write_nv12(const AVFrame &frame, uint8_t *luma, uint8_t *chroma, size_t pitch) {
  const size_t width = static_cast<size_t>(frame.width);
  for (int row = 0; row < frame.height; ++row)
    std::memcpy(luma + row * pitch, frame.data[0] + static_cast<ptrdiff_t>(row) * frame.linesize[0],
                width);
  write_nv12_chroma(frame, chroma, pitch);
}

void write_nv12_chroma(const AVFrame &frame, uint8_t *chroma, size_t pitch) {
  const int pairs = frame.width / 2;
  for (int row = 0; row < frame.height / 2; ++row)
    interleave_row(frame.data[1] + static_cast<ptrdiff_t>(row) * frame.linesize[1],
                   frame.data[2] + static_cast<ptrdiff_t>(row) * frame.linesize[2],
                   chroma + row * pitch, pairs);
}

}  // namespace platform::codecs
