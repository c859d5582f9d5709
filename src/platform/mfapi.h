// Media Foundation's functions and GUIDs: start-up, transform enumeration,
// the creation of media types, samples, buffers and the DXGI device manager,
// media types, subtypes, categories and attributes. On Windows the SDK
// provides them; elsewhere these are our declarations with the SDK's names
// and signatures, implemented by src/platform/emu/.
#pragma once

#include "platform/com.h"
#include "platform/mfobjects.h"
#include "platform/mmreg.h"

#ifdef _WIN32
#include <mfapi.h>
#else

// ---- start-up --------------------------------------------------------------
inline constexpr ULONG MF_SDK_VERSION = 0x0002;
inline constexpr ULONG MF_API_VERSION = 0x0070;
inline constexpr ULONG MF_VERSION = (MF_SDK_VERSION << 16) | MF_API_VERSION;
inline constexpr DWORD MFSTARTUP_NOSOCKET = 0x1;
inline constexpr DWORD MFSTARTUP_LITE = MFSTARTUP_NOSOCKET;
inline constexpr DWORD MFSTARTUP_FULL = 0;

// ---- GUIDs -----------------------------------------------------------------
// Media types and subtypes: FOURCC-based GUIDs {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID mf_fourcc_guid(std::uint32_t fourcc) {
  return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
inline constexpr GUID MFMediaType_Video = mf_fourcc_guid(0x73646976);  // 'vids'
inline constexpr GUID MFMediaType_Audio = mf_fourcc_guid(0x73647561);  // 'auds'
inline constexpr GUID MFVideoFormat_H264 = mf_fourcc_guid(0x34363248);
inline constexpr GUID MFVideoFormat_HEVC = mf_fourcc_guid(0x43564548);
inline constexpr GUID MFVideoFormat_NV12 = mf_fourcc_guid(0x3231564E);
inline constexpr GUID MFVideoFormat_P010 = mf_fourcc_guid(0x30313050);
inline constexpr GUID MFAudioFormat_PCM = mf_fourcc_guid(WAVE_FORMAT_PCM);
inline constexpr GUID MFAudioFormat_Float = mf_fourcc_guid(WAVE_FORMAT_IEEE_FLOAT);
inline constexpr GUID MFAudioFormat_AAC = mf_fourcc_guid(WAVE_FORMAT_MPEG_HEAAC);

// Media type attributes.
inline constexpr GUID MF_MT_MAJOR_TYPE = {
    0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
inline constexpr GUID MF_MT_SUBTYPE = {
    0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
inline constexpr GUID MF_MT_AVG_BITRATE = {
    0x20332624, 0xfb0d, 0x4d9e, {0xbd, 0x0d, 0xcb, 0xf6, 0x78, 0x6c, 0x10, 0x2e}};
inline constexpr GUID MF_MT_INTERLACE_MODE = {
    0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
inline constexpr GUID MF_MT_FRAME_SIZE = {
    0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
inline constexpr GUID MF_MT_FRAME_RATE = {
    0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {
    0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
inline constexpr GUID MF_MT_MPEG2_PROFILE = {
    0xad76a80b, 0x2d5c, 0x4e0b, {0xb3, 0x75, 0x64, 0xe5, 0x20, 0x13, 0x70, 0x36}};
inline constexpr GUID MF_MT_MPEG2_LEVEL = {
    0x96f66574, 0x11c5, 0x4015, {0x86, 0x66, 0xbf, 0xf5, 0x16, 0x43, 0x6d, 0xa7}};
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {
    0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};
inline constexpr GUID MF_MT_MPEG_SEQUENCE_HEADER = {
    0x3c036de7, 0x3ad0, 0x4c9e, {0x92, 0x16, 0xee, 0x6d, 0x6a, 0xc2, 0x1c, 0xb3}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {
    0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
inline constexpr GUID MF_MT_FIXED_SIZE_SAMPLES = {
    0xb8ebefaf, 0xb718, 0x4e04, {0xb0, 0xa9, 0x11, 0x67, 0x75, 0xe3, 0x32, 0x1b}};
inline constexpr GUID MF_MT_COMPRESSED = {
    0x3afd0cee, 0x18f2, 0x4ba5, {0xa1, 0x10, 0x8b, 0xea, 0x50, 0x2e, 0x1f, 0x92}};
inline constexpr GUID MF_MT_SAMPLE_SIZE = {
    0xdad3ab78, 0x1990, 0x408b, {0xbc, 0xe2, 0xeb, 0xa6, 0x73, 0xda, 0xcc, 0x10}};
// Apertures: MFVideoArea blobs.
inline constexpr GUID MF_MT_MINIMUM_DISPLAY_APERTURE = {
    0xd7388766, 0x18fe, 0x48c6, {0xa1, 0x77, 0xee, 0x89, 0x48, 0x67, 0xc8, 0xc4}};
inline constexpr GUID MF_MT_GEOMETRIC_APERTURE = {
    0x66758743, 0x7e5f, 0x400d, {0x98, 0x0a, 0xaa, 0x85, 0x96, 0xc8, 0x56, 0x96}};
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {
    0xc21b8ee5, 0xb956, 0x4071, {0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11}};
inline constexpr GUID MF_MT_YUV_MATRIX = {
    0x3e23d450, 0x2c75, 0x4d25, {0xa0, 0x0e, 0xb9, 0x16, 0x70, 0xd1, 0x23, 0x27}};
inline constexpr GUID MF_MT_USER_DATA = {
    0xb6bc765f, 0x4c3b, 0x40a4, {0xbd, 0x51, 0x25, 0x35, 0xb6, 0x6f, 0xe0, 0x9d}};

// Audio media type attributes.
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {
    0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {
    0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {
    0x1aab75c8, 0xcfef, 0x451c, {0xab, 0x95, 0xac, 0x03, 0x4b, 0x8e, 0x17, 0x31}};
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {
    0x322de230, 0x9eeb, 0x43bd, {0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d}};
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {
    0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
inline constexpr GUID MF_MT_AAC_PAYLOAD_TYPE = {
    0xbfbabe79, 0x7434, 0x4d1c, {0x94, 0xf0, 0x72, 0xa3, 0xb9, 0xe1, 0x71, 0x88}};
inline constexpr GUID MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION = {
    0x7632f0e6, 0x9538, 0x4d61, {0xac, 0xda, 0xea, 0x29, 0xc8, 0xc1, 0x44, 0x56}};

// Transform categories.
inline constexpr GUID MFT_CATEGORY_VIDEO_ENCODER = {
    0xf79eac7d, 0xe545, 0x4387, {0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a}};
inline constexpr GUID MFT_CATEGORY_VIDEO_DECODER = {
    0xd6c02d4b, 0x6833, 0x45b4, {0x97, 0x1a, 0x05, 0xa4, 0xb0, 0x4b, 0xab, 0x91}};
inline constexpr GUID MFT_CATEGORY_AUDIO_DECODER = {
    0x9ea73fb4, 0xef7a, 0x4559, {0x8d, 0x5d, 0x71, 0x9d, 0x8f, 0x04, 0x26, 0xc7}};
inline constexpr GUID MFT_CATEGORY_AUDIO_ENCODER = {
    0x91c64bd0, 0xf91e, 0x4d8c, {0x92, 0x76, 0xdb, 0x24, 0x82, 0x79, 0xd9, 0x75}};

// Sample attributes.
inline constexpr GUID MFSampleExtension_CleanPoint = {
    0x9cdf01d8, 0xa0f0, 0x43ba, {0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a}};
inline constexpr GUID MFSampleExtension_Discontinuity = {
    0x9cdf01d9, 0xa0f0, 0x43ba, {0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a}};

// MFTEnumEx flags.
enum MFT_ENUM_FLAG : UINT32 {
  MFT_ENUM_FLAG_SYNCMFT = 0x1,
  MFT_ENUM_FLAG_ASYNCMFT = 0x2,
  MFT_ENUM_FLAG_HARDWARE = 0x4,
  MFT_ENUM_FLAG_FIELDOFUSE = 0x8,
  MFT_ENUM_FLAG_LOCALMFT = 0x10,
  MFT_ENUM_FLAG_TRANSCODE_ONLY = 0x20,
  MFT_ENUM_FLAG_SORTANDFILTER = 0x40,
  MFT_ENUM_FLAG_ALL = 0x3F,
};

// ---- functions -------------------------------------------------------------
extern "C" {
#pragma GCC visibility push(default)
HRESULT MFStartup(ULONG version, DWORD flags = MFSTARTUP_FULL);
HRESULT MFShutdown();
HRESULT MFTEnumEx(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *input_type,
                  const MFT_REGISTER_TYPE_INFO *output_type, IMFActivate ***activates,
                  UINT32 *count);
HRESULT MFCreateAttributes(IMFAttributes **attributes, UINT32 initial_size);
HRESULT MFCreateMediaType(IMFMediaType **type);
HRESULT MFCreateSample(IMFSample **sample);
HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer **buffer);
HRESULT MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown *surface, UINT subresource_index,
                                  BOOL bottom_up_when_linear, IMFMediaBuffer **buffer);
HRESULT MFCreateDXGIDeviceManager(UINT *reset_token, IMFDXGIDeviceManager **manager);
#pragma GCC visibility pop
}  // extern "C"

// The mfapi.h inline helpers for packed 32:32 attributes.
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes *attributes, REFGUID key, UINT32 high,
                                             UINT32 low) {
  return attributes->SetUINT64(key, (static_cast<UINT64>(high) << 32) | low);
}
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes *attributes, REFGUID key, UINT32 *high,
                                             UINT32 *low) {
  UINT64 packed = 0;
  HRESULT hr = attributes->GetUINT64(key, &packed);
  if (SUCCEEDED(hr)) {
    *high = static_cast<UINT32>(packed >> 32);
    *low = static_cast<UINT32>(packed);
  }
  return hr;
}
inline HRESULT MFSetAttributeSize(IMFAttributes *attributes, REFGUID key, UINT32 width,
                                  UINT32 height) {
  return MFSetAttribute2UINT32asUINT64(attributes, key, width, height);
}
inline HRESULT MFGetAttributeSize(IMFAttributes *attributes, REFGUID key, UINT32 *width,
                                  UINT32 *height) {
  return MFGetAttribute2UINT32asUINT64(attributes, key, width, height);
}
inline HRESULT MFSetAttributeRatio(IMFAttributes *attributes, REFGUID key, UINT32 numerator,
                                   UINT32 denominator) {
  return MFSetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
inline HRESULT MFGetAttributeRatio(IMFAttributes *attributes, REFGUID key, UINT32 *numerator,
                                   UINT32 *denominator) {
  return MFGetAttribute2UINT32asUINT64(attributes, key, numerator, denominator);
}
inline UINT32 MFGetAttributeUINT32(IMFAttributes *attributes, REFGUID key, UINT32 fallback) {
  UINT32 value = fallback;
  if (FAILED(attributes->GetUINT32(key, &value))) value = fallback;
  return value;
}

#endif  // _WIN32
