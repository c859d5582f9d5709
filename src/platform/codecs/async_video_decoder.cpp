#include "platform/codecs/async_video_decoder.h"

#include "platform/codecs/sample_timing.h"

namespace platform::codecs {

AsyncVideoDecoder::AsyncVideoDecoder(VideoCodec codec)
    : VideoDecoderTransform(codec),
      decoder_(codec, kDecoderThreads),
      engine_(*this, events(), kInputDepth) {
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
}

AsyncVideoDecoder::~AsyncVideoDecoder() {
  // The engine's thread may be waiting for a surface that only a sample in
  // the engine's own queue could give back: stop every wait before the
  // engine goes.
  std::lock_guard lock(device_mutex_);
  closing_ = true;
  if (pool_) pool_->close();
}

HRESULT AsyncVideoDecoder::check_unlocked() const {
  return unlocked() ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
}

void AsyncVideoDecoder::adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  info->dwFlags |= MFT_INPUT_STREAM_HOLDS_BUFFERS;
}

HRESULT AsyncVideoDecoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  return com_guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return set_device_manager(param);
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return engine_.process_message(message);
    }
  });
}

HRESULT AsyncVideoDecoder::set_device_manager(ULONG_PTR param) {
  BoundDevice bound;
  if (HRESULT hr = bound_device_of(param, bound); FAILED(hr)) return hr;
  std::lock_guard lock(device_mutex_);
  if (engine_.work_queued()) return MF_E_INVALIDREQUEST;
  bound_ = std::move(bound);
  if (pool_) pool_->close();
  pool_.reset();  // surfaces are made on the new device
  return S_OK;
}

HRESULT AsyncVideoDecoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return com_guarded([&]() -> HRESULT {
    if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
    if (!sample) return E_POINTER;
    {
      std::lock_guard lock(types_mutex_);
      if (!types_.input_type_set()) return MF_E_TRANSFORM_TYPE_NOT_SET;
    }
    {
      // Pictures go to surfaces of the bound device; without one there is
      // nowhere to decode to.
      std::lock_guard lock(device_mutex_);
      if (!bound_.device) return MF_E_NOT_INITIALIZED;
    }
    return engine_.process_input(sample);
  });
}

HRESULT AsyncVideoDecoder::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                         DWORD *status) {
  return com_guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    return engine_.process_output(count, buffers, status);
  });
}

HRESULT AsyncVideoDecoder::process(IMFSample *input, AsyncOutputs &outputs) {
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = input->ConvertToContiguousBuffer(buffer.put());
  if (FAILED(hr)) return hr;
  BYTE *bytes = nullptr;
  DWORD length = 0;
  hr = buffer->Lock(&bytes, nullptr, &length);
  if (FAILED(hr)) return hr;
  std::deque<DecodedPicture> pictures;
  const bool decoded = decoder_.decode({bytes, bytes ? length : 0}, timing_of(input), pictures);
  buffer->Unlock();
  if (!decoded) return E_FAIL;
  return deliver(pictures, outputs);
}

HRESULT AsyncVideoDecoder::drain(AsyncOutputs &outputs) {
  std::deque<DecodedPicture> pictures;
  if (!decoder_.drain(pictures)) return E_FAIL;
  return deliver(pictures, outputs);
}

void AsyncVideoDecoder::flush() {
  decoder_.flush();
}

void AsyncVideoDecoder::output_format_changed(IMFMediaType *offered_type) {
  const std::optional<SurfaceFormat> format = surface_format_of_output_type(offered_type);
  if (!format) return;
  std::lock_guard lock(types_mutex_);
  types_.offer(*format);
}

HRESULT AsyncVideoDecoder::acquire_surface(const SurfaceFormat &format,
                                           std::shared_ptr<SurfacePool> &pool, UINT &held_here,
                                           UINT &index) {
  bool fresh_pool = false;
  for (;;) {
    {
      std::lock_guard lock(device_mutex_);
      if (closing_) return MF_E_SHUTDOWN;
      if (!bound_.device) return MF_E_NOT_INITIALIZED;
      if (fresh_pool || !pool_ || !(pool_->format() == format)) {
        if (pool_ && !fresh_pool) pool_->close();
        pool_ = SurfacePool::create(bound_.device.get(), format, kSurfaces);
        if (!pool_) return E_OUTOFMEMORY;
      }
      if (pool_ != pool) held_here = 0;  // none of this call's samples name it
      pool = pool_;
    }
    // No lock of ours is held while this waits for a sample to go.
    switch (pool->acquire(held_here, index)) {
      case SurfacePool::Acquired::kSurface:
        ++held_here;
        return S_OK;
      case SurfacePool::Acquired::kClosed:
        return MF_E_SHUTDOWN;
      case SurfacePool::Acquired::kAllHeldByCaller:
        // This call's own pictures hold every surface (a drain, or a stream
        // change that puts out a whole picture buffer at once): nothing can
        // come back before they are announced, so they get more surfaces.
        fresh_pool = true;
        break;
    }
  }
}

HRESULT AsyncVideoDecoder::deliver(std::deque<DecodedPicture> &pictures, AsyncOutputs &outputs) {
  if (!announced_known_) {
    std::lock_guard lock(types_mutex_);
    announced_ = types_.offered();
    announced_known_ = true;
  }
  std::shared_ptr<SurfacePool> pool;
  UINT held_here = 0;  // surfaces of `pool` named by this call's samples
  for (DecodedPicture &picture : pictures) {
    const std::optional<SurfaceFormat> format = surface_format_of(picture.format);
    if (!format) continue;
    if (!announced_ || !(*announced_ == *format)) {
      ComRef<IMFMediaType> offered;
      HRESULT hr = make_nv12_output_type(*format, offered.put());
      if (FAILED(hr)) return hr;
      outputs.push_back(AsyncOutput::new_format(std::move(offered)));
      announced_ = format;
    }
    UINT index = 0;
    HRESULT hr = acquire_surface(*format, pool, held_here, index);
    if (FAILED(hr)) return hr;
    ComRef<IMFSample> sample;
    hr = pool->make_sample(index, picture, sample.put());
    if (FAILED(hr)) return hr;
    outputs.push_back(AsyncOutput::of(std::move(sample)));
  }
  return S_OK;
}

HRESULT create_async_video_decoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AsyncVideoDecoder> decoder = emu::make_com<AsyncVideoDecoder>(codec);
  if (!decoder) return E_OUTOFMEMORY;
  *transform = decoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
