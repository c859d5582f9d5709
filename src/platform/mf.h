// The Media Foundation subset the shims use (mfapi, mfidl, mftransform,
// mferror, codecapi). On Windows the SDK provides it; elsewhere these are our
// declarations with the SDK's names and signatures, implemented by
// src/platform/emu/.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <mfapi.h>
#include <mfidl.h>
#include <mferror.h>
#include <mftransform.h>
#include <codecapi.h>
#include <strmif.h>
#else

// ---- error codes -----------------------------------------------------------
inline constexpr HRESULT MF_E_PLATFORM_NOT_INITIALIZED = hresult_from_bits(0xC00D36B0u);
inline constexpr HRESULT MF_E_BUFFERTOOSMALL = hresult_from_bits(0xC00D36B1u);
inline constexpr HRESULT MF_E_INVALIDREQUEST = hresult_from_bits(0xC00D36B2u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = hresult_from_bits(0xC00D36B3u);
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = hresult_from_bits(0xC00D36B4u);
inline constexpr HRESULT MF_E_NOTACCEPTING = hresult_from_bits(0xC00D36B5u);
inline constexpr HRESULT MF_E_NOT_INITIALIZED = hresult_from_bits(0xC00D36B6u);
inline constexpr HRESULT MF_E_NO_MORE_TYPES = hresult_from_bits(0xC00D36B9u);
inline constexpr HRESULT MF_E_UNEXPECTED = hresult_from_bits(0xC00D36BBu);
inline constexpr HRESULT MF_E_INVALIDTYPE = hresult_from_bits(0xC00D36BDu);
inline constexpr HRESULT MF_E_INVALIDINDEX = hresult_from_bits(0xC00D36BFu);
inline constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = hresult_from_bits(0xC00D36C9u);
inline constexpr HRESULT MF_E_NO_SAMPLE_DURATION = hresult_from_bits(0xC00D36CAu);
inline constexpr HRESULT MF_E_BAD_STARTUP_VERSION = hresult_from_bits(0xC00D36E3u);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = hresult_from_bits(0xC00D36E6u);
inline constexpr HRESULT MF_E_NO_EVENTS_AVAILABLE = hresult_from_bits(0xC00D3E80u);
inline constexpr HRESULT MF_E_SHUTDOWN = hresult_from_bits(0xC00D3E85u);
inline constexpr HRESULT MF_E_TRANSFORM_TYPE_NOT_SET = hresult_from_bits(0xC00D6D60u);
inline constexpr HRESULT MF_E_TRANSFORM_STREAM_CHANGE = hresult_from_bits(0xC00D6D61u);
inline constexpr HRESULT MF_E_TRANSFORM_NEED_MORE_INPUT = hresult_from_bits(0xC00D6D72u);
inline constexpr HRESULT MF_E_UNSUPPORTED_D3D_TYPE = hresult_from_bits(0xC00D6D76u);
inline constexpr HRESULT MF_E_TRANSFORM_ASYNC_LOCKED = hresult_from_bits(0xC00D6D77u);
inline constexpr HRESULT MF_E_DXGI_DEVICE_NOT_INITIALIZED = hresult_from_bits(0x80041000u);
inline constexpr HRESULT MF_E_DXGI_NEW_VIDEO_DEVICE = hresult_from_bits(0x80041001u);
inline constexpr HRESULT MF_E_DXGI_VIDEO_DEVICE_LOCKED = hresult_from_bits(0x80041002u);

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
inline constexpr GUID MF_MT_MINIMUM_DISPLAY_APERTURE = {
    0xd7388766, 0x18fe, 0x48c6, {0xa1, 0x77, 0xee, 0x89, 0x48, 0x67, 0xc8, 0xc4}};
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE = {
    0xc21b8ee5, 0xb956, 0x4071, {0x8d, 0xaf, 0x32, 0x5e, 0xdf, 0x5c, 0xab, 0x11}};
inline constexpr GUID MF_MT_YUV_MATRIX = {
    0x3e23d450, 0x2c75, 0x4d25, {0xa0, 0x0e, 0xb9, 0x16, 0x70, 0xd1, 0x23, 0x27}};
inline constexpr GUID MF_MT_USER_DATA = {
    0xb6bc765f, 0x4c3b, 0x40a4, {0xbd, 0x51, 0x25, 0x35, 0xb6, 0x6f, 0xe0, 0x9d}};

// Transform categories and attributes.
inline constexpr GUID MFT_CATEGORY_VIDEO_ENCODER = {
    0xf79eac7d, 0xe545, 0x4387, {0xbd, 0xee, 0xd6, 0x47, 0xd7, 0xbd, 0xe4, 0x2a}};
inline constexpr GUID MFT_CATEGORY_VIDEO_DECODER = {
    0xd6c02d4b, 0x6833, 0x45b4, {0x97, 0x1a, 0x05, 0xa4, 0xb0, 0x4b, 0xab, 0x91}};
inline constexpr GUID MFT_FRIENDLY_NAME_Attribute = {
    0x314ffbae, 0x5b41, 0x4c95, {0x9c, 0x19, 0x4e, 0x7d, 0x58, 0x6f, 0xac, 0xe3}};
inline constexpr GUID MF_TRANSFORM_ASYNC = {
    0xf81a699a, 0x649a, 0x497d, {0x8c, 0x73, 0x29, 0xf8, 0xfe, 0xd6, 0xad, 0x7a}};
inline constexpr GUID MF_TRANSFORM_ASYNC_UNLOCK = {
    0xe5666d6b, 0x3422, 0x4eb6, {0xa4, 0x21, 0xda, 0x7d, 0xb1, 0xf8, 0xe2, 0x07}};
inline constexpr GUID MF_TRANSFORM_FLAGS_Attribute = {
    0x9359bb7e, 0x6275, 0x46c4, {0xa0, 0x25, 0x1c, 0x01, 0xe4, 0x5f, 0x1a, 0x86}};
inline constexpr GUID MF_SA_D3D11_AWARE = {
    0x206b4fc8, 0xfcf9, 0x4c51, {0xaf, 0xe3, 0x97, 0x64, 0x36, 0x9e, 0x33, 0xa0}};
inline constexpr GUID MFSampleExtension_CleanPoint = {
    0x9cdf01d8, 0xa0f0, 0x43ba, {0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a}};

// Codec settings (ICodecAPI).
inline constexpr GUID CODECAPI_AVLowLatencyMode = {
    0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};
inline constexpr GUID CODECAPI_AVEncMPVDefaultBPictureCount = {
    0x8d390aac, 0xdc5c, 0x4200, {0xb5, 0x7f, 0x81, 0x4d, 0x04, 0xba, 0xba, 0xb2}};
inline constexpr GUID CODECAPI_AVEncCommonMeanBitRate = {
    0xf7222374, 0x2144, 0x4815, {0xb5, 0x50, 0xa3, 0x7f, 0x8e, 0x12, 0xee, 0x52}};

// Interface IDs.
inline constexpr IID IID_IMFAttributes = {
    0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
inline constexpr IID IID_IMFMediaType = {
    0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
inline constexpr IID IID_IMFMediaBuffer = {
    0x045fa593, 0x8799, 0x42b8, {0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07}};
inline constexpr IID IID_IMF2DBuffer = {
    0x7dc9d5f9, 0x9ed9, 0x44ec, {0x9b, 0xbf, 0x06, 0x00, 0xbb, 0x58, 0x9f, 0xbb}};
inline constexpr IID IID_IMFDXGIBuffer = {
    0xe7174cfa, 0x1c9e, 0x48b1, {0x88, 0x66, 0x62, 0x62, 0x26, 0xbf, 0xc2, 0x58}};
inline constexpr IID IID_IMFSample = {
    0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
inline constexpr IID IID_IMFMediaEvent = {
    0xdf598932, 0xf10c, 0x4e39, {0xbb, 0xa2, 0xc3, 0x08, 0xf1, 0x01, 0xda, 0xa3}};
inline constexpr IID IID_IMFMediaEventGenerator = {
    0x2cd0bd52, 0xbcd5, 0x4b89, {0xb6, 0x2c, 0xea, 0xdc, 0x0c, 0x03, 0x1e, 0x7d}};
inline constexpr IID IID_IMFActivate = {
    0x7fee9e9a, 0x4a89, 0x47a6, {0x89, 0x9c, 0xb6, 0xa5, 0x3a, 0x70, 0xfb, 0x67}};
inline constexpr IID IID_IMFTransform = {
    0xbf94c121, 0x5b05, 0x4e6f, {0x80, 0x00, 0xba, 0x59, 0x89, 0x61, 0x41, 0x4d}};
inline constexpr IID IID_IMFDXGIDeviceManager = {
    0xeb533d5d, 0x2db6, 0x40f8, {0x97, 0xa9, 0x49, 0x46, 0x92, 0x01, 0x4f, 0x07}};
inline constexpr IID IID_IMFCollection = {
    0x5bc8a76b, 0x869a, 0x46a3, {0x9b, 0x03, 0xfa, 0x21, 0x8a, 0x66, 0xae, 0xbe}};
inline constexpr IID IID_ICodecAPI = {
    0x901db4c7, 0x31ce, 0x41a2, {0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda}};

// ---- enumerations and constants -------------------------------------------
using MediaEventType = DWORD;
enum : MediaEventType {
  MEUnknown = 0,
  MEError = 1,
  METransformUnknown = 600,
  METransformNeedInput = 601,
  METransformHaveOutput = 602,
  METransformDrainComplete = 603,
  METransformMarker = 604,
};
inline constexpr DWORD MF_EVENT_FLAG_NO_WAIT = 0x1;

enum MF_ATTRIBUTE_TYPE : int {
  MF_ATTRIBUTE_UINT32 = 19,    // VT_UI4
  MF_ATTRIBUTE_UINT64 = 21,    // VT_UI8
  MF_ATTRIBUTE_DOUBLE = 5,     // VT_R8
  MF_ATTRIBUTE_GUID = 72,      // VT_CLSID
  MF_ATTRIBUTE_STRING = 31,    // VT_LPWSTR
  MF_ATTRIBUTE_BLOB = 0x1011,  // VT_VECTOR | VT_UI1
  MF_ATTRIBUTE_IUNKNOWN = 13,  // VT_UNKNOWN
};

inline constexpr DWORD MF_MEDIATYPE_EQUAL_MAJOR_TYPES = 0x1;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
inline constexpr DWORD MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

enum MFVideoInterlaceMode : int { MFVideoInterlace_Unknown = 0, MFVideoInterlace_Progressive = 2 };
enum eAVEncH264VProfile : int { eAVEncH264VProfile_Base = 66, eAVEncH264VProfile_Main = 77 };
enum eAVEncH265VProfile : int { eAVEncH265VProfile_Main_420_8 = 1 };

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

enum MFT_MESSAGE_TYPE : DWORD {
  MFT_MESSAGE_COMMAND_FLUSH = 0,
  MFT_MESSAGE_COMMAND_DRAIN = 1,
  MFT_MESSAGE_SET_D3D_MANAGER = 2,
  MFT_MESSAGE_DROP_SAMPLES = 3,
  MFT_MESSAGE_COMMAND_TICK = 4,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
  MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
  MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
  MFT_MESSAGE_COMMAND_MARKER = 0x20000000,
};

enum MFT_INPUT_STREAM_INFO_FLAGS : DWORD {
  MFT_INPUT_STREAM_WHOLE_SAMPLES = 0x1,
  MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
  MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
  MFT_INPUT_STREAM_HOLDS_BUFFERS = 0x8,
  MFT_INPUT_STREAM_DOES_NOT_ADDREF = 0x100,
  MFT_INPUT_STREAM_REMOVABLE = 0x200,
  MFT_INPUT_STREAM_OPTIONAL = 0x400,
  MFT_INPUT_STREAM_PROCESSES_IN_PLACE = 0x800,
};
enum MFT_OUTPUT_STREAM_INFO_FLAGS : DWORD {
  MFT_OUTPUT_STREAM_WHOLE_SAMPLES = 0x1,
  MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER = 0x2,
  MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE = 0x4,
  MFT_OUTPUT_STREAM_DISCARDABLE = 0x8,
  MFT_OUTPUT_STREAM_OPTIONAL = 0x10,
  MFT_OUTPUT_STREAM_PROVIDES_SAMPLES = 0x100,
  MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES = 0x200,
  MFT_OUTPUT_STREAM_LAZY_READ = 0x400,
  MFT_OUTPUT_STREAM_REMOVABLE = 0x800,
};
enum MFT_SET_TYPE_FLAGS : DWORD { MFT_SET_TYPE_TEST_ONLY = 0x1 };
enum MFT_INPUT_STATUS_FLAGS : DWORD { MFT_INPUT_STATUS_ACCEPT_DATA = 0x1 };
enum MFT_OUTPUT_STATUS_FLAGS : DWORD { MFT_OUTPUT_STATUS_SAMPLE_READY = 0x1 };
enum MFT_PROCESS_OUTPUT_FLAGS : DWORD { MFT_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER = 0x1 };
enum MFT_PROCESS_OUTPUT_STATUS : DWORD { MFT_PROCESS_OUTPUT_STATUS_NEW_STREAMS = 0x100 };
enum MFT_OUTPUT_DATA_BUFFER_FLAGS : DWORD {
  MFT_OUTPUT_DATA_BUFFER_INCOMPLETE = 0x1000000,
  MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE = 0x100,
  MFT_OUTPUT_DATA_BUFFER_STREAM_END = 0x200,
  MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE = 0x300,
};

// ---- interfaces ------------------------------------------------------------
struct PROPVARIANT;       // not used on this platform: callers pass null
struct IMFAsyncCallback;  // asynchronous GetEvent is not offered here
struct IMFAsyncResult;
struct IMFSample;
struct IMFMediaEvent;

struct IMFAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE *type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32 *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64 *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32 *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                              UINT32 *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR *value,
                                                       UINT32 *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32 *size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8 *buffer, UINT32 size,
                                            UINT32 *blob_size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8 **buffer, UINT32 *size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID *object) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAllItems() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8 *buffer, UINT32 size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown *object) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockStore() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT32 *count) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes *destination) = 0;

 protected:
  ~IMFAttributes() = default;
};
QUORIX_PLATFORM_IID(IMFAttributes, IUnknown, IID_IMFAttributes);

struct IMFMediaType : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetMajorType(GUID *major_type) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL *compressed) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType *other, DWORD *flags) = 0;

 protected:
  ~IMFMediaType() = default;
};
QUORIX_PLATFORM_IID(IMFMediaType, IMFAttributes, IID_IMFMediaType);

struct IMFMediaBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Lock(BYTE **buffer, DWORD *max_length,
                                         DWORD *current_length) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD *length) = 0;

 protected:
  ~IMFMediaBuffer() = default;
};
QUORIX_PLATFORM_IID(IMFMediaBuffer, IUnknown, IID_IMFMediaBuffer);

struct IMF2DBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Lock2D(BYTE **scanline0, LONG *pitch) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock2D() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScanline0AndPitch(BYTE **scanline0, LONG *pitch) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsContiguousFormat(BOOL *contiguous) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContiguousLength(DWORD *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE ContiguousCopyTo(BYTE *destination, DWORD size) = 0;
  virtual HRESULT STDMETHODCALLTYPE ContiguousCopyFrom(const BYTE *source, DWORD size) = 0;

 protected:
  ~IMF2DBuffer() = default;
};
QUORIX_PLATFORM_IID(IMF2DBuffer, IUnknown, IID_IMF2DBuffer);

struct IMFDXGIBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetResource(REFIID riid, LPVOID *object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubresourceIndex(UINT *index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUnknown(REFIID key, REFIID riid, LPVOID *object) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUnknown(REFIID key, IUnknown *object) = 0;

 protected:
  ~IMFDXGIBuffer() = default;
};
QUORIX_PLATFORM_IID(IMFDXGIBuffer, IUnknown, IID_IMFDXGIBuffer);

struct IMFSample : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD *flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG *time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG *duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD *count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer **buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer **buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer *buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllBuffers() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD *length) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer *buffer) = 0;

 protected:
  ~IMFSample() = default;
};
QUORIX_PLATFORM_IID(IMFSample, IMFAttributes, IID_IMFSample);

struct IMFMediaEvent : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE GetType(MediaEventType *type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExtendedType(GUID *extended_type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(HRESULT *status) = 0;

 protected:
  ~IMFMediaEvent() = default;
};
QUORIX_PLATFORM_IID(IMFMediaEvent, IMFAttributes, IID_IMFMediaEvent);

struct IMFMediaEventGenerator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent **event) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback *callback, IUnknown *state) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult *result, IMFMediaEvent **event) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended_type,
                                               HRESULT status, const PROPVARIANT *value) = 0;

 protected:
  ~IMFMediaEventGenerator() = default;
};
QUORIX_PLATFORM_IID(IMFMediaEventGenerator, IUnknown, IID_IMFMediaEventGenerator);

struct IMFCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetElementCount(DWORD *count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(DWORD index, IUnknown **element) = 0;

 protected:
  ~IMFCollection() = default;
};
QUORIX_PLATFORM_IID(IMFCollection, IUnknown, IID_IMFCollection);

struct IMFActivate : IMFAttributes {
  virtual HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void **object) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShutdownObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachObject() = 0;

 protected:
  ~IMFActivate() = default;
};
QUORIX_PLATFORM_IID(IMFActivate, IMFAttributes, IID_IMFActivate);

struct MFT_REGISTER_TYPE_INFO {
  GUID guidMajorType;
  GUID guidSubtype;
};

struct MFT_INPUT_STREAM_INFO {
  LONGLONG hnsMaxLatency;
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbMaxLookahead;
  DWORD cbAlignment;
};

struct MFT_OUTPUT_STREAM_INFO {
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbAlignment;
};

struct MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID;
  IMFSample *pSample;
  DWORD dwStatus;
  IMFCollection *pEvents;
};

struct IMFTransform : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD *input_minimum, DWORD *input_maximum,
                                                    DWORD *output_minimum,
                                                    DWORD *output_maximum) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD *input_streams, DWORD *output_streams) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD input_id_array_size, DWORD *input_ids,
                                                 DWORD output_id_array_size, DWORD *output_ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD input_stream_id,
                                                       MFT_INPUT_STREAM_INFO *info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD output_stream_id,
                                                        MFT_OUTPUT_STREAM_INFO *info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD input_stream_id,
                                                             IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD output_stream_id,
                                                              IMFAttributes **attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD stream_id) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD streams, DWORD *stream_ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD input_stream_id, DWORD type_index,
                                                          IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD output_stream_id, DWORD type_index,
                                                           IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInputType(DWORD input_stream_id, IMFMediaType *type,
                                                 DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputType(DWORD output_stream_id, IMFMediaType *type,
                                                  DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD input_stream_id,
                                                        IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD output_stream_id,
                                                         IMFMediaType **type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD input_stream_id, DWORD *flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD *flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG lower_bound, LONGLONG upper_bound) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD input_stream_id, IMFMediaEvent *event) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessInput(DWORD input_stream_id, IMFSample *sample,
                                                 DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD output_buffer_count,
                                                  MFT_OUTPUT_DATA_BUFFER *output_samples,
                                                  DWORD *status) = 0;

 protected:
  ~IMFTransform() = default;
};
QUORIX_PLATFORM_IID(IMFTransform, IUnknown, IID_IMFTransform);

struct IMFDXGIDeviceManager : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE device) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE device, REFIID riid, void **service) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockDevice(HANDLE device, REFIID riid, void **unknown,
                                               BOOL block) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE *device) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetDevice(IUnknown *device, UINT reset_token) = 0;
  virtual HRESULT STDMETHODCALLTYPE TestDevice(HANDLE device) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE device, BOOL save_state) = 0;

 protected:
  ~IMFDXGIDeviceManager() = default;
};
QUORIX_PLATFORM_IID(IMFDXGIDeviceManager, IUnknown, IID_IMFDXGIDeviceManager);

struct ICodecAPI : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE IsSupported(const GUID *api) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *api) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(const GUID *api, VARIANT *value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAllDefaults() = 0;

 protected:
  ~ICodecAPI() = default;
};
QUORIX_PLATFORM_IID(ICodecAPI, IUnknown, IID_ICodecAPI);

// ---- functions -------------------------------------------------------------
extern "C" {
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
