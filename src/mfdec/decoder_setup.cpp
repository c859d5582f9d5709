// Creating a decoder handle (device, device manager, transform, types,
// streaming) and tearing it down again; the hardware query.
#include <memory>

#include "mfdec/decoder_log.h"
#include "mfdec/decoder_search.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/hresult_text.h"
#include "mfhost/media_foundation_start.h"
#include "mfhost/transform_search.h"

namespace quorix::mfdec {
namespace {

using mfhost::hresult_bits;

using DecoderRecord = std::unique_ptr<VideoDecoderShim>;

// Writes the activation walk of a search as debug lines.
class LogActivations final : public mfhost::ActivationHooks {
 public:
  // Index is the entry's place in the enumerated array. This line is written before the activation
  // call, so if a decoder hangs or crashes while starting, its number is the last one in the log.
  void before_activation(UINT32 index) noexcept override {
    decoder_log.debug(messages::kActivating, index);
  }
  void after_activation(UINT32 index, IMFActivate *, HRESULT result, bool) noexcept override {
    decoder_log.debug(messages::kActivated, index, hresult_bits(result));
  }
};

// Returns null both when the enumeration fails and when it finds nothing, so open_session can
// treat either as a reason for its wider second search. Otherwise the entries are tried from index
// 0.
ComRef<IMFTransform> search_transform(int32_t codec, bool hardware_only) {
  mfhost::ActivationArray entries;
  if (FAILED(entries.enumerate(
          decoder_query(hardware_only ? kHardwareEnumFlags : kAnyLocalEnumFlags, codec))) ||
      entries.size() == 0)
    return {};
  decoder_log.debug(messages::kEnumerated, codec, hardware_only ? 1 : 0, entries.size());
  LogActivations log;
  return mfhost::activate_first(entries, 0, &log);
}

// The host's device with a reference of ours, or a new one; false after
// the failure message.
bool take_device(VideoDecoderShim &decoder, ID3D11Device *host_device) {
  // Either way the record ends up with one device and one context reference of its own, so
  // release_session drops them alike and a host's device lives on with the host's reference.
  if (host_device) {
    decoder.device = ComRef<ID3D11Device>::retain(host_device);
    host_device->GetImmediateContext(decoder.context.put());
  } else {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                        D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    const HRESULT hr = D3D11CreateDevice(
        nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
        D3D11_CREATE_DEVICE_BGRA_SUPPORT | D3D11_CREATE_DEVICE_VIDEO_SUPPORT, levels, 4,
        D3D11_SDK_VERSION, decoder.device.put(), nullptr, decoder.context.put());
    if (FAILED(hr)) {
      decoder_log.always(messages::kCreateDeviceFailed, hresult_bits(hr));
      return false;
    }
  }
  // The transform reaches this device through the device manager and may use it from its own
  // threads while the shim copies on the immediate context, so the context must serialize calls. A
  // device without the interface is still accepted.
  ComRef<ID3D10Multithread> multithread;
  if (SUCCEEDED(decoder.device.query(IID_ID3D10Multithread, multithread)) && multithread)
    multithread->SetMultithreadProtected(TRUE);
  return true;
}

// An asynchronous transform refuses most calls until it is unlocked, so this runs before the
// device manager and the types are set. If the attributes or the flag cannot be read, async stays
// 0 and the handle follows the synchronous paths of receive and drain.
void unlock_if_async(VideoDecoderShim &decoder) {
  ComRef<IMFAttributes> attributes;
  if (FAILED(decoder.transform->GetAttributes(attributes.put())) || !attributes) return;
  UINT32 async = 0;
  if (FAILED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async)) || async == 0) return;
  decoder.async = 1;
  attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
}

// False when the type cannot be made (silently) or is refused (with the message).
bool set_input_type(VideoDecoderShim &decoder, int32_t width, int32_t height) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put())) || !type) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, mfhost::video_codec_subtype(decoder.codec));
  type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_MixedInterlaceOrProgressive);
  // The size goes in only when both sides are positive: 1920x1080 is written, 1920x0 leaves the
  // attribute out and the input type carries no size.
  if (width > 0 && height > 0)
    MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(width),
                       static_cast<UINT32>(height));
  const HRESULT hr = decoder.transform->SetInputType(0, type.get(), 0);
  if (FAILED(hr)) {
    decoder_log.always(messages::kSetInputTypeFailed, hresult_bits(hr));
    return false;
  }
  return true;
}

// The steps after the record exists; false fails the creation.
bool open_session(VideoDecoderShim &decoder, ID3D11Device *host_device, int32_t width,
                  int32_t height) {
  if (!take_device(decoder, host_device)) return false;
  decoder_log.debug(messages::kCreateDevice);
  // The token made with the manager must accompany ResetDevice, which refuses any other; it is
  // kept in the record beside the manager.
  if (FAILED(MFCreateDXGIDeviceManager(&decoder.reset_token, decoder.device_manager.put())) ||
      !decoder.device_manager ||
      FAILED(decoder.device_manager->ResetDevice(decoder.device.get(), decoder.reset_token)))
    return false;
  decoder_log.debug(messages::kCreateManager);

  // The hardware search goes first; software decoders and other local ones are looked at only when
  // it yields no working transform.
  decoder.transform = search_transform(decoder.codec, true);
  if (!decoder.transform) decoder.transform = search_transform(decoder.codec, false);
  if (!decoder.transform) {
    decoder_log.always(messages::kNoDecoder, decoder.codec);
    return false;
  }
  unlock_if_async(decoder);
  decoder_log.debug(messages::kCreateTransform, decoder.async);

  // The manager is bound before the types are set, so the transform can choose them for output in
  // this device's textures. capture_frame needs such output: it drops samples that have no DXGI
  // buffer.
  decoder.transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER,
                                    reinterpret_cast<ULONG_PTR>(decoder.device_manager.get()));
  decoder_log.debug(messages::kCreateBound);
  if (!set_input_type(decoder, width, height)) return false;
  decoder_log.debug(messages::kCreateInputType);

  // receive_async and drain_async wait on this generator, so an asynchronous transform without one
  // fails the creation. For a synchronous transform it stays null.
  if (decoder.async &&
      (FAILED(decoder.transform.query(IID_IMFMediaEventGenerator, decoder.event_generator)) ||
       !decoder.event_generator))
    return false;

  // Without an output type yet, it is chosen when the stream changes format.
  select_output_type(decoder);
  decoder_log.debug(messages::kCreateOutputType, decoder.output_type_set ? "ok" : "deferred");
  // An asynchronous transform requests input only once its stream has started, so it is started
  // even without an output type. A synchronous one can wait: pull_output starts it after a stream
  // change, once a type is taken.
  if (decoder.async || decoder.output_type_set)
    start_streaming(decoder);
  else
    decoder_log.debug(messages::kCreateStreamingDeferred);
  decoder_log.debug(messages::kCreateReady);
  return true;
}

// The session's objects go back in this order, the record last; Media
// Foundation is shut down once. A transform that streamed is told the
// stream ends first (no drain, no flush).
void release_session(DecoderRecord record, bool end_streaming) {
  // Takes the record by value, so it is gone on return. Resetting members that were never filled
  // does nothing, which lets a creation that stopped halfway use the same path. Media Foundation
  // goes down only after its objects are released.
  record->event_generator.reset();
  if (record->transform && end_streaming)
    record->transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
  record->transform.reset();
  record->device_manager.reset();
  record->context.reset();
  record->device.reset();
  record.reset();
  mfhost::shut_media_foundation_down();
}

}  // namespace

// Returns null on any failure, with whatever was started undone; on success the caller owns the
// handle until destroy_decoder. The apartment is checked before Media Foundation starts, so that
// early return has nothing to shut down.
VideoDecoderShim *create_decoder(ID3D11Device *host_device, int32_t codec, int32_t width,
                                 int32_t height) noexcept {
  if (!mfhost::join_multithreaded_apartment()) {
    decoder_log.always(messages::kThreadIsSta);
    return nullptr;
  }
  if (!mfhost::start_media_foundation_lite()) {
    decoder_log.always(messages::kStartupFailed);
    return nullptr;
  }
  decoder_log.debug(messages::kCreateStartup, codec, width, height);
  DecoderRecord record;
  try {
    record = std::make_unique<VideoDecoderShim>();
  } catch (...) {
    mfhost::shut_media_foundation_down();
    return nullptr;
  }
  // Set before open_session, which picks the decoder and the input subtype by codec. The coded
  // size also serves capture_frame when no display size is known.
  record->codec = codec;
  record->coded_width = width;
  record->coded_height = height;
  bool opened = false;
  // The function is noexcept, so an exception must stop here; it then counts as an ordinary failed
  // opening.
  try {
    opened = open_session(*record, host_device, width, height);
  } catch (...) {
    opened = false;
  }
  if (!opened) {
    release_session(std::move(record), false);
    return nullptr;
  }
  return record.release();
}

void destroy_decoder(VideoDecoderShim *decoder) noexcept {
  if (!decoder) return;
  DecoderRecord record(decoder);
  while (!record->input_queue.empty()) record->input_queue.pop_front();
  // Frames never handed out: handle closed, then texture released, oldest first.
  while (!record->frame_queue.empty()) record->frame_queue.pop_front();
  // The staging texture belongs to the record's device and is let go before the context and device
  // are.
  record->staging_texture.reset();
  release_session(std::move(record), true);
}

// The query covers hardware, synchronous, asynchronous and local decoders alike, so 1 means that
// at least one decoder from this codec to NV12 was counted.
int32_t has_hardware_decoder(int32_t codec) noexcept {
  mfhost::join_multithreaded_apartment();
  const bool started = mfhost::start_media_foundation_lite();
  const std::optional<UINT32> count =
      mfhost::count_transforms(decoder_query(kEveryDecoderEnumFlags, codec));
  // Shut down only if the start succeeded, to keep the two balanced. A failed count gives the same
  // 0 as a count of zero.
  if (started) mfhost::shut_media_foundation_down();
  return count && *count > 0 ? 1 : 0;
}

}  // namespace quorix::mfdec
