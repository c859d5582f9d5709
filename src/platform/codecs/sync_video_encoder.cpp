#include "platform/codecs/sync_video_encoder.h"

#include "platform/codecs/nv12_sample_reader.h"
#include "platform/codecs/packet_sample.h"
#include "platform/codecs/sample_timing.h"

namespace platform::codecs {

HRESULT SyncVideoEncoder::GetInputStatus(DWORD stream, DWORD *flags) {
  if (!flags) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  SharedCodec<AvVideoEncoder> encoder = current_encoder();
  if (!encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = encoder->lock()->has_packet() ? DWORD{0} : DWORD{MFT_INPUT_STATUS_ACCEPT_DATA};
  return S_OK;
}

HRESULT SyncVideoEncoder::GetOutputStatus(DWORD *flags) {
  if (!flags) return E_POINTER;
  SharedCodec<AvVideoEncoder> encoder = current_encoder();
  if (!encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = encoder->lock()->has_packet() ? DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY} : DWORD{0};
  return S_OK;
}

HRESULT SyncVideoEncoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
  return guarded([&]() -> HRESULT {
    SharedCodec<AvVideoEncoder> encoder = current_encoder();
    switch (message) {
      case MFT_MESSAGE_COMMAND_FLUSH:
        if (encoder) encoder->lock()->flush();
        return S_OK;
      case MFT_MESSAGE_COMMAND_DRAIN:
        // Everything held becomes output now; ProcessOutput hands it out.
        return !encoder || encoder->lock()->drain() ? S_OK : E_FAIL;
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return E_NOTIMPL;  // system memory only
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        if (encoder) encoder->lock()->open();
        return S_OK;
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return E_NOTIMPL;
    }
  });
}

HRESULT SyncVideoEncoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (!sample) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    SharedCodec<AvVideoEncoder> shared;
    Nv12InputLayout layout;
    {
      std::lock_guard lock(state_mutex_);
      shared = state_.encoder();
      layout = {state_.width(), state_.height(), state_.stride()};
    }
    if (!shared) return MF_E_TRANSFORM_TYPE_NOT_SET;
    GuardedCodec<AvVideoEncoder>::Access encoder = shared->lock();
    // Output waiting to be collected comes first.
    if (encoder->has_packet()) return MF_E_NOTACCEPTING;
    HRESULT hr = read_nv12_sample(sample, layout, nullptr, [&](const Nv12Picture &picture) {
      return encoder->load(picture);
    });
    if (FAILED(hr)) return hr;
    return encoder->encode_loaded(timing_of(sample)) ? S_OK : E_FAIL;
  });
}

HRESULT SyncVideoEncoder::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                        DWORD *status) {
  return guarded([&]() -> HRESULT {
    if (!buffers || !status) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    if (buffers[0].pSample) return E_INVALIDARG;  // this transform provides the samples
    *status = 0;
    SharedCodec<AvVideoEncoder> shared = current_encoder();
    if (!shared) return MF_E_TRANSFORM_TYPE_NOT_SET;
    GuardedCodec<AvVideoEncoder>::Access encoder = shared->lock();
    std::optional<EncodedPacket> packet = encoder->take_packet();
    if (!packet) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    IMFSample *sample = nullptr;
    HRESULT hr = make_packet_sample(*packet, &sample);
    if (FAILED(hr)) return hr;
    buffers[0].pSample = sample;
    buffers[0].dwStatus =
        encoder->has_packet() ? DWORD{MFT_OUTPUT_DATA_BUFFER_INCOMPLETE} : DWORD{0};
    buffers[0].pEvents = nullptr;
    return S_OK;
  });
}

HRESULT create_sync_video_encoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<SyncVideoEncoder> encoder = emu::make_com<SyncVideoEncoder>(codec);
  if (!encoder) return E_OUTOFMEMORY;
  *transform = encoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
