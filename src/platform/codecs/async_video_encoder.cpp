/*
 * Client calls and the engine's thread meet here through `input_`, a snapshot of encoder, picture
 * layout and device guarded by the input lock. ProcessInput copies a picture under that lock and
 * queues the copy; process() later takes its own snapshot, locks the encoder, loads and encodes
 * the copy and gathers the finished packets, which ProcessOutput fetches from the engine. Since
 * process() drops the input lock before it takes the encoder's, new pictures can be queued while
 * one is being encoded.
 */
#include "platform/codecs/async_video_encoder.h"

#include "platform/codecs/input_picture_copy.h"
#include "platform/codecs/packet_sample.h"
#include "platform/codecs/sample_timing.h"
#include "platform/codecs/seams.h"

namespace platform::codecs {
namespace {

// Every packet the encoder has ready, as output samples in coding order.
HRESULT take_packets(AvVideoEncoder &encoder, AsyncOutputs &outputs) {
  // A packet that cannot be wrapped is dropped, but the loop goes on, so the encoder is left with
  // no ready packet that would surface in a later call. The first failure is the one returned,
  // beside the samples that did succeed.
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
    : VideoEncoderTransform(codec), engine_(*this, events(), kInputDepth, kOutputDepth) {
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
}

HRESULT AsyncVideoEncoder::check_unlocked() const {
  return unlocked() ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
}

// Either half is enough: with no input queued, output still waiting counts as work.
bool AsyncVideoEncoder::holds_work() const {
  return engine_.work_queued() || engine_.output_waiting();
}

// Encoder and layout are replaced under one lock, so input_side() never returns a new encoder with
// the old picture size or stride. The device is left as it was.
void AsyncVideoEncoder::types_changed() {
  std::lock_guard lock(input_mutex_);
  input_.encoder = state_.encoder();
  input_.layout = {state_.width(), state_.height(), state_.stride()};
}

AsyncVideoEncoder::InputSide AsyncVideoEncoder::input_side() const {
  std::lock_guard lock(input_mutex_);
  return input_;
}

HRESULT AsyncVideoEncoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return set_device_manager(param);
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        if (SharedCodec<AvVideoEncoder> encoder = current_encoder()) encoder->lock()->open();
        return S_OK;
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
  // Checked under the input lock, which ProcessInput holds while it queues, so no picture copied
  // with the old device can slip in between this test and the assignment below.
  if (engine_.work_queued()) return MF_E_INVALIDREQUEST;
  bound_ = std::move(bound);
  input_.device = bound_.device;
  return S_OK;
}

HRESULT AsyncVideoEncoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
    if (!sample) return E_POINTER;
    // Under the input lock, so that the layout and device the picture is
    // copied with are those of the work it joins.
    std::lock_guard lock(input_mutex_);
    if (!input_.encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (!engine_.input_requested()) return MF_E_NOTACCEPTING;  // nothing copied in vain
    // The picture is copied now and the client's sample let go of when this
    // returns: the encode may come tens of milliseconds later, and the
    // client may write its texture again meanwhile.
    ComRef<IMFSample> copy;
    if (HRESULT hr = copy_input_picture(sample, input_.layout, input_.device.get(), copy.put());
        FAILED(hr)) {
      return hr;
    }
    return engine_.process_input(copy.get());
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
  // One snapshot serves the whole call, so the encoder and the layout belong together even if
  // types_changed() runs meanwhile.
  const InputSide side = input_side();
  if (!side.encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  GuardedCodec<AvVideoEncoder>::Access encoder = side.encoder->lock();
  // `input` is the transform's own copy of the client's picture.
  HRESULT error = read_nv12_sample(input, side.layout, nullptr, [&](const Nv12Picture &picture) {
    return encoder->load(picture);
  });
  if (SUCCEEDED(error)) {
    seams::async_codec_working();
    if (!encoder->encode_loaded(timing_of(input))) error = E_FAIL;
  }
  // Packets are collected even when loading or encoding failed, since earlier pictures may have
  // some ready. The picture's own error takes precedence over one from wrapping packets.
  const HRESULT taken = take_packets(*encoder, outputs);
  return FAILED(error) ? error : taken;
}

HRESULT AsyncVideoEncoder::drain(AsyncOutputs &outputs) {
  const InputSide side = input_side();
  if (!side.encoder) return MF_E_TRANSFORM_TYPE_NOT_SET;
  GuardedCodec<AvVideoEncoder>::Access encoder = side.encoder->lock();
  // Draining makes the encoder finish the pictures it still holds; their packets are then taken
  // under the same encoder lock.
  const HRESULT error = encoder->drain() ? S_OK : E_FAIL;
  const HRESULT taken = take_packets(*encoder, outputs);
  return FAILED(error) ? error : taken;
}

void AsyncVideoEncoder::flush() {
  // Goes through the encoder's lock, as process() and drain() do for their whole run, so a flush
  // cannot land in the middle of an encode.
  if (SharedCodec<AvVideoEncoder> encoder = input_side().encoder) encoder->lock()->flush();
}

HRESULT create_async_video_encoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AsyncVideoEncoder> encoder = emu::make_com<AsyncVideoEncoder>(codec);
  if (!encoder) return E_OUTOFMEMORY;
  *transform = encoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
