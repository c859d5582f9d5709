#include "platform/codecs/async_video_encoder.h"

#include "platform/codecs/packet_sample.h"
#include "platform/codecs/sample_timing.h"

namespace platform::codecs {
namespace {

// Every packet the encoder has ready, as output samples in coding order.
HRESULT take_packets(AvVideoEncoder &encoder, AsyncOutputs &outputs) {
  HRESULT result = S_OK;
  while (std::optional<EncodedPacket> packet = encoder.take_packet()) {
    ComRef<IMFSample> sample;
    const HRESULT hr = make_packet_sample(*packet, sample.put());
    if (SUCCEEDED(hr)) {
      outputs.push_back(AsyncOutput::of(std::move(sample)));
    } else if (SUCCEEDED(result)) {
      result = hr;
    }
  }
  return result;
}

}  // namespace

AsyncVideoEncoder::AsyncVideoEncoder(VideoCodec codec)
    : VideoEncoderTransform(codec), engine_(*this, events(), kInputDepth) {
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
}

HRESULT AsyncVideoEncoder::check_unlocked() const {
  return unlocked() ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
}

bool AsyncVideoEncoder::holds_work() const {
  return engine_.work_queued() || engine_.output_waiting();
}

void AsyncVideoEncoder::adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  info->dwFlags |= MFT_INPUT_STREAM_HOLDS_BUFFERS;
}

void AsyncVideoEncoder::types_changed() {
  std::lock_guard lock(input_mutex_);
  has_layout_ = state_.encoder() != nullptr;
  layout_ = {state_.width(), state_.height(), state_.stride()};
}

HRESULT AsyncVideoEncoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return set_device_manager(param);
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING: {
        std::lock_guard lock(state_mutex_);
        if (AvVideoEncoder *encoder = state_.encoder()) encoder->open();
        return S_OK;
      }
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return engine_.process_message(message);
    }
  });
}

HRESULT AsyncVideoEncoder::set_device_manager(ULONG_PTR param) {
  BoundDevice bound;
  if (HRESULT hr = bound_device_of(param, bound); FAILED(hr)) return hr;
  std::lock_guard lock(input_mutex_);
  if (engine_.work_queued()) return MF_E_INVALIDREQUEST;
  bound_ = std::move(bound);
  return S_OK;
}

HRESULT AsyncVideoEncoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
    if (!sample) return E_POINTER;
    std::lock_guard lock(input_mutex_);
    if (!has_layout_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return engine_.process_input(
        sample, [&] { return check_nv12_sample(sample, layout_, bound_.device.get()); });
  });
}

HRESULT AsyncVideoEncoder::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                         DWORD *status) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    return engine_.process_output(count, buffers, status);
  });
}

HRESULT AsyncVideoEncoder::process(IMFSample *input, AsyncOutputs &outputs) {
  std::lock_guard state_lock(state_mutex_);
  AvVideoEncoder *encoder = state_.encoder();
  if (!encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  Nv12InputLayout layout;
  ComRef<ID3D11Device> device;
  {
    std::lock_guard lock(input_mutex_);
    layout = layout_;
    device = bound_.device;
  }
  HRESULT error = S_OK;
  {
    Nv12SampleReader reader;
    error = reader.lock(input, layout, device.get());
    if (SUCCEEDED(error) && !encoder->encode(reader.picture(), timing_of(input))) error = E_FAIL;
  }
  const HRESULT taken = take_packets(*encoder, outputs);
  return FAILED(error) ? error : taken;
}

HRESULT AsyncVideoEncoder::drain(AsyncOutputs &outputs) {
  std::lock_guard state_lock(state_mutex_);
  AvVideoEncoder *encoder = state_.encoder();
  if (!encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  const HRESULT error = encoder->drain() ? S_OK : E_FAIL;
  const HRESULT taken = take_packets(*encoder, outputs);
  return FAILED(error) ? error : taken;
}

void AsyncVideoEncoder::flush() {
  std::lock_guard state_lock(state_mutex_);
  if (AvVideoEncoder *encoder = state_.encoder()) encoder->flush();
}

HRESULT create_async_video_encoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AsyncVideoEncoder> encoder = emu::make_com<AsyncVideoEncoder>(codec);
  if (!encoder) return E_OUTOFMEMORY;
  *transform = encoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
