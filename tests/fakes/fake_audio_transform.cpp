#include "fakes/fake_audio_transform.h"

#include "common/com_ref.h"
#include "platform/emu/caller_sample.h"
#include "platform/emu/transform_base.h"

namespace quorix::fakes {
namespace {

std::optional<UINT32> read_uint32(IMFMediaType *type, REFGUID key) {
  UINT32 value = 0;
  if (FAILED(type->GetUINT32(key, &value))) return std::nullopt;
  return value;
}

ComRef<IMFMediaType> make_type(const FakeAudioType &offer) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put()))) return {};
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, offer.subtype);
  if (offer.sample_rate) type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, *offer.sample_rate);
  if (offer.channels) type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, *offer.channels);
  return type;
}

// Marks the output types the fake offers with their index in its list.
constexpr GUID kOfferIndex = {
    0x2e7b19c4, 0x58d0, 0x4a3e, {0x8b, 0x61, 0x0c, 0x9f, 0x37, 0xd2, 0x14, 0xa6}};

class FakeAudioTransform final : public platform::emu::TransformBase<> {
 public:
  explicit FakeAudioTransform(std::shared_ptr<FakeAudioState> state) : state_(std::move(state)) {
    ++state_->alive;
  }
  ~FakeAudioTransform() override { --state_->alive; }

  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    *info = MFT_INPUT_STREAM_INFO{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    *info = MFT_OUTPUT_STREAM_INFO{};
    if (state_->script.provides_samples) info->dwFlags = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    info->cbSize = state_->script.output_size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType **) override {
    return MF_E_NO_MORE_TYPES;
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD index,
                                                   IMFMediaType **type) override {
    if (!type) return E_POINTER;
    const std::vector<FakeAudioType> &offers = offered();
    if (index >= offers.size()) return MF_E_NO_MORE_TYPES;
    ComRef<IMFMediaType> made = make_type(offers[index]);
    if (!made) return E_OUTOFMEMORY;
    made->SetUINT32(kOfferIndex, index);
    *type = made.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType *type, DWORD) override {
    if (!type || state_->script.reject_input_type) return MF_E_INVALIDMEDIATYPE;
    FakeAudioState &s = *state_;
    UINT32 size = 0;
    s.input_user_data.reset();
    if (SUCCEEDED(type->GetBlobSize(MF_MT_USER_DATA, &size))) {
      std::vector<uint8_t> data(size);
      if (size == 0 || SUCCEEDED(type->GetBlob(MF_MT_USER_DATA, data.data(), size, nullptr)))
        s.input_user_data = std::move(data);
    }
    s.input_rate = read_uint32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    s.input_channels = read_uint32(type, MF_MT_AUDIO_NUM_CHANNELS);
    s.input_bits = read_uint32(type, MF_MT_AUDIO_BITS_PER_SAMPLE);
    s.input_block_align = read_uint32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT);
    s.input_bytes_per_second = read_uint32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND);
    s.input_payload_type = read_uint32(type, MF_MT_AAC_PAYLOAD_TYPE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType *type, DWORD) override {
    FakeAudioState &s = *state_;
    ++s.set_output_type_calls;
    if (!type || s.script.reject_output_type) return MF_E_INVALIDMEDIATYPE;
    // One of the fake's own offers: taken as the script says.
    UINT32 index = 0;
    if (SUCCEEDED(type->GetUINT32(kOfferIndex, &index)) &&
        (index >= offered().size() || !offered()[index].accepted))
      return MF_E_INVALIDMEDIATYPE;
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &s.output_subtype))) s.output_subtype = GUID_NULL;
    s.output_rate = read_uint32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    s.output_channels = read_uint32(type, MF_MT_AUDIO_NUM_CHANNELS);
    s.output_bits = read_uint32(type, MF_MT_AUDIO_BITS_PER_SAMPLE);
    s.output_bytes_per_second = read_uint32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND);
    s.output_payload_type = read_uint32(type, MF_MT_AAC_PAYLOAD_TYPE);
    if (const auto &data = s.script.output_user_data)
      type->SetBlob(MF_MT_USER_DATA, data->data(), static_cast<UINT32>(data->size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
    state_->messages.push_back(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *sample, DWORD) override {
    if (!sample) return E_POINTER;
    FakeAudioState &s = *state_;
    if (s.not_accepting > 0) {
      --s.not_accepting;
      return MF_E_NOTACCEPTING;
    }
    FakeAudioState::Input input;
    ComRef<IMFMediaBuffer> buffer;
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(buffer.put()))) {
      BYTE *bytes = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
        input.bytes.assign(bytes, bytes + length);
        buffer->Unlock();
      }
    }
    LONGLONG value = 0;
    if (SUCCEEDED(sample->GetSampleTime(&value))) input.time = value;
    if (SUCCEEDED(sample->GetSampleDuration(&value))) input.duration = value;
    s.inputs.push_back(std::move(input));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override {
    if (!buffers || !status || count != 1) return E_INVALIDARG;
    FakeAudioState &s = *state_;
    *status = 0;
    s.supplied_sample = buffers[0].pSample != nullptr;
    s.supplied_buffer_capacity = 0;
    if (buffers[0].pSample) {
      ComRef<IMFMediaBuffer> buffer;
      if (SUCCEEDED(buffers[0].pSample->GetBufferByIndex(0, buffer.put())))
        buffer->GetMaxLength(&s.supplied_buffer_capacity);
    }
    if (FAILED(s.process_output_result)) return s.process_output_result;
    if (s.stream_changes > 0) {
      --s.stream_changes;
      changed_ = true;
      return MF_E_TRANSFORM_STREAM_CHANGE;
    }
    if (s.blocks.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    FakeAudioBlock block = std::move(s.blocks.front());
    s.blocks.pop_front();
    platform::emu::SampleTiming timing;
    timing.time = block.time;
    if (s.script.provides_samples) {
      ComRef<IMFSample> made;
      ComRef<IMFMediaBuffer> buffer;
      if (FAILED(MFCreateSample(made.put())) ||
          FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(block.bytes.size()), buffer.put())))
        return E_OUTOFMEMORY;
      made->AddBuffer(buffer.get());
      HRESULT hr = platform::emu::write_caller_sample(made.get(), block.bytes.data(),
                                                      block.bytes.size(), timing);
      if (FAILED(hr)) return hr;
      buffers[0].pSample = made.detach();
      return S_OK;
    }
    if (!buffers[0].pSample) return E_INVALIDARG;
    return platform::emu::write_caller_sample(buffers[0].pSample, block.bytes.data(),
                                              block.bytes.size(), timing);
  }

 private:
  const std::vector<FakeAudioType> &offered() const {
    return changed_ ? state_->script.output_types_after_change : state_->script.output_types;
  }

  std::shared_ptr<FakeAudioState> state_;
  bool changed_ = false;
};

platform::emu::TransformEntry audio_entry(AudioCategory category, int order) {
  platform::emu::TransformEntry entry;
  const bool decoder = category == AudioCategory::kDecoder;
  entry.category = decoder ? MFT_CATEGORY_AUDIO_DECODER : MFT_CATEGORY_AUDIO_ENCODER;
  entry.flags = MFT_ENUM_FLAG_SYNCMFT;
  entry.input_types = {{MFMediaType_Audio, decoder ? MFAudioFormat_AAC : MFAudioFormat_PCM}};
  entry.output_types = {{MFMediaType_Audio, decoder ? MFAudioFormat_Float : MFAudioFormat_AAC}};
  entry.friendly_name = decoder ? L"Fake AAC decoder" : L"Fake AAC encoder";
  entry.order = order;
  return entry;
}

}  // namespace

FakeAudioScript offering(std::vector<FakeAudioType> types) {
  FakeAudioScript script;
  script.output_types = std::move(types);
  return script;
}

FakeAudioType float_type(std::optional<UINT32> rate, std::optional<UINT32> channels) {
  return FakeAudioType{MFAudioFormat_Float, rate, channels, true};
}

FakeAudioTransforms::FakeAudioTransforms() : hidden_(platform::emu::test::BuiltinFilter{}) {}

std::shared_ptr<FakeAudioState> FakeAudioTransforms::add(AudioCategory category,
                                                         FakeAudioScript script) {
  auto state = std::make_shared<FakeAudioState>();
  state->script = std::move(script);
  auto entry = audio_entry(category, next_order_++);
  entry.factory = [state](IMFTransform **transform) -> HRESULT {
    if (!transform) return E_POINTER;
    ComRef<FakeAudioTransform> made = platform::emu::make_com<FakeAudioTransform>(state);
    if (!made) return E_OUTOFMEMORY;
    *transform = made.detach();
    return S_OK;
  };
  transforms_.add(std::move(entry));
  return state;
}

void FakeAudioTransforms::add_failing(AudioCategory category) {
  auto entry = audio_entry(category, next_order_++);
  entry.factory = [](IMFTransform **) { return E_FAIL; };
  transforms_.add(std::move(entry));
}

}  // namespace quorix::fakes
