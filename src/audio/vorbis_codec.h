// libavcodec's Vorbis decoder, fed one Ogg packet at a time, with the
// channels of each decoded block given back in Vorbis order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "audio/ogg_packets.h"
#include "audio/vorbis_id_header.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace quorix::audio {

class VorbisCodec {
 public:
  static constexpr int kMaxChannels = 16;

  VorbisCodec() = default;
  VorbisCodec(const VorbisCodec &) = delete;
  VorbisCodec &operator=(const VorbisCodec &) = delete;

  // Sets the decoder up from the identification and setup headers; false when
  // it refuses them or would decode another layout than `id` declares.
  bool open(const VorbisIdHeader &id, std::span<const uint8_t> id_packet,
            std::span<const uint8_t> setup_packet);

  // Decodes one audio packet: the frames it completes (none for the first
  // packet after open or restart), or -1 when the decoder refuses it.
  int decode(const OggPacket &packet);
  // Channel `channel` (Vorbis order) of the block the last decode gave.
  const float *channel(int channel) const;
  // Forgets the previous packet, as before the first one.
  void restart();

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
  struct BufferDeleter {
    void operator()(AVBufferRef *buffer) const;
  };

  bool map_channels();

  std::unique_ptr<AVCodecContext, ContextDeleter> context_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVBufferRef, BufferDeleter> buffer_;  // holds the packet's bytes
  int channels_ = 0;
  int max_frames_ = 0;                     // half a long block
  std::array<int, kMaxChannels> plane_{};  // decoder plane of each Vorbis channel
};

}  // namespace quorix::audio
