// H.264 (libx264) or HEVC (libx265) encoding through libavcodec: NV12 in,
// Annex B packets out, with the parameter sets in-band on every key frame and
// available up front as the sequence header.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codecs/annexb.h"
#include "platform/codecs/nv12_picture.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::codecs {

struct VideoEncoderSettings {
  VideoCodec codec = VideoCodec::kH264;
  int width = 0;  // picture size; odd sizes are coded at the even size around them
  int height = 0;
  int fps_num = 30;
  int fps_den = 1;
  int64_t bitrate = 4000000;  // average, bits per second
  // H.264: 66 Baseline, 77 Main, 100 High; HEVC: 1 Main; 0 the codec's default.
  int profile = 0;
  bool low_latency = false;  // no lookahead, no B-frames, nothing held back
  int b_frames = 0;
  int threads = 1;
};

bool settings_are_valid(const VideoEncoderSettings &settings);

// Times travel with their frame and come back on the packet that codes it.
struct FrameTiming {
  std::optional<int64_t> time;
  std::optional<int64_t> duration;
};

struct EncodedPacket {
  std::vector<uint8_t> data;
  bool keyframe = false;
  FrameTiming timing;
};

class AvVideoEncoder {
 public:
  explicit AvVideoEncoder(const VideoEncoderSettings &settings);
  ~AvVideoEncoder();
  AvVideoEncoder(const AvVideoEncoder &) = delete;
  AvVideoEncoder &operator=(const AvVideoEncoder &) = delete;

  const VideoEncoderSettings &settings() const { return settings_; }
  // Takes effect when the next stream starts (at once if no frame went in yet).
  void set_low_latency(bool on);
  void set_b_frames(int count);
  void set_bitrate(int64_t bits_per_second);

  // Starts a stream if none is running; false when the codec refuses the settings.
  bool open();
  bool is_open() const { return context_ != nullptr; }
  // The parameter sets that start every key frame, Annex B; empty until opened.
  const std::vector<uint8_t> &sequence_header() const { return sequence_header_; }

  // Encodes one picture of the configured size; starts a stream if needed.
  // The same as load() then encode_loaded().
  bool encode(const Nv12Picture &picture, const FrameTiming &timing);
  // Copies a picture of the configured size into the encoder's own frame, so
  // that the source can be let go of before the encode; starts a stream if
  // needed.
  bool load(const Nv12Picture &picture);
  // Encodes the frame load() filled last.
  bool encode_loaded(const FrameTiming &timing);
  // Ends the stream: every frame held becomes packets. The next encode starts a new stream.
  bool drain();
  // Drops every frame held and every packet not taken; the next encode starts a new stream.
  void flush();

  bool has_packet() const { return !packets_.empty(); }
  std::optional<EncodedPacket> take_packet();
  // Frames given to the codec whose packets have not come out yet.
  size_t frames_in_flight() const { return timings_.size(); }

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext *context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame *frame) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket *packet) const;
  };

  bool configure_and_open(AVCodecContext *context);
  bool collect_packets();
  void close();

  VideoEncoderSettings settings_;
  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::vector<uint8_t> sequence_header_;
  std::map<int64_t, FrameTiming> timings_;  // by the frame index given to the codec
  std::deque<EncodedPacket> packets_;
  int64_t next_index_ = 0;
  bool settings_changed_ = false;
  bool loaded_ = false;  // frame_ holds a picture not yet encoded
};

}  // namespace platform::codecs
