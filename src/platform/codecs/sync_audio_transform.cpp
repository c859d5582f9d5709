/*
 * Input samples go to the derived class's codec work, and the units it makes queue in held_ until
 * ProcessOutput writes them, one per call, into the caller's sample. ProcessInput refuses input
 * while units wait, so a caller feeds a sample and then collects until more input is asked for.
 * Codec work runs inside with_codec, unlocked, and state_mutex_ is taken only for short checks and
 * queue moves. A drain adds units to the queue; a flush empties it.
 */
#include "platform/codecs/sync_audio_transform.h"

#include <cstring>

#include "common/com_ref.h"

namespace platform::codecs {

HRESULT SyncAudioTransform::read_input(IMFSample *sample, std::vector<uint8_t> &bytes,
                                       std::optional<LONGLONG> &time) {
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = sample->ConvertToContiguousBuffer(buffer.put());
  if (FAILED(hr)) return hr;
  BYTE *data = nullptr;
  DWORD length = 0;
  hr = buffer->Lock(&data, nullptr, &length);
  if (FAILED(hr)) return hr;
  // The copy can throw when memory runs out, and the buffer must be unlocked before the exception
  // leaves.
  try {
    bytes.assign(data, data + length);
  } catch (...) {
    buffer->Unlock();
    throw;
  }
  buffer->Unlock();
  LONGLONG value = 0;
  time.reset();
  // A sample without a time is not an error: `time` stays empty, and any value from an earlier
  // call is already cleared.
  if (SUCCEEDED(sample->GetSampleTime(&value))) time = value;
  return S_OK;
}

HRESULT SyncAudioTransform::GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO *info) {
  if (!info) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  *info = MFT_INPUT_STREAM_INFO{};
  info->dwFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES;
  return S_OK;
}

HRESULT SyncAudioTransform::GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO *info) {
  if (!info) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(state_mutex_);
  *info = MFT_OUTPUT_STREAM_INFO{};
  // The caller supplies every output sample (no PROVIDES_SAMPLES flag).
  info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
  info->cbSize = output_unit_size();
  return S_OK;
}

HRESULT SyncAudioTransform::GetInputStatus(DWORD stream, DWORD *flags) {
  if (!flags) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  std::lock_guard lock(state_mutex_);
  // The answer below follows ProcessInput's own rule: input is welcome only when no unit waits and
  // no call has the codec.
  if (!types_ready()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = held_.empty() && !working_ ? DWORD{MFT_INPUT_STATUS_ACCEPT_DATA} : DWORD{0};
  return S_OK;
}

HRESULT SyncAudioTransform::GetOutputStatus(DWORD *flags) {
  if (!flags) return E_POINTER;
  std::lock_guard lock(state_mutex_);
  if (!types_ready()) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = held_.empty() ? DWORD{0} : DWORD{MFT_OUTPUT_STATUS_SAMPLE_READY};
  return S_OK;
}

HRESULT SyncAudioTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
  return guarded([&]() -> HRESULT {
    switch (message) {
      case MFT_MESSAGE_COMMAND_DRAIN:
        // Everything held becomes output now; ProcessOutput hands it out.
        return with_codec([&] {
          // Filled with no lock held, then moved into the queue behind any units already waiting.
          std::vector<HeldOutput> drained;
          work_on_drain(drained);
          std::lock_guard lock(state_mutex_);
          for (HeldOutput &unit : drained) held_.push_back(std::move(unit));
          return S_OK;
        });
      case MFT_MESSAGE_COMMAND_FLUSH:
        return with_codec([&] {
          work_on_flush();
          // Declared before the lock, so it is destroyed after it: the old units are freed with
          // state_mutex_ released.
          std::deque<HeldOutput> dropped;
          std::lock_guard lock(state_mutex_);
          dropped.swap(held_);
          return S_OK;
        });
      case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        return with_codec([&] {
          work_on_begin_streaming();
          return S_OK;
        });
      case MFT_MESSAGE_SET_D3D_MANAGER:
        return E_NOTIMPL;  // audio in system memory only
      case MFT_MESSAGE_NOTIFY_END_STREAMING:
      case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
      case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return S_OK;
      default:
        return E_NOTIMPL;
    }
  });
}

HRESULT SyncAudioTransform::ProcessInput(DWORD stream, IMFSample *sample, DWORD) {
  return guarded([&]() -> HRESULT {
    if (!sample) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    {
      std::lock_guard lock(state_mutex_);
      if (!types_ready()) return MF_E_TRANSFORM_TYPE_NOT_SET;
      // Output waiting to be collected comes first.
      if (!held_.empty()) return MF_E_NOTACCEPTING;
    }
    return with_codec(
        [&] {
          std::vector<HeldOutput> made;
          // Units made before a failure are still queued, and the failure code is returned after
          // that.
          const HRESULT hr = work_on_input(sample, made);
          std::lock_guard lock(state_mutex_);
          for (HeldOutput &unit : made) held_.push_back(std::move(unit));
          return hr;
        },
        MF_E_NOTACCEPTING);
  });
}

HRESULT SyncAudioTransform::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) {
  return guarded([&]() -> HRESULT {
    if (!buffers || !status) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    *status = 0;
    buffers[0].dwStatus = 0;
    buffers[0].pEvents = nullptr;
    HeldOutput unit;
    {
      std::lock_guard lock(state_mutex_);
      if (!types_ready()) return MF_E_TRANSFORM_TYPE_NOT_SET;
      if (held_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
      // The front unit is checked before it is taken, so when its format is not the current output
      // type it stays queued for a later call.
      if (HRESULT hr = check_output_format(held_.front()); hr != S_OK) return hr;
      // The caller supplies the sample: this transform never brings its own.
      if (!buffers[0].pSample) return E_INVALIDARG;
      // Moved out of the queue so that the caller's sample is written with no lock held.
      unit = std::move(held_.front());
      held_.pop_front();
    }
    const HRESULT hr = emu::write_caller_sample(buffers[0].pSample, unit.bytes.data(),
                                                unit.bytes.size(), unit.timing);
    std::lock_guard lock(state_mutex_);
    if (FAILED(hr)) {
      // Not handed out: it stays first in line.
      held_.push_front(std::move(unit));
      return hr;
    }
    // With three units held and none added, the first two calls set this flag and the third leaves
    // the status 0.
    if (!held_.empty()) buffers[0].dwStatus = MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
    return S_OK;
  });
}

}  // namespace platform::codecs
