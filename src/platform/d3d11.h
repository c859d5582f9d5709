// The Direct3D 11 / DXGI subset the shims and transforms use. On Windows the
// SDK provides it; elsewhere these are our declarations with the SDK's names
// and signatures, implemented by the emulated adapter in src/platform/emu/.
#pragma once

#include "platform/com.h"

#ifdef _WIN32
#include <d3d11.h>
#include <d3d10.h>
#include <dxgi1_2.h>
#else

// ---- formats and enumerations ---------------------------------------------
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

inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = hresult_from_bits(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = hresult_from_bits(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = hresult_from_bits(0x887A000Au);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = hresult_from_bits(0x887A0005u);

enum D3D_DRIVER_TYPE : int {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

enum D3D_FEATURE_LEVEL : int {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xa000,
  D3D_FEATURE_LEVEL_10_1 = 0xa100,
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
  D3D_FEATURE_LEVEL_12_0 = 0xc000,
  D3D_FEATURE_LEVEL_12_1 = 0xc100,
};

inline constexpr UINT D3D11_SDK_VERSION = 7;

enum D3D11_CREATE_DEVICE_FLAG : UINT {
  D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1,
  D3D11_CREATE_DEVICE_DEBUG = 0x2,
  D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
  D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8,
  D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
  D3D11_CREATE_DEVICE_DEBUGGABLE = 0x40,
  D3D11_CREATE_DEVICE_DISABLE_GPU_TIMEOUT = 0x100,
  D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800,
};

enum D3D11_FORMAT_SUPPORT : UINT {
  D3D11_FORMAT_SUPPORT_BUFFER = 0x1,
  D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20,
  D3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100,
  D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200,
  D3D11_FORMAT_SUPPORT_MIP = 0x1000,
  D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
  D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000,
  D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000,
  D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000,
  D3D11_FORMAT_SUPPORT_DECODER_OUTPUT = 0x8000000,
  D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT = 0x10000000,
  D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_INPUT = 0x20000000,
  D3D11_FORMAT_SUPPORT_VIDEO_ENCODER = 0x40000000,
};

enum D3D11_USAGE : int {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};

enum D3D11_BIND_FLAG : UINT {
  D3D11_BIND_SHADER_RESOURCE = 0x8,
  D3D11_BIND_RENDER_TARGET = 0x20,
  D3D11_BIND_UNORDERED_ACCESS = 0x80,
  D3D11_BIND_DECODER = 0x200,
  D3D11_BIND_VIDEO_ENCODER = 0x400,
};

enum D3D11_CPU_ACCESS_FLAG : UINT {
  D3D11_CPU_ACCESS_WRITE = 0x10000,
  D3D11_CPU_ACCESS_READ = 0x20000,
};

enum D3D11_RESOURCE_MISC_FLAG : UINT {
  D3D11_RESOURCE_MISC_SHARED = 0x2,
  D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX = 0x100,
  D3D11_RESOURCE_MISC_SHARED_NTHANDLE = 0x800,
};

enum D3D11_MAP : int {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};
inline constexpr UINT D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

enum D3D11_RESOURCE_DIMENSION : int {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

enum D3D11_QUERY : int {
  D3D11_QUERY_EVENT = 0,
};
enum D3D11_ASYNC_GETDATA_FLAG : UINT { D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1 };

// ---- structures ------------------------------------------------------------
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_SUBRESOURCE_DATA {
  const void *pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

struct D3D11_MAPPED_SUBRESOURCE {
  void *pData;
  UINT RowPitch;
  UINT DepthPitch;
};

struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

struct D3D11_QUERY_DESC {
  D3D11_QUERY Query;
  UINT MiscFlags;
};

// ---- interface IDs ---------------------------------------------------------
inline constexpr IID IID_ID3D11Device = {
    0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
inline constexpr IID IID_ID3D11DeviceChild = {
    0x1841e5c8, 0x16b0, 0x489b, {0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae}};
inline constexpr IID IID_ID3D11DeviceContext = {
    0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
inline constexpr IID IID_ID3D11Resource = {
    0xdc8e63f3, 0xd12b, 0x4952, {0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d}};
inline constexpr IID IID_ID3D11Texture2D = {
    0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
inline constexpr IID IID_ID3D11Asynchronous = {
    0x4b35d0cd, 0x1e15, 0x4258, {0x9c, 0x98, 0x1b, 0x13, 0x33, 0xf6, 0xdd, 0x3b}};
inline constexpr IID IID_ID3D11Query = {
    0xd6c00747, 0x87b7, 0x425e, {0xb8, 0x4d, 0x44, 0xd1, 0x08, 0x56, 0x0a, 0xfd}};
inline constexpr IID IID_ID3D10Multithread = {
    0x9b7e4e00, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};

// ---- interfaces ------------------------------------------------------------
struct IDXGIAdapter;  // only the default adapter (null) is offered
struct ID3D11Device;

struct ID3D11DeviceChild : IUnknown {
  virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) = 0;

 protected:
  ~ID3D11DeviceChild() = default;
};
QUORIX_PLATFORM_IID(ID3D11DeviceChild, IUnknown, IID_ID3D11DeviceChild);

struct ID3D11Resource : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION *dimension) = 0;

 protected:
  ~ID3D11Resource() = default;
};
QUORIX_PLATFORM_IID(ID3D11Resource, ID3D11DeviceChild, IID_ID3D11Resource);

struct ID3D11Texture2D : ID3D11Resource {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC *desc) = 0;

 protected:
  ~ID3D11Texture2D() = default;
};
QUORIX_PLATFORM_IID(ID3D11Texture2D, ID3D11Resource, IID_ID3D11Texture2D);

struct ID3D11Asynchronous : ID3D11DeviceChild {
  virtual UINT STDMETHODCALLTYPE GetDataSize() = 0;

 protected:
  ~ID3D11Asynchronous() = default;
};
QUORIX_PLATFORM_IID(ID3D11Asynchronous, ID3D11DeviceChild, IID_ID3D11Asynchronous);

struct ID3D11Query : ID3D11Asynchronous {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC *desc) = 0;

 protected:
  ~ID3D11Query() = default;
};
QUORIX_PLATFORM_IID(ID3D11Query, ID3D11Asynchronous, IID_ID3D11Query);

struct ID3D11DeviceContext : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource *destination,
                                              ID3D11Resource *source) = 0;
  virtual void STDMETHODCALLTYPE CopySubresourceRegion(
      ID3D11Resource *destination, UINT destination_subresource, UINT dst_x, UINT dst_y, UINT dst_z,
      ID3D11Resource *source, UINT source_subresource, const D3D11_BOX *source_box) = 0;
  virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource *destination,
                                                   UINT destination_subresource,
                                                   const D3D11_BOX *destination_box,
                                                   const void *source_data, UINT source_row_pitch,
                                                   UINT source_depth_pitch) = 0;
  virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource *resource, UINT subresource,
                                        D3D11_MAP map_type, UINT map_flags,
                                        D3D11_MAPPED_SUBRESOURCE *mapped) = 0;
  virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource *resource, UINT subresource) = 0;
  virtual void STDMETHODCALLTYPE Begin(ID3D11Asynchronous *async) = 0;
  virtual void STDMETHODCALLTYPE End(ID3D11Asynchronous *async) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous *async, void *data, UINT data_size,
                                            UINT flags) = 0;
  virtual void STDMETHODCALLTYPE Flush() = 0;

 protected:
  ~ID3D11DeviceContext() = default;
};
QUORIX_PLATFORM_IID(ID3D11DeviceContext, ID3D11DeviceChild, IID_ID3D11DeviceContext);

struct ID3D11Device : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc,
                                                    const D3D11_SUBRESOURCE_DATA *initial_data,
                                                    ID3D11Texture2D **texture) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC *desc,
                                                ID3D11Query **query) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT *support) = 0;
  virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext **context) = 0;
  virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
  virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;

 protected:
  ~ID3D11Device() = default;
};
QUORIX_PLATFORM_IID(ID3D11Device, IUnknown, IID_ID3D11Device);

struct ID3D10Multithread : IUnknown {
  virtual void STDMETHODCALLTYPE Enter() = 0;
  virtual void STDMETHODCALLTYPE Leave() = 0;
  virtual BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL protect) = 0;
  virtual BOOL STDMETHODCALLTYPE GetMultithreadProtected() = 0;

 protected:
  ~ID3D10Multithread() = default;
};
QUORIX_PLATFORM_IID(ID3D10Multithread, IUnknown, IID_ID3D10Multithread);

// ---- functions -------------------------------------------------------------
extern "C" HRESULT D3D11CreateDevice(IDXGIAdapter *adapter, D3D_DRIVER_TYPE driver_type,
                                     HMODULE software, UINT flags,
                                     const D3D_FEATURE_LEVEL *feature_levels,
                                     UINT feature_level_count, UINT sdk_version,
                                     ID3D11Device **device, D3D_FEATURE_LEVEL *chosen_level,
                                     ID3D11DeviceContext **immediate_context);

#endif  // _WIN32
