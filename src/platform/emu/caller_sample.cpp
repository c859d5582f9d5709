#include "platform/emu/caller_sample.h"

#include <cstring>

#include "common/com_ref.h"

namespace platform::emu {

HRESULT write_caller_sample(IMFSample *sample, const void *bytes, std::size_t size,
                            const SampleTiming &timing) {
  if (!sample || (!bytes && size > 0)) return E_POINTER;
  DWORD buffers = 0;
  if (FAILED(sample->GetBufferCount(&buffers)) || buffers == 0) return E_INVALIDARG;
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = sample->ConvertToContiguousBuffer(buffer.put());
  if (FAILED(hr)) return hr;
  BYTE *data = nullptr;
  DWORD room = 0;
  hr = buffer->Lock(&data, &room, nullptr);
  if (FAILED(hr)) return hr;
  if (room < size) {
    buffer->Unlock();
    return MF_E_BUFFERTOOSMALL;
  }
  if (size > 0) std::memcpy(data, bytes, size);
  buffer->Unlock();
  hr = buffer->SetCurrentLength(static_cast<DWORD>(size));
  if (SUCCEEDED(hr) && timing.time) hr = sample->SetSampleTime(*timing.time);
  if (SUCCEEDED(hr) && timing.duration) hr = sample->SetSampleDuration(*timing.duration);
  return hr;
}

}  // namespace platform::emu
