// Helpers for the video decoder's tests: handles and received frames that
// give themselves back, streams made by ffmpeg (libx264, libx265) with their
// access units and ffmpeg's own decode of them, and the frames a decoder
// hands out, read back through the NV12 mapping.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"
#include "support/ffmpeg_streams.h"

namespace quorix::test {

struct DecoderDeleter {
  void operator()(VideoDecoderShim *decoder) const { quorix_shim_mfdec_destroy(decoder); }
};
using Decoder = std::unique_ptr<VideoDecoderShim, DecoderDeleter>;

inline Decoder create_decoder(int32_t codec, int32_t width, int32_t height,
                              ID3D11Device *device = nullptr) {
  return Decoder(quorix_shim_mfdec_create(device, codec, nullptr, nullptr, width, height));
}

// The real decoder kinds: the device-bound asynchronous one the shim finds
// first, and the synchronous software one left when the device-bound ones
// are hidden.
enum class DecoderKind { kDeviceBound, kSoftware };

std::string kind_name(DecoderKind kind);

// Hides the device-bound decoders for the software kind while it lives.
struct DecoderKindScope {
  explicit DecoderKindScope(DecoderKind kind);
  std::unique_ptr<platform::emu::test::ScopedHiddenBuiltins> hidden;
};

// A frame the test received; given back when it goes.
class HeldFrame {
 public:
  HeldFrame() = default;
  explicit HeldFrame(const DecodedVideoFrame &frame) : frame_(frame) {}
  HeldFrame(HeldFrame &&other) noexcept : frame_(other.frame_) { other.frame_ = {}; }
  HeldFrame &operator=(HeldFrame &&other) noexcept {
    std::swap(frame_, other.frame_);
    return *this;
  }
  ~HeldFrame() { quorix_shim_mfdec_release_frame(nullptr, frame_.shared_handle, frame_.texture); }
  const DecodedVideoFrame &get() const { return frame_; }
  ID3D11Texture2D *texture() const { return static_cast<ID3D11Texture2D *>(frame_.texture); }

 private:
  DecodedVideoFrame frame_{};
};

// The time the tests send with access unit `index`.
inline int64_t unit_timestamp(size_t index) {
  return 33367 * static_cast<int64_t>(index) + 11;
}

// A frame the decoder handed out, as the test saw it.
struct SeenFrame {
  int64_t timestamp_us = 0;
  int width = 0;
  int height = 0;
  int crop_x = 0;
  int crop_y = 0;
  UINT texture_width = 0;
  UINT texture_height = 0;
  bool shared = false;        // it came with an NT handle
  std::vector<uint8_t> i420;  // the display area, mapped and converted
};

// Reads a received frame through quorix_shim_mfdec_map_nv12_region (its
// display area) into I420.
SeenFrame see_frame(VideoDecoderShim *decoder, const DecodedVideoFrame &frame);

// Receives until receive answers 0, seeing and releasing each frame.
void receive_all(VideoDecoderShim *decoder, std::vector<SeenFrame> &seen);

// The plain host loop over `units`: send one, receive until 0; then a drain
// and receive until 0.
std::vector<SeenFrame> decode_plainly(VideoDecoderShim *decoder,
                                      const std::vector<AccessUnit> &units, size_t first_index = 0);

// Checks frames against ffmpeg's pictures: count, display size, pixels and
// the time of the unit each picture came from.
void expect_same_pictures(const std::vector<SeenFrame> &seen, const TestStream &stream);

// Packed NV12 of w x h (pitch w) into I420.
std::vector<uint8_t> nv12_to_i420(const std::vector<uint8_t> &nv12, int width, int height);

// Open file descriptors of this process.
int open_descriptors();

}  // namespace quorix::test
