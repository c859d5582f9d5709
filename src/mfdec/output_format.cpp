// The output side of the decoder's set-up, repeated at every format change:
// the choice of an NV12 output type, the coded size and display area read
// from it, and the start of streaming.
#include <optional>

#include "mfdec/decoder_log.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/output_type_walk.h"

namespace quorix::mfdec {
namespace {

struct ApertureValues {
  int x;  // integer parts of the offsets
  int y;
  int width;
  int height;
};

// A 16-byte MFVideoArea blob under `key`; nothing when it is missing or shorter.
std::optional<ApertureValues> read_aperture(IMFMediaType *type, REFGUID key) {
  MFVideoArea area{};
  UINT32 size = 0;
  if (FAILED(type->GetBlob(key, reinterpret_cast<UINT8 *>(&area), sizeof area, &size)) ||
      size < sizeof area)
    return std::nullopt;
  return ApertureValues{area.OffsetX.value, area.OffsetY.value, static_cast<int>(area.Area.cx),
                        static_cast<int>(area.Area.cy)};
}

}  // namespace

void read_display_area(VideoDecoderShim &decoder, IMFMediaType *type) noexcept {
  UINT32 width = 0, height = 0;
  if (SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height))) {
    decoder.coded_width = static_cast<int32_t>(width);
    decoder.coded_height = static_cast<int32_t>(height);
  }
  decoder.crop_x = 0;
  decoder.crop_y = 0;
  decoder.display_width = decoder.coded_width;
  decoder.display_height = decoder.coded_height;
  std::optional<ApertureValues> area = read_aperture(type, MF_MT_MINIMUM_DISPLAY_APERTURE);
  if (!area) area = read_aperture(type, MF_MT_GEOMETRIC_APERTURE);
  if (!area) return;
  // Left and top edges move down to even positions, right and bottom up.
  // 64 bits: the blob's values are anything a transform writes.
  const int64_t x0 = area->x & ~1, y0 = area->y & ~1;
  const int64_t w = (static_cast<int64_t>(area->x) + area->width - x0 + 1) & ~int64_t{1};
  const int64_t h = (static_cast<int64_t>(area->y) + area->height - y0 + 1) & ~int64_t{1};
  if (w > 0 && h > 0 && x0 >= 0 && y0 >= 0 && x0 + w <= decoder.coded_width &&
      y0 + h <= decoder.coded_height) {
    decoder.crop_x = static_cast<int32_t>(x0);
    decoder.crop_y = static_cast<int32_t>(y0);
    decoder.display_width = static_cast<int32_t>(w);
    decoder.display_height = static_cast<int32_t>(h);
    decoder_log.debug(messages::kDisplayArea, decoder.coded_width, decoder.coded_height,
                      decoder.display_width, decoder.display_height, decoder.crop_x,
                      decoder.crop_y);
  }
}

int32_t select_output_type(VideoDecoderShim &decoder) noexcept {
  int32_t result = -1;
  mfhost::walk_output_types(decoder.transform.get(), [&](IMFMediaType *type) {
    if (mfhost::subtype_of(type) != MFVideoFormat_NV12) return mfhost::WalkStep::kNext;
    // The first NV12 type is the choice; if it is refused, nothing else is tried.
    if (FAILED(decoder.transform->SetOutputType(0, type, 0))) return mfhost::WalkStep::kStop;
    ComRef<IMFMediaType> current;
    if (SUCCEEDED(decoder.transform->GetOutputCurrentType(0, current.put())) && current)
      read_display_area(decoder, current.get());
    else
      read_display_area(decoder, type);
    decoder.output_type_set = 1;
    result = 0;
    return mfhost::WalkStep::kStop;
  });
  return result;
}

void start_streaming(VideoDecoderShim &decoder) noexcept {
  if (decoder.streaming_started) return;
  decoder.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  decoder.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  decoder.streaming_started = 1;
  decoder_log.debug(messages::kStreamingStarted);
}

}  // namespace quorix::mfdec
