// The AAC encoder handle: creation with the AudioSpecificConfig, sending
// float PCM as 16-bit samples, receiving access units.
#include <cstring>
#include <memory>

#include "mfaac/operations.h"
#include "mfaac/pcm16.h"
#include "mfaac/shared.h"
#include "mfhost/sample_time.h"

namespace quorix::mfaac {
namespace {

constexpr int32_t kDefaultBitrate = 128000;
// The supplied output sample when the transform states no size.
constexpr DWORD kDefaultUnitSize = 8192;
constexpr uint32_t kWaveInfoTail = 12;
constexpr uint32_t kMaxUserData = kWaveInfoTail + kAscCapacity;
constexpr int64_t kUnitsPerSecond = 10000000;

HRESULT set_input_type(IMFTransform *transform, uint32_t rate, uint32_t channels) noexcept {
  ComRef<IMFMediaType> type;
  HRESULT hr = MFCreateMediaType(type.put());
  if (FAILED(hr)) return hr;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
  type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
  type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * rate * 2);
  return transform->SetInputType(0, type.get(), 0);
}

// The AudioSpecificConfig behind the 12 bytes of the type's user data, when
// the transform wrote 13 to 76 bytes; nothing otherwise.
void read_config(IMFMediaType *type, AacEncoderShim &encoder) noexcept {
  UINT32 size = 0;
  if (FAILED(type->GetBlobSize(MF_MT_USER_DATA, &size))) size = 0;
  if (size <= kWaveInfoTail || size > kMaxUserData) return;
  uint8_t user_data[kMaxUserData] = {};
  if (FAILED(type->GetBlob(MF_MT_USER_DATA, user_data, size, nullptr))) return;
  encoder.asc_len = static_cast<int32_t>(size - kWaveInfoTail);
  std::memcpy(encoder.asc, user_data + kWaveInfoTail, static_cast<size_t>(encoder.asc_len));
}

// The output type: AAC at the handle's format and bitrate, raw payload. The
// transform writes the configuration into this very object.
bool set_output_type(AacEncoderShim &encoder, int32_t bitrate) noexcept {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put()))) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
  type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, encoder.sample_rate);
  type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, encoder.channels);
  type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, static_cast<UINT32>(bitrate / 8));
  type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
  if (FAILED(encoder.transform->SetOutputType(0, type.get(), 0))) return false;
  read_config(type.get(), encoder);
  return true;
}

}  // namespace

AacEncoderShim *create_encoder(uint32_t rate, uint32_t channels, int32_t bitrate) noexcept {
  if (channels != 1 && channels != 2) return nullptr;
  const int32_t bitrate_in_use = bitrate > 0 ? bitrate : kDefaultBitrate;
  mfhost::StartupHold startup(mf_startup_count);
  if (!startup.started()) return nullptr;
  std::unique_ptr<AacEncoderShim> encoder = make_record<AacEncoderShim>();
  if (!encoder) return nullptr;
  encoder->sample_rate = rate;
  encoder->channels = channels;
  encoder->transform =
      mfaac_find_transform(MFT_CATEGORY_AUDIO_ENCODER, MFAudioFormat_PCM, MFAudioFormat_AAC);
  if (!encoder->transform) return nullptr;
  if (FAILED(set_input_type(encoder->transform.get(), rate, channels))) return nullptr;
  if (!set_output_type(*encoder, bitrate_in_use)) return nullptr;
  start_streaming(encoder->transform.get());
  startup.hand_over();
  return encoder.release();
}

int32_t get_asc(const AacEncoderShim *encoder, uint8_t *destination, int32_t capacity) noexcept {
  if (!encoder || encoder->asc_len <= 0) return -1;
  if (!destination) return encoder->asc_len;
  if (capacity < encoder->asc_len) return -1;
  std::memcpy(destination, encoder->asc, static_cast<size_t>(encoder->asc_len));
  return encoder->asc_len;
}

int32_t send_pcm(AacEncoderShim *encoder, const float *pcm, int32_t frames, int64_t pts) noexcept {
  if (!encoder || !pcm || frames <= 0) return -1;
  // Counted in 64 bits: frames x channels x 2 can pass the 32-bit range.
  const int64_t values = static_cast<int64_t>(frames) * encoder->channels;
  const int64_t bytes = values * 2;
  if (bytes > static_cast<int64_t>(UINT32_MAX)) return -1;
  ComRef<IMFSample> sample = make_input_sample(static_cast<DWORD>(bytes), [&](BYTE *out) {
    for (int64_t i = 0; i < values; ++i) {
      const int16_t value = to_pcm16(pcm[i]);
      std::memcpy(out + 2 * i, &value, sizeof value);
    }
  });
  if (!sample) return -1;
  sample->SetSampleTime(mfhost::to_sample_time(pts));
  // A rate of 0 (should a transform take one) gives the sample no duration.
  if (encoder->sample_rate != 0)
    sample->SetSampleDuration(static_cast<int64_t>(frames) * kUnitsPerSecond /
                              encoder->sample_rate);
  const HRESULT hr = encoder->transform->ProcessInput(0, sample.get(), 0);
  return input_result(hr);
}

int32_t receive_unit(AacEncoderShim *encoder, AacEncoderOutput *output) noexcept {
  if (!encoder || !output) return -1;
  std::memset(output, 0, sizeof *output);
  ReceivedBlock block;
  switch (receive_block(encoder->transform.get(), {kDefaultUnitSize, false, false}, block)) {
    case ReceiveOutcome::kNoSample:
      return -1;
    case ReceiveOutcome::kNothing:
    case ReceiveOutcome::kStreamChange:
      return 0;
    case ReceiveOutcome::kBlock:
      break;
  }
  output->size = block.size;
  output->pts = block.pts;
  output->data = block.data.release();
  return 1;
}

}  // namespace quorix::mfaac
