// Finding and configuring an encoder transform, and tearing it down again.
// Hardware encoders on a Direct3D 11 device are preferred; a software encoder
// is the fallback.
#include <cstring>
#include <memory>
#include <string>

#include "mfenc/encoder_enumeration.h"
#include "mfenc/media_foundation_start.h"
#include "mfenc/operations.h"
#include "mfenc/sequence_header.h"

namespace quorix::mfenc {
namespace {

constexpr int32_t kDefaultBitrate = 4000000;
constexpr int32_t kDefaultFpsNum = 30;
constexpr int32_t kDefaultFpsDen = 1;
constexpr int kHardwareAttempts = 8;
constexpr UINT kNv12RenderTargetSupport =
    D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
constexpr UINT32 kProfileHevcMain = 1;
constexpr UINT32 kProfileH264Main = 77;
constexpr UINT32 kProfileH264Baseline = 66;
constexpr UINT32 kProgressive = 2;  // MFVideoInterlace_Progressive

using EncoderRecord = std::unique_ptr<VideoEncoderShim>;

UINT64 pack_pair(uint32_t high, uint32_t low) {
  return (static_cast<UINT64>(high) << 32) | low;
}

// A failed attempt gives back everything it took, in this order.
void abandon_attempt(EncoderRecord record) {
  record->event_generator.reset();
  record->device_manager.reset();
  record->encoder_device.reset();
  record->mft.reset();
  record.reset();
  stop_media_foundation();
}

// Activates the first encoder at `skip` or later that activates, and notes
// its name. Every activation object is released either way.
bool activate_encoder(VideoEncoderShim &encoder, UINT32 flags, int32_t codec, bool hardware,
                      UINT32 skip) {
  ActivationList list;
  if (FAILED(list.enumerate(flags, codec)) || list.size() == 0) return false;
  for (UINT32 i = skip; i < list.size() && !encoder.mft; ++i) {
    IMFActivate *activate = list.at(i);
    if (!activate) continue;
    if (FAILED(activate->ActivateObject(IID_IMFTransform, encoder.mft.put_void()))) {
      encoder.mft.reset();
      continue;
    }
    if (!encoder.mft) continue;
    encoder.hardware = hardware ? 1 : 0;
    std::string name;
    if (friendly_name_utf8(activate, kMftNameSize - 1, name))
      std::memcpy(encoder.mft_name, name.c_str(), name.size() + 1);
  }
  list.release();
  return static_cast<bool>(encoder.mft);
}

void unlock_if_async(VideoEncoderShim &encoder) {
  ComRef<IMFAttributes> attributes;
  if (FAILED(encoder.mft->GetAttributes(attributes.put())) || !attributes) return;
  UINT32 async = 0;
  if (FAILED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async))) async = 0;
  if (async == 0) return;
  encoder.async = 1;
  attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
}

// The host's device when it can hold NV12 render targets, else one of our own.
ComRef<ID3D11Device> choose_device(ID3D11Device *host_device) {
  ComRef<ID3D11Device> device;
  UINT support = 0;
  if (host_device && SUCCEEDED(host_device->CheckFormatSupport(DXGI_FORMAT_NV12, &support)) &&
      (support & kNv12RenderTargetSupport) == kNv12RenderTargetSupport) {
    return ComRef<ID3D11Device>::retain(host_device);
  }
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                               D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT,
                               levels, 2, D3D11_SDK_VERSION, device.put(), nullptr, nullptr)))
    device.reset();
  return device;
}

// Device problems never fail the attempt: the encoder then runs without one.
void bind_device(VideoEncoderShim &encoder, ID3D11Device *host_device) {
  encoder.encoder_device = choose_device(host_device);
  if (!encoder.encoder_device) return;
  ComRef<ID3D10Multithread> multithread;
  if (SUCCEEDED(
          encoder.encoder_device->QueryInterface(IID_ID3D10Multithread, multithread.put_void())) &&
      multithread)
    multithread->SetMultithreadProtected(TRUE);
  if (FAILED(MFCreateDXGIDeviceManager(&encoder.reset_token, encoder.device_manager.put()))) {
    encoder.device_manager.reset();
    return;
  }
  if (!encoder.device_manager) return;
  if (SUCCEEDED(
          encoder.device_manager->ResetDevice(encoder.encoder_device.get(), encoder.reset_token)))
    encoder.mft->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                reinterpret_cast<ULONG_PTR>(encoder.device_manager.get()));
}

void set_frame_format(IMFMediaType *type, const EncoderSettings &s) {
  type->SetUINT32(MF_MT_INTERLACE_MODE, kProgressive);
  type->SetUINT64(MF_MT_FRAME_SIZE, pack_pair(s.width, s.height));
  type->SetUINT64(MF_MT_FRAME_RATE, pack_pair(s.fps_num, s.fps_den));
  type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack_pair(1, 1));
}

bool set_output_type(VideoEncoderShim &encoder, const EncoderSettings &s, bool hardware) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || !type) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, codec_subtype(s.codec));
  type->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(s.bitrate));
  set_frame_format(type.get(), s);
  UINT32 profile = s.codec == 1 ? kProfileHevcMain
                   : hardware   ? kProfileH264Main
                                : kProfileH264Baseline;
  type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
  return SUCCEEDED(encoder.mft->SetOutputType(0, type.get(), 0));
}

// An odd width is offered with the even stride of our NV12 layout first, and
// without it when the encoder refuses that.
bool set_input_type(VideoEncoderShim &encoder, const EncoderSettings &s) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || !type) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  set_frame_format(type.get(), s);
  if (s.width % 2 == 0) return SUCCEEDED(encoder.mft->SetInputType(0, type.get(), 0));
  // Unsigned: the even stride of the widest picture is 2^31.
  type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(s.width) + 1);
  if (SUCCEEDED(encoder.mft->SetInputType(0, type.get(), 0))) return true;
  type->DeleteItem(MF_MT_DEFAULT_STRIDE);
  return SUCCEEDED(encoder.mft->SetInputType(0, type.get(), 0));
}

void apply_codec_settings(VideoEncoderShim &encoder) {
  ComRef<ICodecAPI> codec_api;
  if (FAILED(encoder.mft->QueryInterface(IID_ICodecAPI, codec_api.put_void())) || !codec_api)
    return;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  codec_api->SetValue(&CODECAPI_AVLowLatencyMode, &value);
  VariantClear(&value);
  value.vt = VT_UI4;
  value.ulVal = 0;
  codec_api->SetValue(&CODECAPI_AVEncMPVDefaultBPictureCount, &value);
  VariantClear(&value);
}

void read_initial_extradata(VideoEncoderShim &encoder) {
  ComRef<IMFMediaType> current;
  if (FAILED(encoder.mft->GetOutputCurrentType(0, current.put())) || !current) return;
  read_sequence_header(current.get(), encoder);
}

// Steps of one attempt after the record exists; false fails the attempt.
bool configure_encoder(VideoEncoderShim &encoder, const EncoderSettings &s, bool hardware,
                       UINT32 skip) {
  if (!activate_encoder(encoder, hardware ? kHardwareEnumFlags : kSoftwareEnumFlags, s.codec,
                        hardware, skip))
    return false;
  unlock_if_async(encoder);
  if (hardware) bind_device(encoder, s.device);
  if (!set_output_type(encoder, s, hardware) || !set_input_type(encoder, s)) return false;
  apply_codec_settings(encoder);
  read_initial_extradata(encoder);
  if (encoder.async && (FAILED(encoder.mft->QueryInterface(IID_IMFMediaEventGenerator,
                                                           encoder.event_generator.put_void())) ||
                        !encoder.event_generator))
    return false;
  encoder.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  encoder.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return true;
}

// One attempt, complete in itself: its own start-up, record, enumeration and
// device. Null on failure, with nothing left behind.
VideoEncoderShim *open_encoder(EncoderSettings s, bool hardware, UINT32 skip) noexcept {
  if (s.width <= 0 || s.height <= 0) return nullptr;
  if (s.bitrate <= 0) s.bitrate = kDefaultBitrate;
  if (s.fps_num <= 0) s.fps_num = kDefaultFpsNum;
  if (s.fps_den <= 0) s.fps_den = kDefaultFpsDen;
  if (!start_media_foundation()) return nullptr;

  EncoderRecord record;
  try {
    record = std::make_unique<VideoEncoderShim>();
  } catch (...) {
    stop_media_foundation();
    return nullptr;
  }
  record->width = s.width;
  record->height = s.height;
  record->frame_duration = static_cast<int64_t>(s.fps_den) * 10000000 / s.fps_num;
  bool configured = false;
  try {
    configured = configure_encoder(*record, s, hardware, skip);
  } catch (...) {
    configured = false;
  }
  if (!configured) {
    abandon_attempt(std::move(record));
    return nullptr;
  }
  return record.release();
}

void release_import(ImportCacheEntry &entry) {
  entry.keyed_mutex.reset();
  entry.input_view.reset();
  entry.opened_texture.reset();
  entry.source_texture.reset();
}

}  // namespace

VideoEncoderShim *create_encoder(const EncoderSettings &settings) noexcept {
  for (UINT32 skip = 0; skip < kHardwareAttempts; ++skip)
    if (VideoEncoderShim *encoder = open_encoder(settings, true, skip)) return encoder;
  return open_encoder(settings, false, 0);
}

int32_t destroy_encoder(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return 0;
  EncoderRecord record(encoder);
  record->event_generator.reset();
  for (ImportCacheEntry &entry : record->import_cache) release_import(entry);
  record->last_submitted_texture.reset();
  record->completion_query.reset();
  for (int slot = 0; slot < kStagingSlots; ++slot) {
    record->output_views[slot].reset();
    record->staging_textures[slot].reset();
  }
  record->video_processor.reset();
  record->processor_enumerator.reset();
  record->video_context.reset();
  record->video_device.reset();
  record->immediate_context.reset();
  record->device_manager.reset();
  record->encoder_device.reset();
  // No drain or flush: whatever the encoder still holds is dropped.
  if (record->mft) record->mft->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
  record->mft.reset();
  record.reset();
  stop_media_foundation();
  return 0;
}

}  // namespace quorix::mfenc
