// Codec settings (ICodecAPI GUIDs) and profile values. On Windows the SDK
// provides them; elsewhere these are our declarations with the SDK's names
// and values.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <codecapi.h>
#else

inline constexpr GUID CODECAPI_AVLowLatencyMode = {
    0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};
inline constexpr GUID CODECAPI_AVEncMPVDefaultBPictureCount = {
    0x8d390aac, 0xdc5c, 0x4200, {0xb5, 0x7f, 0x81, 0x4d, 0x04, 0xba, 0xba, 0xb2}};
inline constexpr GUID CODECAPI_AVEncCommonMeanBitRate = {
    0xf7222374, 0x2144, 0x4815, {0xb5, 0x50, 0xa3, 0x7f, 0x8e, 0x12, 0xee, 0x52}};

enum eAVEncH264VProfile : int {
  eAVEncH264VProfile_Base = 66,
  eAVEncH264VProfile_Main = 77,
  eAVEncH264VProfile_High = 100,
};
enum eAVEncH265VProfile : int { eAVEncH265VProfile_Main_420_8 = 1 };

#endif  // _WIN32
