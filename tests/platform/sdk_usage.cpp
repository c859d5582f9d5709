// Calls the shims make on the platform, written as a shim writes them, with
// the values they rely on. This file compiles against our declarations here
// and against the SDK's headers in the Windows build (tests/windows), so a
// name, signature or value that differs from the SDK's fails one of the two.
#include "common/com_ref.h"
#include "platform/codecapi.h"
#include "platform/com.h"
#include "platform/d3d10.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/d3dcommon.h"
#include "platform/dxgi.h"
#include "platform/dxgi1_2.h"
#include "platform/mfapi.h"
#include "platform/mferror.h"
#include "platform/mfobjects.h"
#include "platform/mftransform.h"
#include "platform/mmreg.h"
#include "platform/strmif.h"

#include <cstddef>

namespace sdk_usage {

// ---- values ------------------------------------------------------------------
static_assert(WAIT_TIMEOUT == 0x102);
static_assert(WAIT_ABANDONED == 0x80);
static_assert(INFINITE == 0xFFFFFFFFu);
static_assert(DXGI_SHARED_RESOURCE_READ == 0x80000000u);
static_assert(DXGI_SHARED_RESOURCE_WRITE == 1);
static_assert((DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE) == 0x80000001u);
static_assert(D3D11_RESOURCE_MISC_SHARED == 0x2);
static_assert(D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX == 0x100);
static_assert(D3D11_RESOURCE_MISC_SHARED_NTHANDLE == 0x800);
static_assert(D3D11_BIND_SHADER_RESOURCE == 0x8 && D3D11_BIND_RENDER_TARGET == 0x20);
static_assert(D3D11_CPU_ACCESS_READ == 0x20000);
static_assert(DXGI_FORMAT_R8G8B8A8_UNORM == 28 && DXGI_FORMAT_B8G8R8A8_UNORM == 87 &&
              DXGI_FORMAT_NV12 == 103);
static_assert(D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE == 0);
static_assert(D3D11_VIDEO_USAGE_OPTIMAL_SPEED == 1);
static_assert(D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235 == 1);
static_assert(D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255 == 2);
static_assert(D3D11_VPIV_DIMENSION_TEXTURE2D == 1 && D3D11_VPOV_DIMENSION_TEXTURE2D == 1);
static_assert(D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_INPUT == 1 &&
              D3D11_VIDEO_PROCESSOR_FORMAT_SUPPORT_OUTPUT == 2);
static_assert(sizeof(D3D11_VIDEO_PROCESSOR_COLOR_SPACE) == 4);
static_assert(MFVideoInterlace_MixedInterlaceOrProgressive == 7);
static_assert(WAVE_FORMAT_PCM == 1 && WAVE_FORMAT_IEEE_FLOAT == 3 &&
              WAVE_FORMAT_MPEG_HEAAC == 0x1610);
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(HEAACWAVEINFO) == 30);
static_assert(offsetof(HEAACWAVEINFO, wPayloadType) == 18);
static_assert(sizeof(MFVideoArea) == 16 && offsetof(MFVideoArea, Area) == 8);
static_assert(MF_VERSION == 0x20070 && MFSTARTUP_LITE == 1);
static_assert(MFT_ENUM_FLAG_SORTANDFILTER == 0x40);
static_assert((MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE |
               MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_SORTANDFILTER) == 0x57);
static_assert(MFT_OUTPUT_STREAM_PROVIDES_SAMPLES == 0x100 &&
              MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES == 0x200);

// The packed colour spaces the encoder's texture path sets.
constexpr UINT packed(const D3D11_VIDEO_PROCESSOR_COLOR_SPACE &space) {
  return space.Usage | space.RGB_Range << 1 | space.YCbCr_Matrix << 2 | space.YCbCr_xvYCC << 3 |
         space.Nominal_Range << 4;
}
static_assert(packed({0, 0, 0, 0, D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255, 0}) == 0x20);
static_assert(packed({1, 0, 1, 0, D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235, 0}) == 0x15);

// ---- sharing -----------------------------------------------------------------
HRESULT open_through_nt_handle(ID3D11Texture2D *texture, ID3D11Device *device,
                               ComRef<ID3D11Texture2D> &opened) {
  ComRef<IDXGIResource1> resource;
  HRESULT hr = texture->QueryInterface(IID_IDXGIResource1, resource.put_void());
  if (FAILED(hr)) return hr;
  HANDLE handle = nullptr;
  hr = resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE,
                                    nullptr, &handle);
  if (FAILED(hr)) return hr;
  ComRef<ID3D11Device1> device1;
  hr = device->QueryInterface(IID_ID3D11Device1, device1.put_void());
  if (SUCCEEDED(hr))
    hr = device1->OpenSharedResource1(handle, IID_ID3D11Texture2D, opened.put_void());
  CloseHandle(handle);
  return hr;
}

HRESULT open_through_legacy_handle(ID3D11Texture2D *texture, ID3D11Device *device,
                                   ComRef<ID3D11Texture2D> &opened) {
  ComRef<IDXGIResource> resource;
  HRESULT hr = texture->QueryInterface(IID_IDXGIResource, resource.put_void());
  if (FAILED(hr)) return hr;
  HANDLE handle = nullptr;
  hr = resource->GetSharedHandle(&handle);
  if (FAILED(hr)) return hr;
  return device->OpenSharedResource(handle, IID_ID3D11Texture2D, opened.put_void());
}

bool same_device(ID3D11Texture2D *texture, ID3D11Device *device) {
  ComRef<ID3D11Device> owner;
  texture->GetDevice(owner.put());
  return owner.get() == device;
}

bool with_keyed_mutex(ID3D11Texture2D *texture) {
  ComRef<IDXGIKeyedMutex> mutex;
  if (FAILED(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()))) return false;
  const HRESULT hr = mutex->AcquireSync(0, 8);
  if (hr == WAIT_TIMEOUT || hr == static_cast<HRESULT>(WAIT_ABANDONED)) return false;
  return hr == S_OK && SUCCEEDED(mutex->ReleaseSync(0));
}

// ---- video processing --------------------------------------------------------
HRESULT convert(ID3D11Device *device, ID3D11DeviceContext *context, ID3D11Texture2D *input,
                ID3D11Texture2D *output, UINT width, UINT height) {
  ComRef<ID3D11VideoDevice> video_device;
  HRESULT hr = device->QueryInterface(IID_ID3D11VideoDevice, video_device.put_void());
  if (FAILED(hr)) return hr;
  ComRef<ID3D11VideoContext> video_context;
  hr = context->QueryInterface(IID_ID3D11VideoContext, video_context.put_void());
  if (FAILED(hr)) return hr;

  D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
  content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
  content.InputFrameRate = {60, 1};
  content.InputWidth = width;
  content.InputHeight = height;
  content.OutputFrameRate = {60, 1};
  content.OutputWidth = width;
  content.OutputHeight = height;
  content.Usage = D3D11_VIDEO_USAGE_OPTIMAL_SPEED;
  ComRef<ID3D11VideoProcessorEnumerator> enumerator;
  hr = video_device->CreateVideoProcessorEnumerator(&content, enumerator.put());
  if (FAILED(hr)) return hr;
  UINT support = 0;
  enumerator->CheckVideoProcessorFormat(DXGI_FORMAT_NV12, &support);
  ComRef<ID3D11VideoProcessor> processor;
  hr = video_device->CreateVideoProcessor(enumerator.get(), 0, processor.put());
  if (FAILED(hr)) return hr;

  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC input_desc{};
  input_desc.FourCC = 0;
  input_desc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  input_desc.Texture2D.MipSlice = 0;
  input_desc.Texture2D.ArraySlice = 0;
  ComRef<ID3D11VideoProcessorInputView> input_view;
  hr = video_device->CreateVideoProcessorInputView(input, enumerator.get(), &input_desc,
                                                   input_view.put());
  if (FAILED(hr)) return hr;
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC output_desc{};
  output_desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
  output_desc.Texture2D.MipSlice = 0;
  ComRef<ID3D11VideoProcessorOutputView> output_view;
  hr = video_device->CreateVideoProcessorOutputView(output, enumerator.get(), &output_desc,
                                                    output_view.put());
  if (FAILED(hr)) return hr;

  D3D11_VIDEO_PROCESSOR_COLOR_SPACE stream_space{};
  stream_space.Nominal_Range = D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_0_255;
  video_context->VideoProcessorSetStreamColorSpace(processor.get(), 0, &stream_space);
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE output_space{};
  output_space.Usage = 1;
  output_space.YCbCr_Matrix = 1;
  output_space.Nominal_Range = D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235;
  video_context->VideoProcessorSetOutputColorSpace(processor.get(), &output_space);
  const RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  video_context->VideoProcessorSetStreamSourceRect(processor.get(), 0, TRUE, &rect);
  video_context->VideoProcessorSetStreamDestRect(processor.get(), 0, TRUE, &rect);
  video_context->VideoProcessorSetOutputTargetRect(processor.get(), TRUE, &rect);

  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = TRUE;
  stream.pInputSurface = input_view.get();
  hr = video_context->VideoProcessorBlt(processor.get(), output_view.get(), 0, 1, &stream);
  ComRef<ID3D11Resource> viewed;
  output_view->GetResource(viewed.put());
  return hr;
}

// ---- audio media types and apertures -----------------------------------------
HRESULT aac_input_type(IMFMediaType *type, UINT32 rate, UINT32 channels, const BYTE *user_data,
                       UINT32 size) {
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
  type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * rate * 2);
  type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
  type->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 0x29);
  return type->SetBlob(MF_MT_USER_DATA, user_data, size);
}

bool audio_transform_categories(GUID *decoder, GUID *encoder, GUID *pcm, GUID *floats) {
  *decoder = MFT_CATEGORY_AUDIO_DECODER;
  *encoder = MFT_CATEGORY_AUDIO_ENCODER;
  *pcm = MFAudioFormat_PCM;
  *floats = MFAudioFormat_Float;
  return true;
}

HRESULT display_area(IMFMediaType *type, MFVideoArea *area) {
  UINT32 size = 0;
  HRESULT hr = type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8 *>(area),
                             sizeof(*area), &size);
  if (FAILED(hr) || size < sizeof(*area)) {
    hr = type->GetBlob(MF_MT_GEOMETRIC_APERTURE, reinterpret_cast<UINT8 *>(area), sizeof(*area),
                       &size);
  }
  return hr;
}

}  // namespace sdk_usage
