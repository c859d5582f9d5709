#include "fakes/fake_encoder.h"

#include <cstring>

#include "platform/emu/com_object.h"
#include "platform/emu/transform_base.h"

namespace quorix::fakes {

// The part of a live fake the test reaches: posting events.
class FakeEncoder {
 public:
  virtual void post(MediaEventType type) = 0;

 protected:
  ~FakeEncoder() = default;
};

void FakeEncoderState::post_event(MediaEventType type) {
  if (live) live->post(type);
}

std::vector<uint8_t> fake_packet_bytes(int index) {
  // An Annex B start code and a made-up unit that names the input.
  return {0, 0, 0, 1, 0x65, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0xA5};
}

namespace {

using platform::emu::AsyncTransformBase;
using platform::emu::ComObject;
using platform::emu::TransformBase;

// An empty event collection, handed out with outputs to check that the
// caller releases it.
class EmptyCollection : public ComObject<IMFCollection> {
 public:
  HRESULT STDMETHODCALLTYPE GetElementCount(DWORD *count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetElement(DWORD, IUnknown **) override { return E_INVALIDARG; }
};

// Marks the output types a fake offers, with their index in its list.
constexpr GUID kFakeOfferIndex = {
    0x5f0a4e21, 0x7c3b, 0x4d19, {0x9a, 0x11, 0x2b, 0x6e, 0x40, 0x8c, 0x51, 0x03}};

ComRef<IMFMediaType> make_video_type(const GUID &subtype, const std::vector<uint8_t> &header) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put()))) return {};
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  if (!header.empty())
    type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, header.data(), static_cast<UINT32>(header.size()));
  return type;
}

template <typename Base>
class FakeEncoderImpl final : public Base, public FakeEncoder {
 public:
  explicit FakeEncoderImpl(std::shared_ptr<FakeEncoderState> state) : state_(std::move(state)) {
    ++state_->alive;
    state_->live = this;
  }
  ~FakeEncoderImpl() override {
    --state_->alive;
    if (state_->live == this) state_->live = nullptr;
    state_->held_samples = 0;
  }

  void post(MediaEventType type) override {
    if constexpr (kAsync) this->events().QueueEvent(type, GUID_NULL, S_OK, nullptr);
  }

  // ---- types --------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    *info = MFT_INPUT_STREAM_INFO{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    *info = MFT_OUTPUT_STREAM_INFO{};
    info->dwFlags =
        script().provides_samples ? DWORD{MFT_OUTPUT_STREAM_PROVIDES_SAMPLES} : DWORD{0};
    info->cbSize = script().output_buffer_size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD index,
                                                  IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (index != 0) return MF_E_NO_MORE_TYPES;
    *type = make_video_type(MFVideoFormat_NV12, {}).detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD index,
                                                   IMFMediaType **type) override {
    if (!type) return E_POINTER;
    const auto &list = script().available_output_types;
    if (index >= list.size()) return MF_E_NO_MORE_TYPES;
    ComRef<IMFMediaType> offer = make_video_type(subtype_, list[index].sequence_header);
    if (!offer) return E_OUTOFMEMORY;
    offer->SetUINT32(kFakeOfferIndex, index);
    *type = offer.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType *type, DWORD) override {
    ++state_->set_output_type_calls;
    if (!type || script().reject_output_type) return MF_E_INVALIDMEDIATYPE;
    // A type the fake offered is taken when its list says so.
    UINT32 offer = 0;
    if (SUCCEEDED(type->GetUINT32(kFakeOfferIndex, &offer))) {
      const auto &list = script().available_output_types;
      if (offer >= list.size() || !list[offer].accepted) return MF_E_INVALIDMEDIATYPE;
      current_header_ = list[offer].sequence_header;
      return S_OK;
    }
    type->GetGUID(MF_MT_SUBTYPE, &subtype_);
    UINT32 value = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_MPEG2_PROFILE, &value))) state_->output_profile = value;
    if (SUCCEEDED(type->GetUINT32(MF_MT_AVG_BITRATE, &value))) state_->output_bitrate = value;
    UINT64 rate = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_RATE, &rate))) state_->frame_rate = rate;
    current_header_ = script().sequence_header;
    output_set_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType *type, DWORD) override {
    if (!type || script().reject_input_type) return MF_E_INVALIDMEDIATYPE;
    UINT32 stride = 0;
    bool has_stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride));
    if (has_stride && script().reject_default_stride) return MF_E_INVALIDMEDIATYPE;
    state_->input_type_set = true;
    state_->input_stride = has_stride ? std::optional<UINT32>(stride) : std::nullopt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (!state_->input_type_set) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = make_video_type(MFVideoFormat_NV12, {}).detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (!output_set_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = make_video_type(subtype_, current_header_).detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }

  // ---- streaming ----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override {
    state_->messages.push_back(message);
    if (message == MFT_MESSAGE_SET_D3D_MANAGER) state_->device_manager_bound = param != 0;
    if constexpr (kAsync) {
      if (!script().auto_events) return S_OK;
      if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM)
        for (int i = 0; i < script().need_input_on_start; ++i) post(METransformNeedInput);
      if (message == MFT_MESSAGE_COMMAND_DRAIN) {
        draining_ = true;
        if (held_.empty()) finish_drain();
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *sample, DWORD) override {
    if constexpr (kAsync) {
      if (!this->unlocked()) return MF_E_TRANSFORM_ASYNC_LOCKED;
    }
    if (!sample) return E_POINTER;
    if (state_->not_accepting > 0) {
      --state_->not_accepting;
      return MF_E_NOTACCEPTING;
    }
    if (FAILED(state_->process_input_result)) return state_->process_input_result;
    FakeEncoderState::Input input;
    sample->GetSampleTime(&input.time);
    sample->GetSampleDuration(&input.duration);
    if (FAILED(sample->GetUINT32(MFSampleExtension_CleanPoint, &input.clean_point)))
      input.clean_point = 0;
    ComRef<IMFMediaBuffer> buffer;
    if (SUCCEEDED(sample->ConvertToContiguousBuffer(buffer.put()))) {
      BYTE *bytes = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
        input.bytes.assign(bytes, bytes + length);
        buffer->Unlock();
      }
    }
    // Encoders keep the input sample until they have encoded it.
    held_.push_back({ComRef<IMFSample>::retain(sample), static_cast<int>(state_->inputs.size()),
                     input.time, input.clean_point});
    state_->held_samples = static_cast<int>(held_.size());
    state_->inputs.push_back(std::move(input));
    if constexpr (kAsync) {
      if (script().auto_events) {
        post(METransformHaveOutput);
        post(METransformNeedInput);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override {
    if (!buffers || count != 1 || !status) return E_INVALIDARG;
    *status = 0;
    if (state_->stream_changes != 0) {
      if (state_->stream_changes > 0) --state_->stream_changes;
      return MF_E_TRANSFORM_STREAM_CHANGE;
    }
    if (held_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    Held held = std::move(held_.front());
    held_.pop_front();
    state_->held_samples = static_cast<int>(held_.size());
    std::vector<uint8_t> bytes = fake_packet_bytes(held.index);

    ComRef<IMFSample> sample;
    if (script().provides_samples) {
      ComRef<IMFMediaBuffer> buffer;
      if (FAILED(MFCreateSample(sample.put())) ||
          FAILED(MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), buffer.put())))
        return E_OUTOFMEMORY;
      sample->AddBuffer(buffer.get());
    } else {
      if (!buffers[0].pSample) return E_INVALIDARG;
      sample = ComRef<IMFSample>::retain(buffers[0].pSample);
    }
    ComRef<IMFMediaBuffer> buffer;
    if (FAILED(sample->GetBufferByIndex(0, buffer.put()))) return E_FAIL;
    BYTE *data = nullptr;
    DWORD max_length = 0;
    if (FAILED(buffer->Lock(&data, &max_length, nullptr))) return E_FAIL;
    if (!script().provides_samples) state_->supplied_buffer_capacity = max_length;
    if (max_length < bytes.size()) {
      buffer->Unlock();
      return MF_E_BUFFERTOOSMALL;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    if (!state_->output_without_time)
      sample->SetSampleTime(state_->output_time.value_or(held.time));
    if (held.clean_point) sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    if (script().provides_samples) buffers[0].pSample = sample.detach();
    if (script().return_event_collection)
      buffers[0].pEvents = platform::emu::make_com<EmptyCollection>().detach();
    if constexpr (kAsync) {
      if (draining_ && held_.empty() && script().auto_events) finish_drain();
    }
    return S_OK;
  }

  // ---- ICodecAPI ----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE IsSupported(const GUID *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(const GUID *api, VARIANT *value) override {
    if (!api || !value) return E_POINTER;
    if (*api == CODECAPI_AVLowLatencyMode && value->vt == VT_BOOL)
      state_->low_latency = value->boolVal != VARIANT_FALSE;
    else if (*api == CODECAPI_AVEncMPVDefaultBPictureCount && value->vt == VT_UI4)
      state_->b_frames = value->ulVal;
    else
      return E_INVALIDARG;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllDefaults() override { return S_OK; }

 protected:
  void *find_interface(REFIID iid) override {
    if (iid == IID_ICodecAPI && !script().codec_api) return nullptr;
    return Base::find_interface(iid);
  }

 private:
  static constexpr bool kAsync =
      std::is_base_of_v<AsyncTransformBase<ICodecAPI>, FakeEncoderImpl<Base>>;

  struct Held {
    ComRef<IMFSample> sample;
    int index;
    LONGLONG time;
    UINT32 clean_point;
  };

  const FakeEncoderScript &script() const { return state_->script; }

  void finish_drain() {
    draining_ = false;
    post(METransformDrainComplete);
  }

  std::shared_ptr<FakeEncoderState> state_;
  std::deque<Held> held_;
  GUID subtype_ = MFVideoFormat_H264;
  std::vector<uint8_t> current_header_;
  bool output_set_ = false;
  bool draining_ = false;
};

using SyncFake = FakeEncoderImpl<TransformBase<ICodecAPI>>;
using AsyncFake = FakeEncoderImpl<AsyncTransformBase<ICodecAPI>>;

}  // namespace

HRESULT make_fake_encoder(const std::shared_ptr<FakeEncoderState> &state,
                          IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ++state->activations;
  if (state->script.async) {
    auto fake = platform::emu::make_com<AsyncFake>(state);
    if (!fake) return E_OUTOFMEMORY;
    *transform = ComRef<IMFTransform>(std::move(fake)).detach();
  } else {
    auto fake = platform::emu::make_com<SyncFake>(state);
    if (!fake) return E_OUTOFMEMORY;
    *transform = ComRef<IMFTransform>(std::move(fake)).detach();
  }
  return S_OK;
}

}  // namespace quorix::fakes
