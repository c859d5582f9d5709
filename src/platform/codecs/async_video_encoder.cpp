#include "platform/codecs/async_video_encoder.h"

#include "platform/codecs/packet_sample.h"
#include "platform/codecs/sample_timing.h"
#include "platform/codecs/seams.h"

namespace platform::codecs {
AsyncVideoEncoder::AsyncVideoEncoder(VideoCodec codec) : VideoEncoderTransform(codec) {
  if (IMFAttributes *store = attributes()) store->SetUINT32(MF_SA_D3D11_AWARE, 1);
  worker_ = std::thread([this] { run(); });
}

AsyncVideoEncoder::~AsyncVideoEncoder() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  work_arrived_.notify_all();
  if (worker_.joinable()) worker_.join();
}

HRESULT AsyncVideoEncoder::check_unlocked() const {
  return unlocked() ? S_OK : MF_E_TRANSFORM_ASYNC_LOCKED;
}

bool AsyncVideoEncoder::holds_work() const {
  std::lock_guard lock(queue_mutex_);
  return !work_.empty() || !ready_.empty();
}

void AsyncVideoEncoder::adjust_input_stream_info(MFT_INPUT_STREAM_INFO *info) const {
  info->dwFlags |= MFT_INPUT_STREAM_HOLDS_BUFFERS;
}

void AsyncVideoEncoder::types_changed() {
  std::lock_guard lock(queue_mutex_);
  has_layout_ = state_.encoder() != nullptr;
  layout_ = {state_.width(), state_.height(), state_.stride()};
}

size_t AsyncVideoEncoder::queued_frames_locked() const {
  size_t frames = 0;
  for (const Work &work : work_) frames += work.drain ? 0 : 1;
  return frames;
}

void AsyncVideoEncoder::request_input_locked() {
  if (!streaming_ || drain_pending_ || stopping_) return;
  while (requested_ + static_cast<int>(queued_frames_locked()) < kInputDepth) {
    if (FAILED(events().QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr))) return;
    ++requested_;
  }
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
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM: {
        std::lock_guard lock(queue_mutex_);
        // The client counts requests afresh from here.
        requested_ = 0;
        if (drain_pending_) {
          restart_after_drain_ = true;
        } else {
          streaming_ = true;
          request_input_locked();
        }
        return S_OK;
      }
      case MFT_MESSAGE_COMMAND_DRAIN: {
        {
          std::lock_guard lock(queue_mutex_);
          if (drain_pending_) return S_OK;
          drain_pending_ = true;
          work_.push_back(Work{{}, true});
        }
        work_arrived_.notify_one();
        return S_OK;
      }
      case MFT_MESSAGE_COMMAND_FLUSH:
        return flush();
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return E_NOTIMPL;
    }
  });
}

HRESULT AsyncVideoEncoder::set_device_manager(ULONG_PTR param) {
  ComRef<IMFDXGIDeviceManager> manager;
  ComRef<ID3D11Device> device;
  if (param != 0) {
    auto *unknown = reinterpret_cast<IUnknown *>(param);
    HRESULT hr = unknown->QueryInterface(IID_IMFDXGIDeviceManager, manager.put_void());
    if (FAILED(hr)) return hr;
    HANDLE handle = nullptr;
    hr = manager->OpenDeviceHandle(&handle);
    if (FAILED(hr)) return hr;
    hr = manager->LockDevice(handle, IID_ID3D11Device, device.put_void(), TRUE);
    if (SUCCEEDED(hr)) manager->UnlockDevice(handle, FALSE);
    manager->CloseDeviceHandle(handle);
    if (FAILED(hr)) return hr;
    if (!device) return MF_E_DXGI_DEVICE_NOT_INITIALIZED;
  }
  std::lock_guard state_lock(state_mutex_);
  std::lock_guard lock(queue_mutex_);
  if (!work_.empty()) return MF_E_INVALIDREQUEST;
  device_manager_ = std::move(manager);
  device_ = std::move(device);
  return S_OK;
}

HRESULT AsyncVideoEncoder::flush() {
  std::deque<Work> dropped;  // released after the locks
  std::uint64_t flushed_generation = 0;
  {
    std::lock_guard state_lock(state_mutex_);
    std::lock_guard lock(queue_mutex_);
    ++generation_;
    dropped.swap(work_);
    ready_.clear();
    if (AvVideoEncoder *encoder = state_.encoder()) encoder->flush();
    if (drain_pending_) {
      // A flush ends a drain too; the stream goes on only if it was restarted.
      drain_pending_ = false;
      streaming_ = restart_after_drain_;
      restart_after_drain_ = false;
    }
    request_input_locked();
    flushed_generation = generation_;
  }
  dropped.clear();
  std::unique_lock lock(queue_mutex_);
  work_released_.wait(lock,
                      [&] { return !in_flight_ || in_flight_generation_ == flushed_generation; });
  return S_OK;
}

HRESULT AsyncVideoEncoder::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
    if (!sample) return E_POINTER;
    {
      std::lock_guard lock(queue_mutex_);
      if (!has_layout_) return MF_E_TRANSFORM_TYPE_NOT_SET;
      // Input only against a METransformNeedInput, as hardware encoders do.
      if (requested_ <= 0 || !streaming_ || drain_pending_) return MF_E_NOTACCEPTING;
      HRESULT hr = check_nv12_sample(sample, layout_, device_.get());
      if (FAILED(hr)) return hr;
      --requested_;
      work_.push_back(Work{ComRef<IMFSample>::retain(sample), false});
    }
    work_arrived_.notify_one();
    return S_OK;
  });
}

HRESULT AsyncVideoEncoder::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                         DWORD *status) {
  return guarded([&]() -> HRESULT {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    if (!buffers || !status) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    if (buffers[0].pSample) return E_INVALIDARG;  // this transform provides the samples
    *status = 0;
    EncodedPacket packet;
    bool more = false;
    {
      std::lock_guard lock(queue_mutex_);
      if (ready_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
      packet = std::move(ready_.front());
      ready_.pop_front();
      more = !ready_.empty();
    }
    IMFSample *sample = nullptr;
    HRESULT hr = make_packet_sample(packet, &sample);
    if (FAILED(hr)) return hr;
    buffers[0].pSample = sample;
    buffers[0].dwStatus = more ? DWORD{MFT_OUTPUT_DATA_BUFFER_INCOMPLETE} : DWORD{0};
    buffers[0].pEvents = nullptr;
    return S_OK;
  });
}

void AsyncVideoEncoder::encode_one(const Work &work, std::uint64_t generation,
                                   std::vector<EncodedPacket> &produced, HRESULT &error) {
  std::lock_guard state_lock(state_mutex_);
  {
    // A flush may have come between taking the work and this lock: the
    // encoder has been emptied, and what was taken must not go into it.
    std::lock_guard lock(queue_mutex_);
    if (generation != generation_) return;
  }
  AvVideoEncoder *encoder = state_.encoder();
  if (!encoder) {
    error = MF_E_TRANSFORM_TYPE_NOT_SET;
    return;
  }
  if (work.drain) {
    if (!encoder->drain()) error = E_FAIL;
  } else {
    Nv12InputLayout layout;
    ComRef<ID3D11Device> device;
    {
      std::lock_guard lock(queue_mutex_);
      layout = layout_;
      device = device_;
    }
    Nv12SampleReader reader;
    error = reader.lock(work.sample.get(), layout, device.get());
    if (SUCCEEDED(error) && !encoder->encode(reader.picture(), timing_of(work.sample.get()))) {
      error = E_FAIL;
    }
  }
  while (std::optional<EncodedPacket> packet = encoder->take_packet()) {
    produced.push_back(std::move(*packet));
  }
}

void AsyncVideoEncoder::run() {
  for (;;) {
    Work work;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(queue_mutex_);
      work_arrived_.wait(lock, [&] { return stopping_ || !work_.empty(); });
      if (stopping_) return;
      // The worker holds the frame while it encodes it; the front stays in
      // the queue, without it, until the frame's output is handed out.
      work.sample = std::move(work_.front().sample);
      work.drain = work_.front().drain;
      generation = generation_;
      in_flight_ = true;
      in_flight_generation_ = generation;
    }
    seams::async_work_picked_up();
    std::vector<EncodedPacket> produced;
    HRESULT error = S_OK;
    try {
      encode_one(work, generation, produced, error);
    } catch (...) {
      error = E_OUTOFMEMORY;
    }
    // Let go of the frame before its output is announced: a client that
    // takes the output finds the frame's surface free again.
    work.sample.reset();
    {
      std::lock_guard lock(queue_mutex_);
      if (generation == generation_) finish_locked(work.drain, produced, error);
      in_flight_ = false;
    }
    work_released_.notify_all();
  }
}

void AsyncVideoEncoder::finish_locked(bool drain, std::vector<EncodedPacket> &produced,
                                      HRESULT error) {
  work_.pop_front();  // its sample went with the worker
  for (EncodedPacket &packet : produced) {
    ready_.push_back(std::move(packet));
    events().QueueEvent(METransformHaveOutput, GUID_NULL, S_OK, nullptr);
  }
  if (FAILED(error)) events().QueueEvent(MEError, GUID_NULL, error, nullptr);
  if (drain) {
    drain_pending_ = false;
    streaming_ = restart_after_drain_;
    restart_after_drain_ = false;
    events().QueueEvent(METransformDrainComplete, GUID_NULL, S_OK, nullptr);
  }
  request_input_locked();
}

HRESULT create_async_video_encoder(VideoCodec codec, IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AsyncVideoEncoder> encoder = emu::make_com<AsyncVideoEncoder>(codec);
  if (!encoder) return E_OUTOFMEMORY;
  *transform = encoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
