// Media Foundation's objects: attribute stores, media types, buffers,
// samples, events, activation objects and the DXGI device manager. On Windows
// the SDK provides them; elsewhere these are our declarations with the SDK's
// names and signatures, implemented by src/platform/emu/.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <mfobjects.h>
#else

// ---- interface IDs ---------------------------------------------------------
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
inline constexpr IID IID_IMFDXGIDeviceManager = {
    0xeb533d5d, 0x2db6, 0x40f8, {0x97, 0xa9, 0x49, 0x46, 0x92, 0x01, 0x4f, 0x07}};
inline constexpr IID IID_IMFCollection = {
    0x5bc8a76b, 0x869a, 0x46a3, {0x9b, 0x03, 0xfa, 0x21, 0x8a, 0x66, 0xae, 0xbe}};

// ---- enumerations and structures -------------------------------------------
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

enum MFVideoInterlaceMode : int {
  MFVideoInterlace_Unknown = 0,
  MFVideoInterlace_Progressive = 2,
  MFVideoInterlace_MixedInterlaceOrProgressive = 7,
};

// A video area (an aperture attribute's blob): offsets as 16.16 fixed point.
struct MFOffset {
  WORD fract;
  short value;
};
struct MFVideoArea {
  MFOffset OffsetX;
  MFOffset OffsetY;
  SIZE Area;
};

struct MFT_REGISTER_TYPE_INFO {
  GUID guidMajorType;
  GUID guidSubtype;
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

#endif  // _WIN32
