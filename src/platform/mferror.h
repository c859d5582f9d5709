// Media Foundation's error codes. On Windows the SDK provides them; elsewhere
// these are our declarations with the SDK's names and values.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <mferror.h>
#else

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
inline constexpr HRESULT MF_E_INVALID_STREAM_DATA = hresult_from_bits(0xC00D36CBu);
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

#endif  // _WIN32
