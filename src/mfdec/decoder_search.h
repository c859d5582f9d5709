// What the decoder enumerates: video decoders from the codec's compressed
// video to NV12, in three kinds of search.
#pragma once

#include <cstdint>

#include "mfhost/activation_array.h"
#include "mfhost/video_codec.h"

namespace quorix::mfdec {

inline constexpr UINT32 kHardwareEnumFlags = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kAnyLocalEnumFlags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                                             MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER;
inline constexpr UINT32 kEveryDecoderEnumFlags = kAnyLocalEnumFlags | MFT_ENUM_FLAG_HARDWARE;

inline mfhost::TransformQuery decoder_query(UINT32 flags, int32_t codec) {
  return {MFT_CATEGORY_VIDEO_DECODER, flags,
          MFT_REGISTER_TYPE_INFO{MFMediaType_Video, mfhost::video_codec_subtype(codec)},
          MFT_REGISTER_TYPE_INFO{MFMediaType_Video, MFVideoFormat_NV12}};
}

}  // namespace quorix::mfdec
