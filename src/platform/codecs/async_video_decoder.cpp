#include "platform/codecs/async_video_decoder.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/codecs/sample_timing.h"

namespace platform::codecs {

AsyncVideoDecoder::AsyncVideoDecoder(VideoCodec codec)
    : VideoDecoderTransform(codec),
      allocator_([this]() -> std::shared_ptr<SurfacePool> {
        std::lock_guard lock(device_mutex_);
        return closing_ ? nullptr : pool_;
      }),
      decoder_(codec, kDecoderThreads),
      engine_(*this, events(), kInputDepth) {
  decoder_.set_allocator(&allocator_);
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
}

AsyncVideoDecoder::~AsyncVideoDecoder() {
  // The engine's thread may be waiting for a surface that only a sample in
  // the engine's own queue could give back: end every wait before the
  // engine goes.
  std::shared_ptr<SurfacePool> pool;
  {
    std::lock_guard lock(device_mutex_);
    closing_ = true;
    pool = pool_;
  }
  if (pool) pool->wake();
}

void AsyncVideoDecoder::wake_surface_wait() {
  std::shared_ptr<SurfacePool> pool;
  {
    std::lock_guard lock(device_mutex_);
    pool = pool_;
  }
  if (pool) pool->wake();
}

HRESULT AsyncVideoDecoder::check_unlocked() const {
  return unlocked() ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
}

void AsyncVideoDecoder::adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  info->dwFlags |= MFT_INPUT_STREAM_HOLDS_BUFFERS;
}

HRESULT AsyncVideoDecoder::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    switch (message) {
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return set_device_manager(param);
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      case MFT_MESSAGE_COMMAND_FLUSH: {
        // The flush takes the part lock: a wait for a surface under it ends
        // first (what it waited for is flushed anyway).
        flushing_.store(true);
        wake_surface_wait();
        const HRESULT hr = engine_.process_message(message);
        flushing_.store(false);
        return hr;
      }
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
  pool_.reset();  // surfaces are made on the new device
  return S_OK;
}

HRESULT AsyncVideoDecoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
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
  return guarded([&]() -> HRESULT {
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
  // Format changes the engine dropped will not be heard.
  changes_heard_.store(changes_announced_.load());
}

void AsyncVideoDecoder::output_format_changed(IMFMediaType *offered_type) {
  changes_heard_.fetch_add(1);
  const std::optional<SurfaceFormat> format = surface_format_of_output_type(offered_type);
  if (!format) return;
  std::lock_guard lock(types_mutex_);
  types_.offer(*format);
}

bool AsyncVideoDecoder::may_wait_for_surface(uint64_t changes_before_call) const {
  return !flushing_.load() && changes_heard_.load() >= changes_before_call;
}

HRESULT AsyncVideoDecoder::acquire_surface(const SurfaceFormat &format,
                                           const DecodedPicture &picture,
                                           uint64_t changes_before_call,
                                           std::shared_ptr<SurfacePool> &pool,
                                           std::vector<bool> &named_here, UINT &index,
                                           bool &luma_in_place) {
  bool fresh_pool = false;
  for (;;) {
    {
      std::lock_guard lock(device_mutex_);
      if (closing_) return MF_E_SHUTDOWN;
      if (!bound_.device) return MF_E_NOT_INITIALIZED;
      if (fresh_pool || !pool_ || !(pool_->format() == format)) {
        pool_ = SurfacePool::create(bound_.device.get(), format, kSurfaces);
        if (!pool_) return E_OUTOFMEMORY;
        fresh_pool = false;
      }
      if (pool_ != pool) named_here.assign(pool_->size(), false);  // no sample names it yet
      pool = pool_;
    }
    const uint64_t counted = pool->changes();
    const std::optional<UINT> decoded_in = pool->claim_decoded(picture.frame->data[0]);
    luma_in_place = decoded_in.has_value();
    if (luma_in_place || pool->try_acquire(index)) {
      if (decoded_in) index = *decoded_in;
      named_here[index] = true;
      return S_OK;
    }
    if (flushing_.load()) return S_FALSE;
    // This call's own samples hold every surface (a drain, or a stream change
    // that puts out a whole picture buffer at once), or a format change put
    // out earlier waits among the outputs: the client must take the part lock
    // to hear it before it reaches the samples behind it. Either way nothing
    // may come back: these pictures get surfaces of their own.
    if (!pool->may_come_back(named_here) || !may_wait_for_surface(changes_before_call)) {
      fresh_pool = true;
      continue;
    }
    // The client holds the surfaces, or will take them from the engine's
    // queue, and gives them back without our locks.
    pool->wait_for_change(counted);
  }
}

HRESULT AsyncVideoDecoder::deliver(std::deque<DecodedPicture> &pictures, AsyncOutputs &outputs) {
  if (!announced_known_) {
    std::lock_guard lock(types_mutex_);
    announced_ = types_.offered();
    announced_known_ = true;
  }
  const uint64_t changes_before_call = changes_announced_.load();
  std::shared_ptr<SurfacePool> pool;
  std::vector<bool> named_here;  // surfaces of `pool` named by this call's samples
  for (DecodedPicture &picture : pictures) {
    const std::optional<SurfaceFormat> format = surface_format_of(picture.format);
    if (!format) continue;
    if (!announced_ || !(*announced_ == *format)) {
      ComRef<IMFMediaType> offered;
      HRESULT hr = make_nv12_output_type(*format, offered.put());
      if (FAILED(hr)) return hr;
      outputs.push_back(AsyncOutput::new_format(std::move(offered)));
      changes_announced_.fetch_add(1);
      announced_ = format;
    }
    UINT index = 0;
    bool luma_in_place = false;
    HRESULT hr = acquire_surface(*format, picture, changes_before_call, pool, named_here, index,
                                 luma_in_place);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return S_OK;  // a flush drops these pictures anyway
    ComRef<IMFSample> sample;
    hr = pool->make_sample(index, picture, luma_in_place, sample.put());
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
