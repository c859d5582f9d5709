// Helpers for the encoder's tests: handles that destroy themselves, frames,
// received packets and the last-error text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quorix_codecs.h"

namespace quorix::test {

struct EncoderDeleter {
  void operator()(VideoEncoderShim *encoder) const { quorix_shim_mfenc_destroy(encoder); }
};
using Encoder = std::unique_ptr<VideoEncoderShim, EncoderDeleter>;

inline Encoder create_encoder(int32_t codec, int32_t width, int32_t height, int32_t bitrate = 0,
                              int32_t fps_num = 0, int32_t fps_den = 0, void *device = nullptr) {
  return Encoder(
      quorix_shim_mfenc_create(codec, width, height, bitrate, fps_num, fps_den, 0, device));
}

inline std::string last_error(VideoEncoderShim *encoder) {
  char text[300];
  int32_t n = quorix_shim_mfenc_last_import_error(encoder, text, sizeof text);
  return std::string(text, static_cast<size_t>(n > 0 ? n : 0));
}

inline std::string mft_name(VideoEncoderShim *encoder) {
  char name[256] = {};
  quorix_shim_mfenc_get_mft_name(encoder, name, sizeof name);
  return name;
}

// Bytes of an NV12 frame in the encoder's layout.
inline size_t nv12_size(int32_t width, int32_t height) {
  size_t stride = (static_cast<size_t>(width) + 1) & ~size_t{1};
  return (static_cast<size_t>(height) + (static_cast<size_t>(height) + 1) / 2) * stride;
}

// One packet taken from the encoder, its bytes copied and the block released.
struct Received {
  int32_t result = 0;
  std::vector<uint8_t> bytes;
  uint32_t keyframe = 0;
  int64_t timestamp_us = 0;
};

inline Received receive(VideoEncoderShim *encoder) {
  EncoderPacket packet;
  Received received;
  received.result = quorix_shim_mfenc_receive(encoder, &packet);
  if (packet.data) received.bytes.assign(packet.data, packet.data + packet.size);
  received.keyframe = packet.keyframe;
  received.timestamp_us = packet.timestamp_us;
  quorix_shim_mfenc_free(packet.data);
  return received;
}

}  // namespace quorix::test
