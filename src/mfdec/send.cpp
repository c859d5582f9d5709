// Sending one access unit: into a sample, then queued for an asynchronous
// transform or offered at once to a synchronous one.
#include <cstring>

#include "mfdec/decoder_log.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/hresult_text.h"
#include "mfhost/sample_time.h"

namespace quorix::mfdec {
namespace {

// Offers to a synchronous transform before a unit still refused is dropped.
constexpr int kMaxOffers = 64;

// A sample holding a copy of the unit; null when a buffer or the sample
// cannot be made.
ComRef<IMFSample> make_unit_sample(const uint8_t *data, int32_t length, int64_t timestamp_us,
                                   int32_t keyframe) {
  const DWORD size = static_cast<DWORD>(length);
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(MFCreateMemoryBuffer(size, buffer.put())) || !buffer) return {};
  BYTE *bytes = nullptr;
  if (FAILED(buffer->Lock(&bytes, nullptr, nullptr)) || !bytes) return {};
  std::memcpy(bytes, data, size);
  buffer->Unlock();
  buffer->SetCurrentLength(size);
  ComRef<IMFSample> sample;
  if (FAILED(MFCreateSample(sample.put())) || !sample) return {};
  sample->AddBuffer(buffer.get());
  sample->SetSampleTime(mfhost::to_sample_time(timestamp_us));
  sample->SetSampleDuration(0);
  if (keyframe) sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
  return sample;
}

}  // namespace

int32_t send_unit(VideoDecoderShim *decoder, const uint8_t *data, int32_t length,
                  int64_t timestamp_us, int32_t keyframe) noexcept {
  if (!decoder || !data || length <= 0) return -1;
  ComRef<IMFSample> sample = make_unit_sample(data, length, timestamp_us, keyframe);
  if (!sample) return -1;
  if (decoder->async) {
    // The transform takes it when it next asks for input (receive, drain).
    try {
      decoder->input_queue.push_back(std::move(sample));
    } catch (...) {
      return -1;
    }
    return 0;
  }
  HRESULT hr = S_OK;
  for (int offers = 1;; ++offers) {
    hr = decoder->transform->ProcessInput(0, sample.get(), 0);
    if (hr != MF_E_NOTACCEPTING) break;
    // Refused while output waits: take it, then offer again.
    pull_output(*decoder);
    if (offers == kMaxOffers) break;
  }
  sample.reset();
  if (hr == S_OK) return 0;
  decoder_log.debug(messages::kSendProcessInput, mfhost::hresult_bits(hr));
  // Still refused after every offer, the unit is dropped.
  return SUCCEEDED(hr) || hr == MF_E_NOTACCEPTING ? 0 : -1;
}

}  // namespace quorix::mfdec
