#include "platform/codecs/aac_decoder_transform.h"

#include <memory>
#include <span>

#include "platform/codecs/audio_media_type.h"
#include "platform/codecs/av_aac_decoder.h"
#include "platform/codecs/sync_audio_transform.h"
#include "platform/mmreg.h"

namespace platform::codecs {
namespace {

// The HEAACWAVEINFO fields after WAVEFORMATEX that lead MF_MT_USER_DATA.
constexpr size_t kWaveInfoTail = sizeof(HEAACWAVEINFO) - sizeof(WAVEFORMATEX);
// The longest block one access unit decodes to: 1024 frames, doubled by SBR.
constexpr DWORD kMaxFramesPerUnit = 2048;
constexpr int64_t kUnitsPerSecond = 10000000;

struct AudioFormat {
  int sample_rate = 0;
  int channels = 0;
  bool operator==(const AudioFormat &) const = default;
};

class AacDecoderTransform final : public SyncAudioTransform {
 public:
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                  IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (index > 0) return MF_E_NO_MORE_TYPES;
    AudioTypeFields fields;
    fields.subtype = MFAudioFormat_AAC;
    fields.aac_payload_type = 0;
    return guarded([&] { return make_audio_type(fields, type); });
  }

  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                   IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!decoder_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (index > 0) return MF_E_NO_MORE_TYPES;
    return guarded([&] { return make_audio_type(float_type(offered_), type); });
  }

  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    return guarded([&]() -> HRESULT {
      if (!type) {
        return with_codec([&] {
          std::lock_guard lock(state_mutex_);
          decoder_.reset();
          output_.reset();
          return S_OK;
        });
      }
      if (!is_audio_of(type, MFAudioFormat_AAC)) return MF_E_INVALIDMEDIATYPE;
      if (uint32_of(type, MF_MT_AAC_PAYLOAD_TYPE).value_or(0) != 0) return MF_E_INVALIDMEDIATYPE;
      const std::optional<std::vector<uint8_t>> user_data = user_data_of(type);
      // Payload type 0 (raw) in the 12 bytes too, and a configuration behind them.
      if (!user_data || user_data->size() <= kWaveInfoTail || (*user_data)[0] != 0 ||
          (*user_data)[1] != 0)
        return MF_E_INVALIDMEDIATYPE;
      return with_codec([&]() -> HRESULT {
        std::unique_ptr<AvAacDecoder> decoder =
            AvAacDecoder::open(std::span(*user_data).subspan(kWaveInfoTail));
        if (!decoder) return MF_E_INVALIDMEDIATYPE;
        AudioFormat given{
            static_cast<int>(uint32_of(type, MF_MT_AUDIO_SAMPLES_PER_SECOND).value_or(0)),
            static_cast<int>(uint32_of(type, MF_MT_AUDIO_NUM_CHANNELS).value_or(0))};
        if (given.sample_rate <= 0) given.sample_rate = decoder->configured_rate();
        if (given.channels <= 0) given.channels = decoder->configured_channels();
        if (given.sample_rate <= 0 || given.channels <= 0) return MF_E_INVALIDMEDIATYPE;
        if (flags & MFT_SET_TYPE_TEST_ONLY) return S_OK;
        AudioTypeFields fields;
        fields.subtype = MFAudioFormat_AAC;
        fields.sample_rate = static_cast<UINT32>(given.sample_rate);
        fields.channels = static_cast<UINT32>(given.channels);
        fields.aac_payload_type = 0;
        fields.user_data = *user_data;
        std::lock_guard lock(state_mutex_);
        decoder_ = std::move(decoder);
        input_type_fields_ = std::move(fields);
        offered_ = given;
        output_.reset();
        return S_OK;
      });
    });
  }

  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    return guarded([&]() -> HRESULT {
      std::lock_guard lock(state_mutex_);
      if (working()) return MF_E_INVALIDREQUEST;
      if (!type) {
        output_.reset();
        return S_OK;
      }
      if (!decoder_) return MF_E_TRANSFORM_TYPE_NOT_SET;
      if (!is_audio_of(type, MFAudioFormat_Float)) return MF_E_INVALIDMEDIATYPE;
      const auto states = [&](REFGUID key, UINT32 expected) {
        const std::optional<UINT32> value = uint32_of(type, key);
        return !value || *value == expected;
      };
      const UINT32 rate = static_cast<UINT32>(offered_.sample_rate);
      const UINT32 channels = static_cast<UINT32>(offered_.channels);
      if (!states(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate) ||
          !states(MF_MT_AUDIO_NUM_CHANNELS, channels) || !states(MF_MT_AUDIO_BITS_PER_SAMPLE, 32))
        return MF_E_INVALIDMEDIATYPE;
      if (!(flags & MFT_SET_TYPE_TEST_ONLY)) output_ = offered_;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!decoder_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return guarded([&] { return make_audio_type(input_type_fields_, type); });
  }

  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    if (!output_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    return guarded([&] { return make_audio_type(float_type(*output_), type); });
  }

 protected:
  bool types_ready() const override { return decoder_ && output_; }

  DWORD output_unit_size() const override {
    const AudioFormat &format = output_ ? *output_ : offered_;
    return kMaxFramesPerUnit * static_cast<DWORD>(format.channels) * sizeof(float);
  }

  HRESULT check_output_format(const HeldOutput &unit) override {
    const AudioFormat found{unit.sample_rate, unit.channels};
    if (output_ && *output_ == found) return S_OK;
    // The stream is not what the output type says: the caller chooses again
    // among the types of the format found.
    offered_ = found;
    output_.reset();
    return MF_E_TRANSFORM_STREAM_CHANGE;
  }

  HRESULT work_on_input(IMFSample *sample, std::vector<HeldOutput> &out) override {
    std::optional<LONGLONG> time;
    if (!decoder_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    if (HRESULT hr = read_input(sample, unit_, time); FAILED(hr)) return hr;
    if (unit_.empty()) return S_OK;
    std::vector<DecodedAudio> blocks;
    const bool decoded = decoder_->decode(unit_, time, blocks);
    hold(blocks, out);
    return decoded ? S_OK : MF_E_INVALID_STREAM_DATA;
  }

  void work_on_drain(std::vector<HeldOutput> &out) override {
    if (!decoder_) return;
    std::vector<DecodedAudio> blocks;
    decoder_->drain(blocks);
    hold(blocks, out);
  }

  void work_on_flush() override {
    if (decoder_) decoder_->flush();
  }

 private:
  static AudioTypeFields float_type(const AudioFormat &format) {
    AudioTypeFields fields;
    fields.subtype = MFAudioFormat_Float;
    fields.sample_rate = static_cast<UINT32>(format.sample_rate);
    fields.channels = static_cast<UINT32>(format.channels);
    fields.bits_per_sample = 32;
    fields.block_alignment = fields.channels * 4;
    fields.bytes_per_second = fields.sample_rate * fields.channels * 4;
    return fields;
  }

  static void hold(std::vector<DecodedAudio> &blocks, std::vector<HeldOutput> &out) {
    for (DecodedAudio &block : blocks) {
      HeldOutput unit;
      unit.bytes = std::move(block.bytes);
      unit.timing.time = block.time;
      unit.timing.duration =
          static_cast<int64_t>(block.frames) * kUnitsPerSecond / block.sample_rate;
      unit.sample_rate = block.sample_rate;
      unit.channels = block.channels;
      out.push_back(std::move(unit));
    }
  }

  // Set with the input type; only the call that holds the codec uses it.
  std::unique_ptr<AvAacDecoder> decoder_;
  std::vector<uint8_t> unit_;  // the unit being decoded, kept from call to call
  AudioTypeFields input_type_fields_;
  AudioFormat offered_;                // what GetOutputAvailableType offers
  std::optional<AudioFormat> output_;  // the output type set, if any
};

}  // namespace

HRESULT create_aac_decoder_transform(IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ComRef<AacDecoderTransform> decoder = emu::make_com<AacDecoderTransform>();
  if (!decoder) return E_OUTOFMEMORY;
  *transform = decoder.detach();
  return S_OK;
}

}  // namespace platform::codecs
