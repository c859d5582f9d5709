// The DXGI subset the shims use: formats, sample descriptions, error codes,
// and the interfaces of shared resources (legacy shared handles, keyed
// mutexes). On Windows the SDK provides it; elsewhere these are our
// declarations with the SDK's names and signatures, implemented by the
// emulated adapter in src/platform/emu/.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <dxgi.h>
#else

// ---- formats and common structures -----------------------------------------
enum DXGI_FORMAT : UINT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_NV12 = 103,
  DXGI_FORMAT_P010 = 104,
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

// ---- error codes -------------------------------------------------------------
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = hresult_from_bits(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = hresult_from_bits(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = hresult_from_bits(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = hresult_from_bits(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = hresult_from_bits(0x887A000Au);

// ---- interface IDs -----------------------------------------------------------
inline constexpr IID IID_IDXGIObject = {
    0xaec22fb8, 0x76f3, 0x4639, {0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e}};
inline constexpr IID IID_IDXGIDeviceSubObject = {
    0x3d3e0379, 0xf9de, 0x4d58, {0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6}};
inline constexpr IID IID_IDXGIResource = {
    0x035f3ab4, 0x482e, 0x4e50, {0xb4, 0x1f, 0x8a, 0x7f, 0x8b, 0xd8, 0x96, 0x0b}};
inline constexpr IID IID_IDXGIKeyedMutex = {
    0x9d8e1289, 0xd7b3, 0x465f, {0x81, 0x26, 0x25, 0x0e, 0x34, 0x9a, 0xf8, 0x5d}};

// ---- interfaces --------------------------------------------------------------
struct IDXGIAdapter;  // only the default adapter (null) is offered

// The bases of the resource interfaces; none of their own methods is used.
struct IDXGIObject : IUnknown {
 protected:
  ~IDXGIObject() = default;
};
QUORIX_PLATFORM_IID(IDXGIObject, IUnknown, IID_IDXGIObject);

struct IDXGIDeviceSubObject : IDXGIObject {
 protected:
  ~IDXGIDeviceSubObject() = default;
};
QUORIX_PLATFORM_IID(IDXGIDeviceSubObject, IDXGIObject, IID_IDXGIDeviceSubObject);

struct IDXGIResource : IDXGIDeviceSubObject {
  // The legacy (non-NT) handle of a resource created shared without an NT handle.
  virtual HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE *shared_handle) = 0;

 protected:
  ~IDXGIResource() = default;
};
QUORIX_PLATFORM_IID(IDXGIResource, IDXGIDeviceSubObject, IID_IDXGIResource);

struct IDXGIKeyedMutex : IDXGIDeviceSubObject {
  // S_OK, or WAIT_TIMEOUT / WAIT_ABANDONED as the HRESULT.
  virtual HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD milliseconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) = 0;

 protected:
  ~IDXGIKeyedMutex() = default;
};
QUORIX_PLATFORM_IID(IDXGIKeyedMutex, IDXGIDeviceSubObject, IID_IDXGIKeyedMutex);

#endif  // _WIN32
