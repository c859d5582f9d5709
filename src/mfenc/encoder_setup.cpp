// Finding and configuring an encoder transform, and tearing it down again.
// Hardware encoders on a Direct3D 11 device are preferred; a software encoder
// is the fallback.
#include <cstring>
#include <memory>
#include <string>

#include "mfenc/encoder_search.h"
#include "mfenc/operations.h"
#include "mfenc/sequence_header.h"
#include "mfenc/startup.h"
#include "mfhost/friendly_name.h"
#include "mfhost/transform_search.h"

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
  record->core.release_event_generator();
  record->binding.release();
  record->core.mft.reset();
  record.reset();
  encoder_startups.stop();
}

// Notes the kind and the name of the encoder that activated.
class NoteActivatedEncoder final : public mfhost::ActivationHooks {
 public:
  NoteActivatedEncoder(EncoderCore &core, bool hardware) : core_(core), hardware_(hardware) {}

  void after_activation(UINT32, IMFActivate *entry, HRESULT, bool activated) noexcept override {
    if (!activated) return;
    core_.hardware = hardware_ ? 1 : 0;
    std::string name;
    try {
      if (mfhost::friendly_name_utf8(entry, kMftNameSize - 1, name))
        std::memcpy(core_.mft_name, name.c_str(), name.size() + 1);
    } catch (...) {
      out_of_memory_ = true;
    }
  }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  EncoderCore &core_;
  bool hardware_;
  bool out_of_memory_ = false;
};

// Activates the first encoder at `skip` or later that activates, and notes
// its name. Every activation object is released either way.
bool activate_encoder(EncoderCore &core, UINT32 flags, int32_t codec, bool hardware, UINT32 skip) {
  NoteActivatedEncoder note(core, hardware);
  core.mft = mfhost::find_transform(encoder_query(flags, codec), skip, &note);
  return core.mft && !note.out_of_memory();
}

void unlock_if_async(EncoderCore &core) {
  ComRef<IMFAttributes> attributes;
  if (FAILED(core.mft->GetAttributes(attributes.put())) || !attributes) return;
  UINT32 async = 0;
  if (FAILED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async))) async = 0;
  if (async == 0) return;
  core.async = 1;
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
void bind_device(DeviceBinding &binding, IMFTransform *mft, ID3D11Device *host_device) {
  binding.encoder_device = choose_device(host_device);
  if (!binding.encoder_device) return;
  ComRef<ID3D10Multithread> multithread;
  if (SUCCEEDED(
          binding.encoder_device->QueryInterface(IID_ID3D10Multithread, multithread.put_void())) &&
      multithread)
    multithread->SetMultithreadProtected(TRUE);
  if (FAILED(MFCreateDXGIDeviceManager(&binding.reset_token, binding.device_manager.put()))) {
    binding.device_manager.reset();
    return;
  }
  if (!binding.device_manager) return;
  if (SUCCEEDED(
          binding.device_manager->ResetDevice(binding.encoder_device.get(), binding.reset_token)))
    mft->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                        reinterpret_cast<ULONG_PTR>(binding.device_manager.get()));
}

void set_frame_format(IMFMediaType *type, const EncoderSettings &s) {
  type->SetUINT32(MF_MT_INTERLACE_MODE, kProgressive);
  type->SetUINT64(MF_MT_FRAME_SIZE, pack_pair(s.width, s.height));
  type->SetUINT64(MF_MT_FRAME_RATE, pack_pair(s.fps_num, s.fps_den));
  type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack_pair(1, 1));
}

bool set_output_type(IMFTransform *mft, const EncoderSettings &s, bool hardware) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || !type) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, mfhost::video_codec_subtype(s.codec));
  type->SetUINT32(MF_MT_AVG_BITRATE, static_cast<UINT32>(s.bitrate));
  set_frame_format(type.get(), s);
  UINT32 profile = s.codec == 1 ? kProfileHevcMain
                   : hardware   ? kProfileH264Main
                                : kProfileH264Baseline;
  type->SetUINT32(MF_MT_MPEG2_PROFILE, profile);
  return SUCCEEDED(mft->SetOutputType(0, type.get(), 0));
}

// An odd width is offered with the even stride of our NV12 layout first, and
// without it when the encoder refuses that.
bool set_input_type(IMFTransform *mft, const EncoderSettings &s) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || !type) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  set_frame_format(type.get(), s);
  if (s.width % 2 == 0) return SUCCEEDED(mft->SetInputType(0, type.get(), 0));
  // Unsigned: the even stride of the widest picture is 2^31.
  type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(s.width) + 1);
  if (SUCCEEDED(mft->SetInputType(0, type.get(), 0))) return true;
  type->DeleteItem(MF_MT_DEFAULT_STRIDE);
  return SUCCEEDED(mft->SetInputType(0, type.get(), 0));
}

void apply_codec_settings(IMFTransform *mft) {
  ComRef<ICodecAPI> codec_api;
  if (FAILED(mft->QueryInterface(IID_ICodecAPI, codec_api.put_void())) || !codec_api) return;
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

void read_initial_extradata(EncoderCore &core) {
  ComRef<IMFMediaType> current;
  if (FAILED(core.mft->GetOutputCurrentType(0, current.put())) || !current) return;
  read_sequence_header(current.get(), core);
}

// Steps of one attempt after the record exists; false fails the attempt.
bool configure_encoder(VideoEncoderShim &encoder, const EncoderSettings &s, bool hardware,
                       UINT32 skip) {
  EncoderCore &core = encoder.core;
  if (!activate_encoder(core, hardware ? kHardwareEnumFlags : kSoftwareEnumFlags, s.codec, hardware,
                        skip))
    return false;
  unlock_if_async(core);
  if (hardware) bind_device(encoder.binding, core.mft.get(), s.device);
  if (!set_output_type(core.mft.get(), s, hardware) || !set_input_type(core.mft.get(), s))
    return false;
  apply_codec_settings(core.mft.get());
  read_initial_extradata(core);
  if (core.async && (FAILED(core.mft->QueryInterface(IID_IMFMediaEventGenerator,
                                                     core.event_generator.put_void())) ||
                     !core.event_generator))
    return false;
  core.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  core.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  return true;
}

// One attempt, complete in itself: its own start-up, record, enumeration and
// device. Null on failure, with nothing left behind.
VideoEncoderShim *open_encoder(EncoderSettings s, bool hardware, UINT32 skip) noexcept {
  if (s.width <= 0 || s.height <= 0) return nullptr;
  if (s.bitrate <= 0) s.bitrate = kDefaultBitrate;
  if (s.fps_num <= 0) s.fps_num = kDefaultFpsNum;
  if (s.fps_den <= 0) s.fps_den = kDefaultFpsDen;
  if (!encoder_startups.start()) return nullptr;

  EncoderRecord record;
  try {
    record = std::make_unique<VideoEncoderShim>();
  } catch (...) {
    encoder_startups.stop();
    return nullptr;
  }
  record->core.width = s.width;
  record->core.height = s.height;
  record->core.frame_duration = static_cast<int64_t>(s.fps_den) * 10000000 / s.fps_num;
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

}  // namespace

VideoEncoderShim *create_encoder(const EncoderSettings &settings) noexcept {
  for (UINT32 skip = 0; skip < kHardwareAttempts; ++skip)
    if (VideoEncoderShim *encoder = open_encoder(settings, true, skip)) return encoder;
  return open_encoder(settings, false, 0);
}

// The parts go down in a fixed order: the event generator first, the
// transform last, the device after everything that was made on it.
int32_t destroy_encoder(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return 0;
  EncoderRecord record(encoder);
  record->core.release_event_generator();
  record->gpu_input.release();
  record->binding.release();
  record->core.end_streaming_and_release();
  record.reset();
  encoder_startups.stop();
  return 0;
}

}  // namespace quorix::mfenc
