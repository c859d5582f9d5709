// The Direct3D 11 subset the shims and transforms use: devices, immediate
// contexts, textures, event queries and the video processor. On Windows the
// SDK provides it; elsewhere these are our declarations with the SDK's names
// and signatures, implemented by the emulated adapter in src/platform/emu/.
//
// Including this header also brings in the headers of the interfaces a
// device answers beside it (d3d10.h, d3d11_1.h, dxgi1_2.h), as before they
// were split; new code includes the header of what it uses.
#pragma once

#include "platform/com.h"
#include "platform/d3dcommon.h"
#include "platform/dxgi.h"

#ifdef _WIN32
#include <d3d11.h>
#else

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

// Video processing.
enum D3D11_VIDEO_FRAME_FORMAT : int {
  D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0,
  D3D11_VIDEO_FRAME_FORMAT_INTERLACED_TOP_FIELD_FIRST = 1,
  D3D11_VIDEO_FRAME_FORMAT_INTERLACED_BOTTOM_FIELD_FIRST = 2,
};

enum D3D11_VIDEO_USAGE : int {
  D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0,
  D3D11_VIDEO_USAGE_OPTIMAL_SPEED = 1,
  D3D11_VIDEO_USAGE_OPTIMAL_QUALITY = 2,
};

enum D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE : int {
  D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_UNDEFINED = 0,
  D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235 = 1,
  D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255 = 2,
};

enum D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT : UINT {
  D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT = 0x1,
  D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT = 0x2,
};

enum D3D11_VPIV_DIMENSION : int {
  D3D11_VPIV_DIMENSION_UNKNOWN = 0,
  D3D11_VPIV_DIMENSION_TEXTURE2D = 1,
};

enum D3D11_VPOV_DIMENSION : int {
  D3D11_VPOV_DIMENSION_UNKNOWN = 0,
  D3D11_VPOV_DIMENSION_TEXTURE2D = 1,
  D3D11_VPOV_DIMENSION_TEXTURE2DARRAY = 2,
};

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

// The SDK's C++ helper that fills a texture description from its arguments
// (same order and defaults; a mip count of 0 asks for the whole chain).
struct CD3D11_TEXTURE2D_DESC : D3D11_TEXTURE2D_DESC {
  CD3D11_TEXTURE2D_DESC() = default;
  explicit CD3D11_TEXTURE2D_DESC(DXGI_FORMAT format, UINT width, UINT height, UINT array_size = 1,
                                 UINT mip_levels = 0, UINT bind_flags = D3D11_BIND_SHADER_RESOURCE,
                                 D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu_access_flags = 0,
                                 UINT sample_count = 1, UINT sample_quality = 0,
                                 UINT misc_flags = 0)
      : D3D11_TEXTURE2D_DESC{
            width, height,     mip_levels,       array_size, format, {sample_count, sample_quality},
            usage, bind_flags, cpu_access_flags, misc_flags} {}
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

struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
  D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
  DXGI_RATIONAL InputFrameRate;
  UINT InputWidth;
  UINT InputHeight;
  DXGI_RATIONAL OutputFrameRate;
  UINT OutputWidth;
  UINT OutputHeight;
  D3D11_VIDEO_USAGE Usage;
};

// Bit fields, low bit first: Usage (0 playback, 1 video processing),
// RGB_Range (0 full 0-255, 1 limited 16-235), YCbCr_Matrix (0 BT.601,
// 1 BT.709), YCbCr_xvYCC, Nominal_Range (a D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE).
struct D3D11_VIDEO_PROCESSOR_COLOR_SPACE {
  UINT Usage : 1;
  UINT RGB_Range : 1;
  UINT YCbCr_Matrix : 1;
  UINT YCbCr_xvYCC : 1;
  UINT Nominal_Range : 2;
  UINT Reserved : 26;
};

struct D3D11_TEX2D_VPIV {
  UINT MipSlice;
  UINT ArraySlice;
};

struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
  UINT FourCC;
  D3D11_VPIV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_VPIV Texture2D;
  };
};

struct D3D11_TEX2D_VPOV {
  UINT MipSlice;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
  D3D11_VPOV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_VPOV Texture2D;
  };
};

struct ID3D11VideoProcessorInputView;

struct D3D11_VIDEO_PROCESSOR_STREAM {
  BOOL Enable;
  UINT OutputIndex;
  UINT InputFrameOrField;
  UINT PastFrames;
  UINT FutureFrames;
  ID3D11VideoProcessorInputView **ppPastSurfaces;
  ID3D11VideoProcessorInputView *pInputSurface;
  ID3D11VideoProcessorInputView **ppFutureSurfaces;
  ID3D11VideoProcessorInputView **ppPastSurfacesRight;
  ID3D11VideoProcessorInputView *pInputSurfaceRight;
  ID3D11VideoProcessorInputView **ppFutureSurfacesRight;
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
inline constexpr IID IID_ID3D11View = {
    0x839d1216, 0xbb2e, 0x412b, {0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1}};
inline constexpr IID IID_ID3D11VideoDevice = {
    0x10ec4d5b, 0x975a, 0x4689, {0xb9, 0xe4, 0xd0, 0xaa, 0xc3, 0x0f, 0xe3, 0x33}};
inline constexpr IID IID_ID3D11VideoContext = {
    0x61f21c45, 0x3c0e, 0x4a74, {0x9c, 0xea, 0x67, 0x10, 0x0d, 0x9a, 0xd5, 0xe4}};
inline constexpr IID IID_ID3D11VideoProcessorEnumerator = {
    0x31627037, 0x53ab, 0x4200, {0x90, 0x61, 0x05, 0xfa, 0xa9, 0xab, 0x45, 0xf9}};
inline constexpr IID IID_ID3D11VideoProcessor = {
    0x1d7b0652, 0x185f, 0x41c6, {0x85, 0xce, 0x0c, 0x5b, 0xe3, 0xd4, 0xae, 0x6c}};
inline constexpr IID IID_ID3D11VideoProcessorInputView = {
    0x11ec5a5f, 0x51dc, 0x4945, {0xab, 0x34, 0x6e, 0x8c, 0x21, 0x30, 0x0e, 0xa5}};
inline constexpr IID IID_ID3D11VideoProcessorOutputView = {
    0xa048285e, 0x25a9, 0x4527, {0xbd, 0x93, 0xd6, 0x8b, 0x68, 0xc4, 0x42, 0x54}};

// ---- interfaces ------------------------------------------------------------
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
  // A new resource object of this device over the resource behind a legacy
  // shared handle (IDXGIResource::GetSharedHandle).
  virtual HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE resource, REFIID returned_interface,
                                                       void **resource_object) = 0;
  virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext **context) = 0;
  virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
  virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;

 protected:
  ~ID3D11Device() = default;
};
QUORIX_PLATFORM_IID(ID3D11Device, IUnknown, IID_ID3D11Device);

// ---- video processing --------------------------------------------------------
struct ID3D11View : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource **resource) = 0;

 protected:
  ~ID3D11View() = default;
};
QUORIX_PLATFORM_IID(ID3D11View, ID3D11DeviceChild, IID_ID3D11View);

struct ID3D11VideoProcessorInputView : ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC *desc) = 0;

 protected:
  ~ID3D11VideoProcessorInputView() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoProcessorInputView, ID3D11View, IID_ID3D11VideoProcessorInputView);

struct ID3D11VideoProcessorOutputView : ID3D11View {
  virtual void STDMETHODCALLTYPE GetDesc(D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC *desc) = 0;

 protected:
  ~ID3D11VideoProcessorOutputView() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoProcessorOutputView, ID3D11View, IID_ID3D11VideoProcessorOutputView);

struct ID3D11VideoProcessorEnumerator : ID3D11DeviceChild {
  virtual HRESULT STDMETHODCALLTYPE
  GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC *content_desc) = 0;
  // D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT bits of a format.
  virtual HRESULT STDMETHODCALLTYPE CheckVideoProcessorFormat(DXGI_FORMAT format, UINT *flags) = 0;

 protected:
  ~ID3D11VideoProcessorEnumerator() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoProcessorEnumerator, ID3D11DeviceChild,
                    IID_ID3D11VideoProcessorEnumerator);

struct ID3D11VideoProcessor : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc) = 0;

 protected:
  ~ID3D11VideoProcessor() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoProcessor, ID3D11DeviceChild, IID_ID3D11VideoProcessor);

// Answered by a device made with D3D11_CREATE_DEVICE_VIDEO_SUPPORT.
struct ID3D11VideoDevice : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessor(ID3D11VideoProcessorEnumerator *enumerator,
                                                         UINT rate_conversion_index,
                                                         ID3D11VideoProcessor **processor) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessorInputView(
      ID3D11Resource *resource, ID3D11VideoProcessorEnumerator *enumerator,
      const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC *desc, ID3D11VideoProcessorInputView **view) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVideoProcessorOutputView(
      ID3D11Resource *resource, ID3D11VideoProcessorEnumerator *enumerator,
      const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC *desc,
      ID3D11VideoProcessorOutputView **view) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc,
                                 ID3D11VideoProcessorEnumerator **enumerator) = 0;

 protected:
  ~ID3D11VideoDevice() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoDevice, IUnknown, IID_ID3D11VideoDevice);

// Answered by the immediate context of a device that answers ID3D11VideoDevice.
struct ID3D11VideoContext : ID3D11DeviceChild {
  virtual void STDMETHODCALLTYPE VideoProcessorSetOutputTargetRect(ID3D11VideoProcessor *processor,
                                                                   BOOL enable,
                                                                   const RECT *rect) = 0;
  virtual void STDMETHODCALLTYPE VideoProcessorSetOutputColorSpace(
      ID3D11VideoProcessor *processor, const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) = 0;
  virtual void STDMETHODCALLTYPE
  VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor *processor, UINT stream_index,
                                    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) = 0;
  virtual void STDMETHODCALLTYPE VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor *processor,
                                                                   UINT stream_index, BOOL enable,
                                                                   const RECT *rect) = 0;
  virtual void STDMETHODCALLTYPE VideoProcessorSetStreamDestRect(ID3D11VideoProcessor *processor,
                                                                 UINT stream_index, BOOL enable,
                                                                 const RECT *rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE VideoProcessorBlt(
      ID3D11VideoProcessor *processor, ID3D11VideoProcessorOutputView *view, UINT output_frame,
      UINT stream_count, const D3D11_VIDEO_PROCESSOR_STREAM *streams) = 0;

 protected:
  ~ID3D11VideoContext() = default;
};
QUORIX_PLATFORM_IID(ID3D11VideoContext, ID3D11DeviceChild, IID_ID3D11VideoContext);

// ---- functions -------------------------------------------------------------
extern "C" {
#pragma GCC visibility push(default)
HRESULT D3D11CreateDevice(IDXGIAdapter *adapter, D3D_DRIVER_TYPE driver_type, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL *feature_levels,
                          UINT feature_level_count, UINT sdk_version, ID3D11Device **device,
                          D3D_FEATURE_LEVEL *chosen_level, ID3D11DeviceContext **immediate_context);
#pragma GCC visibility pop
}  // extern "C"

#endif  // _WIN32

#include "platform/d3d10.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"
