// What the encoder enumerates: video encoders of a codec, by output type, in
// one of three kinds of search.
#pragma once

#include <cstdint>

#include "mfhost/activation_array.h"
#include "mfhost/video_codec.h"

namespace quorix::mfenc {

inline constexpr UINT32 kHardwareEnumFlags =
    MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kSoftwareEnumFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT |
                                             MFT_ENUM_FLAG_TRANSCODE_ONLY |
                                             MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kAnyEncoderEnumFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                                               MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_LOCALMFT |
                                               MFT_ENUM_FLAG_SORTANDFILTER;

// No input filter; the output is the codec's compressed video.
inline mfhost::TransformQuery encoder_query(UINT32 flags, int32_t codec) {
  return {MFT_CATEGORY_VIDEO_ENCODER, flags, std::nullopt,
          MFT_REGISTER_TYPE_INFO{MFMediaType_Video, mfhost::video_codec_subtype(codec)}};
}

}  // namespace quorix::mfenc
