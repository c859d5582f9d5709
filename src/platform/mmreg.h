// Wave formats: the tags of the audio subtypes, WAVEFORMATEX and the AAC
// extension HEAACWAVEINFO. On Windows the SDK provides them; elsewhere these
// are our declarations with the SDK's names, values and layout.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <mmreg.h>
#else

// Wave format tags of the audio subtypes.
inline constexpr WORD WAVE_FORMAT_PCM = 0x0001;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr WORD WAVE_FORMAT_MPEG_HEAAC = 0x1610;

// Both structures are packed to byte alignment, as the platform lays them
// out: an AAC media type's MF_MT_USER_DATA holds the HEAACWAVEINFO fields
// that follow its WAVEFORMATEX part (12 bytes), then the AudioSpecificConfig.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};

struct HEAACWAVEINFO {
  WAVEFORMATEX wfx;
  WORD wPayloadType;
  WORD wAudioProfileLevelIndication;
  WORD wStructType;
  WORD wReserved1;
  DWORD dwReserved2;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(HEAACWAVEINFO) == 30);

#endif  // _WIN32
