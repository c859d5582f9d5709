#include "platform/codecs/av_aac_decoder.h"

#include <climits>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace platform::codecs {
namespace {

// Added to the level of every message the decoder logs about our context:
// damaged units are reported by results only. Even an error (16) ends up
// past AV_LOG_TRACE (56), and the sum stays below 256 (the default log keeps
// a level's low byte only).
constexpr int kQuietLogOffset = 64;

// Units the decoder may hold without giving a block, before their times are
// forgotten (it holds none; a bound keeps the table small whatever happens).
constexpr size_t kMaxPendingTimes = 64;

// Planar float channels interleaved into `out`, frame by frame: the scalar
// form, for any channel count.
void interleave_planes(const uint8_t *const *planes, int channels, int first, int frames,
                       uint8_t *out) {
  for (int i = first; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      std::memcpy(out + (static_cast<size_t>(i) * channels + c) * sizeof(float),
                  planes[c] + static_cast<size_t>(i) * sizeof(float), sizeof(float));
}

// The same for two channels, four frames at a time where SSE is there.
void interleave_stereo(const uint8_t *const *planes, int frames, uint8_t *out) {
  int i = 0;
#if defined(__SSE__)
  const auto *left = reinterpret_cast<const float *>(planes[0]);
  const auto *right = reinterpret_cast<const float *>(planes[1]);
  auto *both = reinterpret_cast<float *>(out);
  for (; i + 4 <= frames; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i);
    const __m128 r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(both + 2 * i, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(both + 2 * i + 4, _mm_unpackhi_ps(l, r));
  }
#endif
  interleave_planes(planes, 2, i, frames, out);
}

// One decoded frame, interleaved from whichever layout libavcodec gave,
// straight into the bytes the transform hands out.
bool interleave(const AVFrame &frame, DecodedAudio &block) {
  const int channels = frame.ch_layout.nb_channels;
  const int frames = frame.nb_samples;
  if (channels <= 0 || frames <= 0 || frame.sample_rate <= 0) return false;
  const size_t count = static_cast<size_t>(channels) * static_cast<size_t>(frames);
  block.bytes.resize(count * sizeof(float));
  uint8_t *out = block.bytes.data();
  switch (frame.format) {
    case AV_SAMPLE_FMT_FLTP:
      if (channels == 2)
        interleave_stereo(frame.extended_data, frames, out);
      else if (channels == 1)
        std::memcpy(out, frame.extended_data[0], block.bytes.size());
      else
        interleave_planes(frame.extended_data, channels, 0, frames, out);
      break;
    case AV_SAMPLE_FMT_FLT:
      std::memcpy(out, frame.extended_data[0], block.bytes.size());
      break;
    default:
      return false;  // libavcodec's float AAC decoder gives nothing else
  }
  block.sample_rate = frame.sample_rate;
  block.channels = channels;
  block.frames = frames;
  return true;
}

}  // namespace

AvAacDecoder::~AvAacDecoder() = default;

std::unique_ptr<AvAacDecoder> AvAacDecoder::open(std::span<const uint8_t> config) {
  if (config.empty() || config.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return nullptr;
  std::unique_ptr<AvAacDecoder> decoder(new (std::nothrow) AvAacDecoder);
  if (!decoder) return nullptr;
  decoder->context_.reset(avcodec_alloc_context3(codec));
  decoder->frame_.reset(av_frame_alloc());
  decoder->packet_.reset(av_packet_alloc());
  AVCodecContext *context = decoder->context_.get();
  if (!context || !decoder->frame_ || !decoder->packet_) return nullptr;
  context->log_level_offset = kQuietLogOffset;
  context->extradata =
      static_cast<uint8_t *>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!context->extradata) return nullptr;
  std::memcpy(context->extradata, config.data(), config.size());
  context->extradata_size = static_cast<int>(config.size());
  // Times travel beside the units (times_), in the units' order.
  context->pkt_timebase = AVRational{1, 1};
  if (avcodec_open2(context, codec, nullptr) < 0) return nullptr;
  decoder->configured_rate_ = context->sample_rate;
  decoder->configured_channels_ = context->ch_layout.nb_channels;
  return decoder;
}

bool AvAacDecoder::decode(std::span<const uint8_t> unit, std::optional<int64_t> time,
                          std::vector<DecodedAudio> &out) {
  if (unit.empty() || unit.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  AVPacket *packet = packet_.get();
  av_packet_unref(packet);
  if (av_new_packet(packet, static_cast<int>(unit.size())) < 0) return false;
  std::memcpy(packet->data, unit.data(), unit.size());
  const int64_t index = next_index_++;
  packet->pts = index;
  if (times_.size() >= kMaxPendingTimes) times_.pop_front();
  times_.emplace_back(index, time);
  const int sent = avcodec_send_packet(context_.get(), packet);
  av_packet_unref(packet);
  if (sent < 0) {
    times_.pop_back();
    // A refused unit may leave the decoder's state half-updated.
    collect(out);
    return false;
  }
  return collect(out);
}

void AvAacDecoder::drain(std::vector<DecodedAudio> &out) {
  if (avcodec_send_packet(context_.get(), nullptr) >= 0) collect(out);
  avcodec_flush_buffers(context_.get());
  times_.clear();
}

void AvAacDecoder::flush() {
  avcodec_flush_buffers(context_.get());
  times_.clear();
}

bool AvAacDecoder::collect(std::vector<DecodedAudio> &out) {
  AVFrame *frame = frame_.get();
  bool ok = true;
  for (;;) {
    const int got = avcodec_receive_frame(context_.get(), frame);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) {
      ok = false;
      break;
    }
    DecodedAudio block;
    const bool readable = interleave(*frame, block);
    // Units come out in the order they went in; those before this one gave
    // no block.
    while (frame->pts != AV_NOPTS_VALUE && !times_.empty() && times_.front().first <= frame->pts) {
      if (times_.front().first == frame->pts) block.time = times_.front().second;
      times_.pop_front();
    }
    av_frame_unref(frame);
    if (readable)
      out.push_back(std::move(block));
    else
      ok = false;
  }
  return ok;
}

}  // namespace platform::codecs
