#include "platform/codecs/packet_sample.h"

#include <cstring>

#include "common/com_ref.h"

namespace platform::codecs {

HRESULT make_packet_sample(const EncodedPacket &packet, IMFSample **sample) {
  if (!sample) return E_POINTER;
  if (packet.data.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  const DWORD size = static_cast<DWORD>(packet.data.size());
  ComRef<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(size, buffer.put());
  if (FAILED(hr)) return hr;
  BYTE *data = nullptr;
  DWORD max_length = 0, length = 0;
  hr = buffer->Lock(&data, &max_length, &length);
  if (FAILED(hr)) return hr;
  if (size > 0 && data) std::memcpy(data, packet.data.data(), size);
  buffer->Unlock();
  hr = buffer->SetCurrentLength(size);
  if (FAILED(hr)) return hr;

  ComRef<IMFSample> made;
  hr = MFCreateSample(made.put());
  if (SUCCEEDED(hr)) hr = made->AddBuffer(buffer.get());
  if (SUCCEEDED(hr) && packet.timing.time) hr = made->SetSampleTime(*packet.timing.time);
  if (SUCCEEDED(hr) && packet.timing.duration) {
    hr = made->SetSampleDuration(*packet.timing.duration);
  }
  if (SUCCEEDED(hr) && packet.keyframe) hr = made->SetUINT32(MFSampleExtension_CleanPoint, 1);
  if (FAILED(hr)) return hr;
  *sample = made.detach();
  return S_OK;
}

}  // namespace platform::codecs
