#include "platform/codecs/aac_encoder_transform.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/codecs/audio_media_type.h"
#include "platform/codecs/av_aac_encoder.h"
#include "platform/codecs/sync_audio_transform.h"
#include "platform/mmreg.h"

namespace platform::codecs {
namespace {

constexpr UINT32 kSampleRates[] = {48000, 44100};
constexpr UINT32 kChannelCounts[] = {2, 1};
constexpr UINT32 kBytesPerSecond[] = {24000, 20000, 16000, 12000};
// AAC Profile, level 2: the indication the platform's encoder writes.
constexpr UINT32 kProfileLevel = 0x29;
// The largest raw unit AAC allows: 6144 bits a channel.
constexpr DWORD kMaxUnitBytesPerChannel = 768;

template <typename Range>
bool listed(const Range &range, UINT32 value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

struct PcmFormat {
  UINT32 sample_rate = 0;
  UINT32 channels = 0;
  bool operator==(const PcmFormat &) const = default;
};

struct AacFormat {
  PcmFormat pcm;
  UINT32 bytes_per_second = 0;
  std::vector<uint8_t> user_data;  // the 12 bytes, then the AudioSpecificConfig
};

// The rate and channel count of a type, when the encoder takes them.
std::optional<PcmFormat> accepted_format(IMFMediaType *type) {
  const std::optional<UINT32> rate = uint32_of(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
  const std::optional<UINT32> channels = uint32_of(type, MF_MT_AUDIO_NUM_CHANNELS);
  if (!rate || !channels || !listed(kSampleRates, *rate) || !listed(kChannelCounts, *channels))
    return std::nullopt;
  return PcmFormat{*rate, *channels};
}

// Whether the type leaves `key` out or states `expected`.
bool absent_or(IMFMediaType *type, REFGUID key, UINT32 expected) {
  const std::optional<UINT32> value = uint32_of(type, key);
  return !value || *value == expected;
}

AudioTypeFields pcm_type(const PcmFormat &format) {
  AudioTypeFields fields;
  fields.subtype = MFAudioFormat_PCM;
  fields.sample_rate = format.sample_rate;
  fields.channels = format.channels;
  fields.bits_per_sample = 16;
  fields.block_alignment = format.channels * 2;
  fields.bytes_per_second = format.sample_rate * format.channels * 2;
  return fields;
}

AudioTypeFields aac_type(const PcmFormat &format, UINT32 bytes_per_second,
                         std::vector<uint8_t> user_data) {
  AudioTypeFields fields;
  fields.subtype = MFAudioFormat_AAC;
  fields.sample_rate = format.sample_rate;
  fields.channels = format.channels;
  fields.bits_per_sample = 16;
  fields.block_alignment = 1;
  fields.bytes_per_second = bytes_per_second;
  fields.aac_payload_type = 0;
  fields.aac_profile_level = kProfileLevel;
  fields.user_data = std::move(user_data);
  return fields;
}

// The 12 bytes of HEAACWAVEINFO after WAVEFORMATEX (payload type 0, the
// profile and level, no structure type), then the AudioSpecificConfig.
std::vector<uint8_t> user_data_for(const std::vector<uint8_t> &config) {
  HEAACWAVEINFO info{};
  info.wPayloadType = 0;
  info.wAudioProfileLevelIndication = kProfileLevel;
  const auto *tail = reinterpret_cast<const uint8_t *>(&info) + sizeof(WAVEFORMATEX);
  std::vector<uint8_t> data(tail, tail + (sizeof(HEAACWAVEINFO) - sizeof(WAVEFORMATEX)));
  data.insert(data.end(), config.begin(), config.end());
  return data;
}

class AacEncoderTransform final : public SyncAudioTransform {
 public:
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                  IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (output_) {
      if (index > 0) return MF_E_NO_MORE_TYPES;
      return guarded([&] { return make_audio_type(pcm_type(output_->pcm), type); });
    }
    if (index >= std::size(kSampleRates) * std::size(kChannelCounts)) return MF_E_NO_MORE_TYPES;
    const PcmFormat format{kSampleRates[index / std::size(kChannelCounts)],
                           kChannelCounts[index % std::size(kChannelCounts)]};
    return guarded([&] { return make_audio_type(pcm_type(format), type); });
  }

  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                   IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!input_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (index >= std::size(kBytesPerSecond)) return MF_E_NO_MORE_TYPES;
    return guarded(
        [&] { return make_audio_type(aac_type(*input_, kBytesPerSecond[index], {}), type); });
  }

  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(state_mutex_);
      if (working()) return MF_E_INVALIDREQUEST;
      if (!type) {
        input_.reset();
        return S_OK;
      }
      const std::optional<PcmFormat> format = accepted_format(type);
      if (!is_audio_of(type, MFAudioFormat_PCM) || !format ||
          uint32_of(type, MF_MT_AUDIO_BITS_PER_SAMPLE) != 16u ||
          !absent_or(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, format->channels * 2) ||
          !absent_or(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND,
                     format->sample_rate * format->channels * 2))
        return MF_E_INVALIDMEDIATYPE;
      if (output_ && output_->pcm != *format) return MF_E_INVALIDMEDIATYPE;
      if (!(flags & MFT_SET_TYPE_TEST_ONLY)) input_ = format;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    return guarded([&]() -> HRESULT {
      if (!type) {
        return with_codec([&] {
          std::lock_guard lock(state_mutex_);
          output_.reset();
          encoder_.reset();
          return S_OK;
        });
      }
      const std::optional<PcmFormat> format = accepted_format(type);
      const std::optional<UINT32> bytes_per_second =
          uint32_of(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND);
      if (!is_audio_of(type, MFAudioFormat_AAC) || !format || !bytes_per_second ||
          !listed(kBytesPerSecond, *bytes_per_second) ||
          !absent_or(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 16) ||
          !absent_or(type, MF_MT_AAC_PAYLOAD_TYPE, 0))
        return MF_E_INVALIDMEDIATYPE;
      {
        std::lock_guard lock(state_mutex_);
        if (input_ && *input_ != *format) return MF_E_INVALIDMEDIATYPE;
      }
      if (flags & MFT_SET_TYPE_TEST_ONLY) return S_OK;
      return with_codec([&]() -> HRESULT {
        std::unique_ptr<AvAacEncoder> encoder =
            AvAacEncoder::open(static_cast<int>(format->sample_rate),
                               static_cast<int>(format->channels), int64_t{*bytes_per_second} * 8);
        if (!encoder) return MF_E_INVALIDMEDIATYPE;
        std::vector<uint8_t> user_data = user_data_for(encoder->audio_specific_config());
        // The caller reads the configuration from the type it set.
        HRESULT hr =
            type->SetBlob(MF_MT_USER_DATA, user_data.data(), static_cast<UINT32>(user_data.size()));
        if (FAILED(hr)) return hr;
        std::lock_guard lock(state_mutex_);
        if (input_ && *input_ != *format) return MF_E_INVALIDMEDIATYPE;
        encoder_ = std::move(encoder);
        output_ = AacFormat{*format, *bytes_per_second, std::move(user_data)};
        return S_OK;
      });
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!input_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return guarded([&] { return make_audio_type(pcm_type(*input_), type); });
  }

  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!output_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return guarded([&] {
      return make_audio_type(aac_type(output_->pcm, output_->bytes_per_second, output_->user_data),
                             type);
    });
  }

 protected:
  bool types_ready() const override { return input_ && output_ && encoder_; }

  DWORD output_unit_size() const override {
    const UINT32 channels = output_ ? output_->pcm.channels : input_ ? input_->channels : 2;
    return kMaxUnitBytesPerChannel * channels;
  }

  HRESULT work_on_input(IMFSample *sample, std::vector<HeldOutput> &out) override {
    std::vector<uint8_t> bytes;
    std::optional<LONGLONG> time;
    if (!encoder_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (HRESULT hr = read_input(sample, bytes, time); FAILED(hr)) return hr;
    const size_t frame_bytes = 2 * static_cast<size_t>(channels_in_use());
    if (bytes.size() % frame_bytes != 0) return MF_E_INVALID_STREAM_DATA;
    const size_t frames = bytes.size() / frame_bytes;
    if (frames == 0) return S_OK;
    std::vector<int16_t> pcm(frames * channels_in_use());
    std::memcpy(pcm.data(), bytes.data(), bytes.size());
    std::vector<EncodedUnit> units;
    const bool encoded = encoder_->encode(pcm.data(), frames, time, units);
    hold(units, out);
    return encoded ? S_OK : E_FAIL;
  }

  void work_on_drain(std::vector<HeldOutput> &out) override {
    if (!encoder_) return;
    std::vector<EncodedUnit> units;
    encoder_->drain(units);
    hold(units, out);
  }

  void work_on_flush() override {
    if (encoder_) encoder_->flush();
  }

 private:
  // Only the call that holds the codec asks; the types cannot change then.
  UINT32 channels_in_use() const { return output_->pcm.channels; }

  void hold(std::vector<EncodedUnit> &units, std::vector<HeldOutput> &out) const {
    for (EncodedUnit &encoded : units) {
      HeldOutput unit;
      unit.bytes = std::move(encoded.bytes);
      unit.timing.time = encoded.time;
      unit.timing.duration = encoded.duration;
      unit.sample_rate = static_cast<int>(output_->pcm.sample_rate);
      unit.channels = static_cast<int>(output_->pcm.channels);
      out.push_back(std::move(unit));
    }
  }

  std::optional<PcmFormat> input_;
  std::optional<AacFormat> output_;
  std::unique_ptr<AvAacEncoder> encoder_;  // opened with the output type
};

}  // namespace

HRESULT create_aac_encoder_transform(IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AacEncoderTransform> encoder = emu::make_com<AacEncoderTransform>();
  if (!encoder) return E_OUTOFMEMORY;
  *transform = encoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
