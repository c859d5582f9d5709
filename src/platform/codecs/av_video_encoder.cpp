#include "platform/codecs/av_video_encoder.h"

#include <algorithm>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "platform/codecapi.h"
#include "platform/codecs/quiet_av_log.h"

namespace platform::codecs {
namespace {

// libx264 and libx265 take their rates in whole kb/s: below 1 kb/s they
// would get 0, which libx264 refuses to open with (losing its parameter
// strings on the way), so such a rate is coded at 1 kb/s.
constexpr int64_t kLowestBitrate = 1000;

const char *h264_profile_name(int profile) {
  switch (profile) {
    case 66:
      return "baseline";
    case 77:
      return "main";
    case 100:
      return "high";
    default:
      return nullptr;
  }
}

bool profile_is_known(const VideoEncoderSettings &s) {
  if (s.profile == 0) return true;
  if (s.codec == VideoCodec::kHevc) return s.profile == 1;
  return h264_profile_name(s.profile) != nullptr;
}

int keyframe_interval(const VideoEncoderSettings &s) {
  // Two seconds of frames, as hardware encoders commonly do.
  const int64_t frames = 2 * static_cast<int64_t>(s.fps_num) / s.fps_den;
  return static_cast<int>(std::clamp<int64_t>(frames, 1, 600));
}

int effective_b_frames(const VideoEncoderSettings &s) {
  if (s.low_latency) return 0;
  // Baseline has no B slices.
  if (s.codec == VideoCodec::kH264 && s.profile == eAVEncH264VProfile_Base) return 0;
  return std::clamp(s.b_frames, 0, 4);
}

std::string x265_params(const VideoEncoderSettings &s) {
  const int b_frames = effective_b_frames(s);
  std::string params = "log-level=none:info=0:open-gop=0:repeat-headers=0:frame-threads=1";
  params += ":pools=" + std::to_string(std::max(1, s.threads));
  params += ":bframes=" + std::to_string(b_frames);
  params += ":rc-lookahead=" + std::to_string(s.low_latency ? 0 : std::max(8, b_frames + 1));
  return params;
}

}  // namespace

bool settings_are_valid(const VideoEncoderSettings &s) {
  return s.width > 0 && s.height > 0 && s.width <= 16384 && s.height <= 16384 && s.fps_num > 0 &&
         s.fps_den > 0 && s.bitrate > 0 && s.b_frames >= 0 && s.threads >= 1 && profile_is_known(s);
}

AvVideoEncoder::AvVideoEncoder(const VideoEncoderSettings &settings) : settings_(settings) {}

AvVideoEncoder::~AvVideoEncoder() = default;

void AvVideoEncoder::set_low_latency(bool on) {
  if (settings_.low_latency == on) return;
  settings_.low_latency = on;
  settings_changed_ = true;
}

void AvVideoEncoder::set_b_frames(int count) {
  if (count < 0 || settings_.b_frames == count) return;
  settings_.b_frames = count;
  settings_changed_ = true;
}

void AvVideoEncoder::set_bitrate(int64_t bits_per_second) {
  if (bits_per_second <= 0 || settings_.bitrate == bits_per_second) return;
  settings_.bitrate = bits_per_second;
  settings_changed_ = true;
}

bool AvVideoEncoder::configure_and_open(AVCodecContext *c) {
  const VideoEncoderSettings &s = settings_;
  c->width = (s.width + 1) & ~1;
  c->height = (s.height + 1) & ~1;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{s.fps_den, s.fps_num};
  c->framerate = AVRational{s.fps_num, s.fps_den};
  c->sample_aspect_ratio = AVRational{1, 1};
  const int64_t bitrate = std::max(s.bitrate, kLowestBitrate);
  c->bit_rate = bitrate;
  // A one-second buffer capped at the average: steady like a hardware encoder's CBR.
  c->rc_max_rate = bitrate;
  c->rc_buffer_size = static_cast<int>(std::min<int64_t>(bitrate, INT32_MAX));
  c->gop_size = keyframe_interval(s);
  c->max_b_frames = effective_b_frames(s);
  c->thread_count = std::max(1, s.threads);
  // The parameter sets come out once as extradata; they are put in front of
  // every key frame here, so the stream carries them in-band as well.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The library prints nothing of its own accord: libx264's and libavcodec's
  // messages about this context are pushed below every level that is shown
  // (libx265 is silenced by its own log level below). Other users of
  // libavcodec in the process keep their logging.
  c->log_level_offset = kQuietLogOffset;

  void *options = c->priv_data;
  if (s.codec == VideoCodec::kH264) {
    av_opt_set(options, "preset", "superfast", 0);
    if (s.low_latency) av_opt_set(options, "tune", "zerolatency", 0);
    if (const char *name = h264_profile_name(s.profile)) av_opt_set(options, "profile", name, 0);
    if (!s.low_latency) av_opt_set_int(options, "rc-lookahead", 10, 0);
  } else {
    av_opt_set(options, "preset", "ultrafast", 0);
    if (s.low_latency) av_opt_set(options, "tune", "zerolatency", 0);
    av_opt_set(options, "profile", "main", 0);
    av_opt_set(options, "x265-params", x265_params(s).c_str(), 0);
  }
  return avcodec_open2(c, nullptr, nullptr) >= 0;
}

bool AvVideoEncoder::open() {
  if (context_) {
    // New settings apply at once while the stream has not started.
    if (!settings_changed_ || next_index_ > 0) return true;
    close();
  }
  if (!settings_are_valid(settings_)) return false;
  const AVCodec *codec =
      avcodec_find_encoder_by_name(settings_.codec == VideoCodec::kH264 ? "libx264" : "libx265");
  if (!codec) return false;
  OwnedCodecContext context(avcodec_alloc_context3(codec));
  OwnedFrame frame(av_frame_alloc());
  OwnedPacket packet(av_packet_alloc());
  if (!context || !frame || !packet || !configure_and_open(context.get())) return false;

  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = context->width;
  frame->height = context->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return false;

  std::span<const uint8_t> extradata(context->extradata,
                                     context->extradata ? context->extradata_size : 0);
  std::vector<uint8_t> header = parameter_sets(settings_.codec, extradata);
  if (header.empty()) return false;

  context_ = std::move(context);
  frame_ = std::move(frame);
  packet_ = std::move(packet);
  sequence_header_ = std::move(header);
  next_index_ = 0;
  settings_changed_ = false;
  return true;
}

void AvVideoEncoder::close() {
  loaded_ = false;
  context_.reset();
  frame_.reset();
  packet_.reset();
  timings_.clear();
  next_index_ = 0;
}

bool AvVideoEncoder::encode(const Nv12Picture &picture, const FrameTiming &timing) {
  return load(picture) && encode_loaded(timing);
}

bool AvVideoEncoder::load(const Nv12Picture &picture) {
  loaded_ = false;
  if (picture.width != settings_.width || picture.height != settings_.height || !picture.luma ||
      !picture.chroma) {
    return false;
  }
  if (!open()) return false;
  if (av_frame_make_writable(frame_.get()) < 0) return false;
  PlanarTarget target{frame_->data[0],     frame_->linesize[0], frame_->data[1],
                      frame_->linesize[1], frame_->data[2],     frame_->linesize[2]};
  nv12_to_padded_i420(picture, target);
  loaded_ = true;
  return true;
}

bool AvVideoEncoder::encode_loaded(const FrameTiming &timing) {
  if (!loaded_ || !context_) return false;
  loaded_ = false;
  // The codec sees a plain frame counter; the caller's times wait in timings_.
  const int64_t index = next_index_++;
  frame_->pts = index;
  timings_[index] = timing;
  if (avcodec_send_frame(context_.get(), frame_.get()) < 0) {
    timings_.erase(index);
    return false;
  }
  return collect_packets();
}

bool AvVideoEncoder::collect_packets() {
  AVPacket *packet = packet_.get();
  for (;;) {
    const int result = avcodec_receive_packet(context_.get(), packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    EncodedPacket out;
    out.keyframe = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    std::span<const uint8_t> bytes(packet->data, static_cast<size_t>(packet->size));
    const bool starts_with_header = !leading_parameter_sets(settings_.codec, bytes).empty();
    if (out.keyframe && !starts_with_header) {
      out.data.reserve(sequence_header_.size() + bytes.size());
      out.data.assign(sequence_header_.begin(), sequence_header_.end());
    }
    out.data.insert(out.data.end(), bytes.begin(), bytes.end());
    if (auto found = timings_.find(packet->pts); found != timings_.end()) {
      out.timing = found->second;
      timings_.erase(found);
    }
    av_packet_unref(packet);
    packets_.push_back(std::move(out));
  }
}

bool AvVideoEncoder::drain() {
  if (!context_) return true;
  bool ok = avcodec_send_frame(context_.get(), nullptr) >= 0 && collect_packets();
  close();
  return ok;
}

void AvVideoEncoder::flush() {
  close();
  packets_.clear();
}

std::optional<EncodedPacket> AvVideoEncoder::take_packet() {
  if (packets_.empty()) return std::nullopt;
  EncodedPacket packet = std::move(packets_.front());
  packets_.pop_front();
  return packet;
}

}  // namespace platform::codecs
