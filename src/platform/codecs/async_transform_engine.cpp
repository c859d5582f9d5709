#include "platform/codecs/async_transform_engine.h"

#include <new>

#include "platform/codecs/seams.h"

namespace platform::codecs {

AsyncTransformEngine::AsyncTransformEngine(AsyncCodecPart &part, emu::EventQueue &events,
                                           int input_depth, int output_depth)
    : part_(part), events_(events), input_depth_(input_depth), output_depth_(output_depth) {
  thread_ = std::thread([this] { run(); });
}

AsyncTransformEngine::~AsyncTransformEngine() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  work_arrived_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool AsyncTransformEngine::input_requested() const {
  std::lock_guard lock(queue_mutex_);
  return requested_ > 0 && streaming_ && !drain_pending_;
}

bool AsyncTransformEngine::work_queued() const {
  std::lock_guard lock(queue_mutex_);
  return !work_.empty();
}

bool AsyncTransformEngine::output_waiting() const {
  std::lock_guard lock(queue_mutex_);
  return !ready_.empty();
}

size_t AsyncTransformEngine::queued_inputs_locked() const {
  size_t inputs = 0;
  for (const Work &work : work_) inputs += work.drain ? 0 : 1;
  return inputs;
}

bool AsyncTransformEngine::work_ready_locked() const {
  return !work_.empty() && (output_depth_ <= 0 || static_cast<int>(ready_.size()) < output_depth_);
}

void AsyncTransformEngine::request_input_locked() {
  if (!streaming_ || drain_pending_ || stopping_) return;
  while (requested_ + static_cast<int>(queued_inputs_locked()) < input_depth_) {
    if (FAILED(events_.QueueEvent(METransformNeedInput, GUID_NULL, S_OK, nullptr))) return;
    ++requested_;
  }
}

HRESULT AsyncTransformEngine::process_message(MFT_MESSAGE_TYPE message) {
  switch (message) {
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      return start_of_stream();
    case MFT_MESSAGE_COMMAND_DRAIN:
      return drain();
    case MFT_MESSAGE_COMMAND_FLUSH:
      return flush();
    default:
      return E_NOTIMPL;
  }
}

HRESULT AsyncTransformEngine::start_of_stream() {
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

HRESULT AsyncTransformEngine::drain() {
  {
    std::lock_guard lock(queue_mutex_);
    if (drain_pending_) return S_OK;
    drain_pending_ = true;
    work_.push_back(Work{{}, true});
  }
  work_arrived_.notify_one();
  return S_OK;
}

HRESULT AsyncTransformEngine::flush() {
  std::deque<Work> dropped;  // released after the locks
  std::deque<AsyncOutput> unclaimed;
  std::uint64_t flushed_generation = 0;
  {
    std::lock_guard part_lock(part_mutex_);
    {
      std::lock_guard lock(queue_mutex_);
      ++generation_;
      dropped.swap(work_);
      unclaimed.swap(ready_);
      if (drain_pending_) {
        // A flush ends a drain too; the stream goes on only if it was restarted.
        drain_pending_ = false;
        streaming_ = restart_after_drain_;
        restart_after_drain_ = false;
      }
      request_input_locked();
      flushed_generation = generation_;
    }
    // The thread cannot be in the part now, and whatever it took before the
    // flush it will drop.
    part_.flush();
  }
  dropped.clear();
  unclaimed.clear();
  std::unique_lock lock(queue_mutex_);
  work_released_.wait(lock,
                      [&] { return !in_flight_ || in_flight_generation_ == flushed_generation; });
  return S_OK;
}

HRESULT AsyncTransformEngine::process_input(IMFSample *sample,
                                            const std::function<HRESULT()> &check) {
  if (!sample) return E_POINTER;
  {
    std::lock_guard lock(queue_mutex_);
    // Input only against a METransformNeedInput, as hardware codecs take it.
    if (requested_ <= 0 || !streaming_ || drain_pending_) return MF_E_NOTACCEPTING;
    if (check) {
      if (HRESULT hr = check(); FAILED(hr)) return hr;
    }
    work_.push_back(Work{ComRef<IMFSample>::retain(sample), false});
    --requested_;
  }
  work_arrived_.notify_one();
  return S_OK;
}

HRESULT AsyncTransformEngine::process_output(DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                             DWORD *status) {
  if (!buffers || !status) return E_POINTER;
  if (count != 1) return E_INVALIDARG;
  if (buffers[0].pSample) return E_INVALIDARG;  // the transform provides the samples
  *status = 0;
  AsyncOutput output;
  bool more = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (ready_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    output = std::move(ready_.front());
    ready_.pop_front();
    more = !ready_.empty();
  }
  // An output buffer came free: work held up for want of one goes on.
  if (output_depth_ > 0) work_arrived_.notify_one();
  buffers[0].pEvents = nullptr;
  if (output.format_change) {
    // Under the part lock: the part's work and its hearing of the change
    // never overlap.
    std::lock_guard part_lock(part_mutex_);
    part_.output_format_changed(output.offered_type.get());
    buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
    return MF_E_TRANSFORM_STREAM_CHANGE;
  }
  buffers[0].pSample = output.sample.detach();
  buffers[0].dwStatus = more ? DWORD{MFT_OUTPUT_DATA_BUFFER_INCOMPLETE} : DWORD{0};
  return S_OK;
}

HRESULT AsyncTransformEngine::work_on(const Work &work, std::uint64_t generation,
                                      AsyncOutputs &produced) {
  std::lock_guard part_lock(part_mutex_);
  {
    // A flush may have come between taking the work and this lock: the part
    // has forgotten its stream, and what was taken must not go into it.
    std::lock_guard lock(queue_mutex_);
    if (generation != generation_) return S_OK;
  }
  try {
    return work.drain ? part_.drain(produced) : part_.process(work.sample.get(), produced);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void AsyncTransformEngine::run() {
  for (;;) {
    Work work;
    std::uint64_t generation = 0;
    {
      std::unique_lock lock(queue_mutex_);
      work_arrived_.wait(lock, [&] { return stopping_ || work_ready_locked(); });
      if (stopping_) return;
      // The thread holds the input while the part works on it; the front
      // stays in the queue, without it, until its outputs are announced.
      work.sample = std::move(work_.front().sample);
      work.drain = work_.front().drain;
      generation = generation_;
      in_flight_ = true;
      in_flight_generation_ = generation;
    }
    seams::async_work_picked_up();
    AsyncOutputs produced;
    const HRESULT error = work_on(work, generation, produced);
    // Let go of the input before its outputs are announced: a client that
    // takes an output finds the input's buffer or surface free again.
    work.sample.reset();
    {
      std::lock_guard lock(queue_mutex_);
      if (generation == generation_) finish_locked(work.drain, produced, error);
      in_flight_ = false;
    }
    work_released_.notify_all();
  }
}

void AsyncTransformEngine::finish_locked(bool drain, AsyncOutputs &produced, HRESULT error) {
  work_.pop_front();  // its sample went with the thread
  for (AsyncOutput &output : produced) {
    ready_.push_back(std::move(output));
    events_.QueueEvent(METransformHaveOutput, GUID_NULL, S_OK, nullptr);
  }
  if (FAILED(error)) events_.QueueEvent(MEError, GUID_NULL, error, nullptr);
  if (drain) {
    drain_pending_ = false;
    streaming_ = restart_after_drain_;
    restart_after_drain_ = false;
    events_.QueueEvent(METransformDrainComplete, GUID_NULL, S_OK, nullptr);
  }
  request_input_locked();
}

}  // namespace platform::codecs
