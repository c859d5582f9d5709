/*
 * Client PCM of any length is cut into codec frames: encode() converts it to planar float in
 * `pending_`, send_pending() passes a full frame to libavcodec, and collect() turns the resulting
 * packets into timed units. Positions are counted in samples from the stream's start and become
 * 100-ns times only on output. drain() and flush() both discard the context, and the next encode()
 * builds another with the same settings.
 */
#include "platform/codecs/av_aac_encoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace platform::codecs {
namespace {

// Added to the level of every message of our contexts: even an error (16)
// ends up past AV_LOG_TRACE (56), below 256 (the default log keeps a level's
// low byte only).
constexpr int kQuietLogOffset = 64;
constexpr int64_t kUnitsPerSecond = 10000000;

}  // namespace

AvAacEncoder::~AvAacEncoder() = default;

std::unique_ptr<AvAacEncoder> AvAacEncoder::open(int sample_rate, int channels, int64_t bitrate) {
  if (sample_rate <= 0 || channels <= 0 || channels > 8 || bitrate <= 0) return nullptr;
  std::unique_ptr<AvAacEncoder> encoder(new (std::nothrow)
                                            AvAacEncoder(sample_rate, channels, bitrate));
  if (!encoder) return nullptr;
  encoder->frame_.reset(av_frame_alloc());
  encoder->packet_.reset(av_packet_alloc());
  if (!encoder->frame_ || !encoder->packet_ || !encoder->start_stream()) return nullptr;
  AVCodecContext *context = encoder->context_.get();
  // Copied out because the context, which owns the extradata, is freed at the end of a stream,
  // while the configuration must stay readable.
  encoder->config_.assign(context->extradata, context->extradata + context->extradata_size);
  encoder->priming_ = context->initial_padding;
  return encoder;
}

bool AvAacEncoder::start_stream() {
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  OwnedCodecContext context(avcodec_alloc_context3(codec));
  if (!context) return false;
  context->log_level_offset = kQuietLogOffset;
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->sample_rate = sample_rate_;
  av_channel_layout_default(&context->ch_layout, channels_);
  context->bit_rate = bitrate_;
  context->profile = FF_PROFILE_AAC_LOW;
  context->time_base = AVRational{1, sample_rate_};
  // The AudioSpecificConfig as extradata rather than in-band headers.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(context.get(), codec, nullptr) < 0 || context->frame_size <= 0 ||
      context->extradata_size <= 0)
    return false;
  frame_size_ = context->frame_size;
  // One run of frame_size_ floats per channel: with 1024 frames and two channels, 2048 floats, the
  // second channel starting at index 1024.
  pending_.assign(static_cast<size_t>(frame_size_) * channels_, 0.0f);
  pending_frames_ = 0;
  samples_sent_ = 0;
  // Installed only once everything has succeeded, so a failed start leaves `context_` null and the
  // next encode() tries again.
  context_ = std::move(context);
  return true;
}

int64_t AvAacEncoder::to_time(int64_t samples) const {
  // Whole seconds and the rest apart, so that no stream length overflows.
  const int64_t seconds = samples / sample_rate_;
  const int64_t rest = samples % sample_rate_;
  // At 48000 Hz, 72000 samples are 1 second and 24000 left over: 10000000 + 5000000 units after
  // the start. Fractions are cut off, so 1024 samples give 213333.
  return stream_start_ + seconds * kUnitsPerSecond + rest * kUnitsPerSecond / sample_rate_;
}

bool AvAacEncoder::encode(const int16_t *pcm, size_t frames, std::optional<int64_t> time,
                          std::vector<EncodedUnit> &out) {
  if (!context_) {
    if (!start_stream()) return false;
  }
  // Only the first input of a stream sets the start; times given later are ignored and unit times
  // follow from the sample count.
  if (samples_sent_ == 0 && pending_frames_ == 0) stream_start_ = time.value_or(0);
  for (size_t at = 0; at < frames;) {
    // Takes what still fits in the frame. With 600 of 1024 frames pending, an input of 1500 is
    // split into 424 (frame sent), 1024 (frame sent) and 52 that stay pending.
    const size_t take = std::min(frames - at, static_cast<size_t>(frame_size_ - pending_frames_));
    for (int c = 0; c < channels_; ++c) {
      float *plane = pending_.data() + static_cast<size_t>(c) * frame_size_ + pending_frames_;
      const int16_t *source = pcm + at * channels_ + c;
      // Scales to -1.0 up to just below 1.0: -32768 gives exactly -1.0.
      for (size_t i = 0; i < take; ++i) plane[i] = source[i * channels_] / 32768.0f;
    }
    pending_frames_ += static_cast<int>(take);
    at += take;
    if (pending_frames_ == frame_size_) {
      if (!send_pending(frame_size_) || !collect(out)) return false;
    }
  }
  return true;
}

bool AvAacEncoder::send_pending(int frames) {
  AVFrame *frame = frame_.get();
  av_frame_unref(frame);
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->nb_samples = frames;
  frame->sample_rate = sample_rate_;
  if (av_channel_layout_copy(&frame->ch_layout, &context_->ch_layout) < 0) return false;
  // A new buffer for every frame, because the encoder may keep a reference to the previous one
  // after the send.
  if (av_frame_get_buffer(frame, 0) < 0) return false;
  for (int c = 0; c < channels_; ++c)
    std::memcpy(frame->extended_data[c], pending_.data() + static_cast<size_t>(c) * frame_size_,
                static_cast<size_t>(frames) * sizeof(float));
  // The timestamp is the position of the frame's first sample, matching the time base of
  // 1/sample_rate_.
  frame->pts = samples_sent_;
  samples_sent_ += frames;
  pending_frames_ = 0;
  const int sent = avcodec_send_frame(context_.get(), frame);
  av_frame_unref(frame);
  return sent >= 0;
}

bool AvAacEncoder::collect(std::vector<EncodedUnit> &out) {
  AVPacket *packet = packet_.get();
  for (;;) {
    const int got = avcodec_receive_packet(context_.get(), packet);
    // Neither is a failure: the encoder wants more input, or the stream has ended after a drain.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    EncodedUnit unit;
    unit.bytes.assign(packet->data, packet->data + packet->size);
    // Priming can make the first timestamps negative; such a unit gets a time before the stream's
    // start.
    unit.time = to_time(packet->pts);
    const int64_t duration = packet->duration > 0 ? packet->duration : frame_size_;
    // to_time() adds the stream's start, which is taken off again to leave a plain length.
    unit.duration = to_time(duration) - stream_start_;
    av_packet_unref(packet);
    out.push_back(std::move(unit));
  }
}

bool AvAacEncoder::drain(std::vector<EncodedUnit> &out) {
  if (!context_) return true;
  bool ok = pending_frames_ == 0 || (send_pending(pending_frames_) && collect(out));
  // `ok` is tested last so that the end of stream is sent, and held units are collected, even if
  // the partial frame failed.
  ok = avcodec_send_frame(context_.get(), nullptr) >= 0 && collect(out) && ok;
  // libavcodec's AAC encoder cannot be restarted after its end: the next
  // stream gets a new context.
  context_.reset();
  pending_frames_ = 0;
  samples_sent_ = 0;
  return ok;
}

void AvAacEncoder::flush() {
  // Dropping the context discards whatever the encoder holds; `config_` and `priming_` stay as
  // open() set them.
  context_.reset();
  pending_frames_ = 0;
  samples_sent_ = 0;
}

}  // namespace platform::codecs
