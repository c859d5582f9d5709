// The codec number of the video shims: 1 selects HEVC, every other value
// H.264.
#pragma once

#include <cstdint>

#include "platform/mf.h"

namespace quorix::mfhost {

inline const GUID &video_codec_subtype(int32_t codec) noexcept {
  return codec == 1 ? MFVideoFormat_HEVC : MFVideoFormat_H264;
}

}  // namespace quorix::mfhost
