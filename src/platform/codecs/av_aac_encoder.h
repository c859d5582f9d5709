// AAC-LC encoding through libavcodec: interleaved 16-bit PCM in, raw access
// units of 1024 frames out (the first ones carry the encoder's priming), and
// the stream's AudioSpecificConfig.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codecs/av_owned.h"
#include "platform/codecs/codec_bytes.h"

namespace platform::codecs {

struct EncodedUnit {
  CodecBytes bytes;
  int64_t time = 0;      // presentation time of the audio it decodes to, 100-ns units
  int64_t duration = 0;  // 100-ns units
};

class AvAacEncoder {
 public:
  // An encoder for this format; null when libavcodec refuses it or memory
  // runs out.
  static std::unique_ptr<AvAacEncoder> open(int sample_rate, int channels, int64_t bitrate);
  ~AvAacEncoder();
  AvAacEncoder(const AvAacEncoder &) = delete;
  AvAacEncoder &operator=(const AvAacEncoder &) = delete;

  const std::vector<uint8_t> &audio_specific_config() const { return config_; }
  // Frames of priming at the start of every stream.
  int priming_frames() const { return priming_; }

  // Takes `frames` interleaved frames; appends every unit they complete. The
  // first input of a stream gives its start time (`time`, or 0 without one).
  bool encode(const int16_t *pcm, size_t frames, std::optional<int64_t> time,
              std::vector<EncodedUnit> &out);
  // Encodes the last partial frame and everything held, appends the units,
  // and ends the stream: the next input starts a new one.
  bool drain(std::vector<EncodedUnit> &out);
  // Drops the stream: input not yet encoded and units not yet handed out.
  void flush();

 private:
  AvAacEncoder(int sample_rate, int channels, int64_t bitrate)
      : sample_rate_(sample_rate), channels_(channels), bitrate_(bitrate) {}
  bool start_stream();
  bool send_pending(int frames);
  bool collect(std::vector<EncodedUnit> &out);
  int64_t to_time(int64_t samples) const;

  const int sample_rate_;
  const int channels_;
  const int64_t bitrate_;
  OwnedCodecContext context_;  // null between streams
  OwnedFrame frame_;
  OwnedPacket packet_;
  std::vector<uint8_t> config_;
  int priming_ = 0;
  int frame_size_ = 0;
  std::vector<float> pending_;  // planar: channels_ runs of frame_size_, `pending_frames_` used
  int pending_frames_ = 0;
  int64_t samples_sent_ = 0;
  int64_t stream_start_ = 0;  // 100-ns units
};

}  // namespace platform::codecs
