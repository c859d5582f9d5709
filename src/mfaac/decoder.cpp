// The AAC decoder handle: creation, sending access units, receiving blocks.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mfaac/messages.h"
#include "mfaac/operations.h"
#include "mfaac/shared.h"
#include "mfhost/hresult_text.h"
#include "mfhost/sample_time.h"

namespace quorix::mfaac {
namespace {

using mfhost::hresult_bits;

// The HEAACWAVEINFO fields after WAVEFORMATEX that lead the input type's
// MF_MT_USER_DATA: raw payload, everything else 0.
constexpr size_t kWaveInfoTail = 12;
// The supplied output sample when the transform states no size.
constexpr DWORD kDefaultBlockSize = 65536;

// The input type: AAC at the given rate and channel count, raw payload, the
// configuration behind the 12 bytes. Returns the result the debug line shows.
HRESULT set_input_type(IMFTransform *transform, const uint8_t *asc, int32_t asc_len, uint32_t rate,
                       uint32_t channels) noexcept {
  ComRef<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(type.put());
  if (FAILED(hr)) return hr;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
  // The length in 64 bits: asc_len + 12 in 32 would overflow near the limit.
  const size_t user_data_size = static_cast<size_t>(asc_len) + kWaveInfoTail;
  std::vector<uint8_t> user_data;
  try {
    user_data.assign(user_data_size, 0);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(user_data.data() + kWaveInfoTail, asc, static_cast<size_t>(asc_len));
  hr = type->SetBlob(MF_MT_USER_DATA, user_data.data(), static_cast<UINT32>(user_data_size));
  if (FAILED(hr)) return hr;
  return transform->SetInputType(0, type.get(), 0);
}

// Frames of interleaved float in `size` bytes, a channel count of 0 counted
// as 1. The divisor is taken in 64 bits: the 2^30 channels a transform may
// state would wrap it to 0 in 32. No divisor, no frames.
uint32_t frames_in(uint32_t size, uint32_t channels) noexcept {
  const uint64_t frame_bytes = uint64_t{channels != 0 ? channels : 1u} * sizeof(float);
  return frame_bytes != 0 ? static_cast<uint32_t>(size / frame_bytes) : 0;
}

}  // namespace

AacDecoderShim *create_decoder(const uint8_t *asc, int32_t asc_len, uint32_t rate,
                               uint32_t channels) noexcept {
  if (!asc || asc_len < 2 || channels < 1 || channels > 8) return nullptr;
  mfhost::StartupHold startup(mf_startup_count);
  if (!startup.started()) return nullptr;
  std::unique_ptr<AacDecoderShim> decoder = make_record<AacDecoderShim>();
  if (!decoder) return nullptr;
  decoder->transform =
      mfaac_find_transform(MFT_CATEGORY_AUDIO_DECODER, MFAudioFormat_AAC, MFAudioFormat_Float);
  if (!decoder->transform) return nullptr;
  const HRESULT hr = set_input_type(decoder->transform.get(), asc, asc_len, rate, channels);
  decoder_log.debug(messages::kSetInputType, hresult_bits(hr), asc_len);
  if (FAILED(hr)) return nullptr;
  const bool output_set = mfaac_select_float_output(*decoder, rate, channels);
  decoder_log.debug(messages::kOutputDone, output_set ? 1 : 0,
                    static_cast<int>(decoder->sample_rate), static_cast<int>(decoder->channels));
  if (!output_set) return nullptr;
  start_streaming(decoder->transform.get());
  startup.hand_over();
  return decoder.release();
}

int32_t send_unit(AacDecoderShim *decoder, const uint8_t *data, int32_t len, int64_t pts) noexcept {
  if (!decoder || !data || len <= 0) return -1;
  ComRef<IMFSample> sample = make_input_sample(static_cast<DWORD>(len), [&](BYTE *bytes) {
    std::memcpy(bytes, data, static_cast<size_t>(len));
  });
  if (!sample) return -1;
  sample->SetSampleTime(mfhost::to_sample_time(pts));
  const HRESULT hr = decoder->transform->ProcessInput(0, sample.get(), 0);
  sample.reset();
  decoder_log.debug(messages::kProcessInput, hresult_bits(hr), len);
  return input_result(hr);
}

int32_t receive_pcm(AacDecoderShim *decoder, AacDecoderOutput *output) noexcept {
  if (!decoder || !output) return -1;
  std::memset(output, 0, sizeof *output);
  ReceivedBlock block;
  switch (receive_block(decoder->transform.get(), {kDefaultBlockSize, true, true}, block)) {
    case ReceiveOutcome::kNoSample:
      return -1;
    case ReceiveOutcome::kNothing:
      return 0;
    case ReceiveOutcome::kStreamChange:
      mfaac_select_float_output(*decoder, decoder->sample_rate, decoder->channels);
      return 2;
    case ReceiveOutcome::kBlock:
      break;
  }
  output->size = block.size;
  output->sample_rate = decoder->sample_rate;
  output->channels = decoder->channels;
  output->reserved = 0;
  output->frames = frames_in(block.size, decoder->channels);
  output->pts = block.pts;
  output->data = block.data.release();
  return 1;
}

}  // namespace quorix::mfaac
