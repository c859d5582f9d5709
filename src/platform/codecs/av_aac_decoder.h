// AAC decoding through libavcodec: raw access units of a stream described by
// its AudioSpecificConfig in, interleaved 32-bit float blocks out, each with
// the rate and channel count the decoder found in the stream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/codecs/av_owned.h"
#include "platform/codecs/codec_bytes.h"

namespace platform::codecs {

struct DecodedAudio {
  CodecBytes bytes;  // interleaved 32-bit float, as the transform hands it out
  int sample_rate = 0;
  int channels = 0;
  int frames = 0;
  std::optional<int64_t> time;  // of the access unit it came from, 100-ns units
};

class AvAacDecoder {
 public:
  // The decoder for a stream with this AudioSpecificConfig; null when
  // libavcodec refuses the configuration or memory runs out.
  static std::unique_ptr<AvAacDecoder> open(std::span<const uint8_t> config);
  ~AvAacDecoder();
  AvAacDecoder(const AvAacDecoder &) = delete;
  AvAacDecoder &operator=(const AvAacDecoder &) = delete;

  // The format the configuration announces (0 where it says nothing).
  int configured_rate() const { return configured_rate_; }
  int configured_channels() const { return configured_channels_; }

  // Decodes one access unit and appends what it gave. False for a unit the
  // decoder cannot read (nothing appended; the next unit is decoded anew).
  bool decode(std::span<const uint8_t> unit, std::optional<int64_t> time,
              std::vector<DecodedAudio> &out);
  // Appends whatever the decoder still holds; the next unit starts afresh.
  void drain(std::vector<DecodedAudio> &out);
  // Drops what the decoder holds.
  void flush();

 private:
  AvAacDecoder() = default;
  bool collect(std::vector<DecodedAudio> &out);

  OwnedCodecContext context_;
  OwnedFrame frame_;
  OwnedPacket packet_;
  // The time of each unit given and not yet out, with the index given to it.
  std::deque<std::pair<int64_t, std::optional<int64_t>>> times_;
  int64_t next_index_ = 0;
  int configured_rate_ = 0;
  int configured_channels_ = 0;
};

}  // namespace platform::codecs
