// The AAC operations behind the exports, and the small steps the decoder
// and encoder take alike.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "common/com_ref.h"
#include "mfaac/records.h"
#include "platform/mf.h"
#include "quorix_codecs.h"

namespace quorix::mfaac {

// Decoder.
AacDecoderShim *create_decoder(const uint8_t *asc, int32_t asc_len, uint32_t rate,
                               uint32_t channels) noexcept;
int32_t send_unit(AacDecoderShim *decoder, const uint8_t *data, int32_t len, int64_t pts) noexcept;
int32_t receive_pcm(AacDecoderShim *decoder, AacDecoderOutput *output) noexcept;

// Encoder.
AacEncoderShim *create_encoder(uint32_t rate, uint32_t channels, int32_t bitrate) noexcept;
int32_t get_asc(const AacEncoderShim *encoder, uint8_t *destination, int32_t capacity) noexcept;
int32_t send_pcm(AacEncoderShim *encoder, const float *pcm, int32_t frames, int64_t pts) noexcept;
int32_t receive_unit(AacEncoderShim *encoder, AacEncoderOutput *output) noexcept;

// A zero-initialised record, or null when memory runs out.
template <typename Record>
std::unique_ptr<Record> make_record() noexcept {
  return std::unique_ptr<Record>(new (std::nothrow) Record{});
}

// A sample holding one memory buffer of `size` bytes that `fill` writes
// (between Lock and Unlock), its current length set; null when the buffer,
// its lock or the sample fails.
template <typename Fill>
ComRef<IMFSample> make_input_sample(DWORD size, Fill &&fill) noexcept {
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(MFCreateMemoryBuffer(size, buffer.put())) || !buffer) return {};
  BYTE *bytes = nullptr;
  if (FAILED(buffer->Lock(&bytes, nullptr, nullptr)) || !bytes) return {};
  fill(bytes);
  buffer->Unlock();
  buffer->SetCurrentLength(size);
  ComRef<IMFSample> sample;
  if (FAILED(MFCreateSample(sample.put())) || !sample) return {};
  sample->AddBuffer(buffer.get());
  return sample;
}

// What send returns for the result of ProcessInput: 0 taken, 1 not now
// (MF_E_NOTACCEPTING: receive, then send the same input again), -1 refused.
inline int32_t input_result(HRESULT hr) noexcept {
  if (SUCCEEDED(hr)) return 0;
  return hr == MF_E_NOTACCEPTING ? 1 : -1;
}

}  // namespace quorix::mfaac
