/*
 * Converts an RGBA picture to I420 and back inside this process, through two libswscale contexts,
 * one for each direction, built with the same matrix and range. The I420 picture between them is
 * one buffer with its three planes back to back, filled by the first conversion and read by the
 * second. Both contexts are made before any pixel is touched, so a refused format or colour
 * setting ends the trip early.
 */
#include "peer_swscale.h"

#include <memory>
#include <vector>

#include "cli_util.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace quorix::cli {
namespace {

struct SwsContextFree {
  void operator()(SwsContext *context) const { sws_freeContext(context); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;

// A converter between RGBA (always full range) and I420 with the given
// colours. ffmpeg's default scaler: no size changes here, only the chroma
// planes are filtered.
SwsContextPtr make_converter(const RgbaImage &image, bool to_yuv, int32_t matrix, bool full_range) {
  const AVPixelFormat rgba = AV_PIX_FMT_RGBA, i420 = AV_PIX_FMT_YUV420P;
  SwsContextPtr context(sws_getContext(image.width, image.height, to_yuv ? rgba : i420, image.width,
                                       image.height, to_yuv ? i420 : rgba, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr));
  if (!context) return nullptr;
  const int colourspace = matrix == 1 ? SWS_CS_ITU709 : matrix == 2 ? SWS_CS_BT2020 : SWS_CS_ITU601;
  const int *coefficients = sws_getCoefficients(colourspace);
  // Brightness 0, contrast and saturation 1.0 (16.16 fixed point).
  const int source_range = to_yuv ? 1 : full_range, target_range = to_yuv ? full_range : 1;
  // A negative result means the colour settings were not applied, so the context is dropped rather
  // than used with libswscale's default matrix and range.
  if (sws_setColorspaceDetails(context.get(), coefficients, source_range, coefficients,
                               target_range, 0, 1 << 16, 1 << 16) < 0)
    return nullptr;
  return context;
}

}  // namespace

std::optional<RgbaImage> swscale_i420_round_trip(const RgbaImage &image, int32_t matrix,
                                                 bool full_range) {
  const SwsContextPtr forward = make_converter(image, true, matrix, full_range);
  const SwsContextPtr back = make_converter(image, false, matrix, full_range);
  if (!forward || !back) {
    error("libswscale refused the RGBA <-> I420 conversion");
    return std::nullopt;
  }
  // Chroma sides round up so that an odd last column or row keeps a sample: 5x3 has 3x2 chroma
  // planes, 15 + 2 * 6 = 27 bytes in all.
  const int chroma_width = (image.width + 1) / 2, chroma_height = (image.height + 1) / 2;
  const size_t luma = size_t{1} * image.width * image.height;
  const size_t chroma = size_t{1} * chroma_width * chroma_height;
  std::vector<uint8_t> yuv(luma + 2 * chroma);
  uint8_t *const planes[4] = {yuv.data(), yuv.data() + luma, yuv.data() + luma + chroma, nullptr};
  const int pitches[4] = {image.width, chroma_width, chroma_width, 0};

  const uint8_t *const rgba_in[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
  const int rgba_pitch[4] = {4 * image.width, 0, 0, 0};
  // sws_scale returns the rows it wrote, so anything but the full height is a failure.
  if (sws_scale(forward.get(), rgba_in, rgba_pitch, 0, image.height, planes, pitches) !=
      image.height) {
    error("libswscale could not convert RGBA to I420");
    return std::nullopt;
  }

  // 4 * luma bytes is packed RGBA, so rgba_pitch fits this picture as well as the input.
  RgbaImage result{image.width, image.height, std::vector<uint8_t>(4 * luma)};
  uint8_t *const rgba_out[4] = {result.pixels.data(), nullptr, nullptr, nullptr};
  const uint8_t *const yuv_in[4] = {planes[0], planes[1], planes[2], nullptr};
  if (sws_scale(back.get(), yuv_in, pitches, 0, image.height, rgba_out, rgba_pitch) !=
      image.height) {
    error("libswscale could not convert I420 to RGBA");
    return std::nullopt;
  }
  return result;
}

}  // namespace quorix::cli
