#include "fakes/fake_decoder.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <type_traits>

#include "platform/codecs/bound_device.h"
#include "platform/d3d11.h"
#include "platform/emu/com_object.h"
#include "platform/emu/transform_base.h"
#include "typeless_transform.h"

namespace quorix::fakes {

std::vector<uint8_t> video_area_blob(int16_t x, int16_t y, int32_t width, int32_t height) {
  MFVideoArea area{};
  area.OffsetX.value = x;
  area.OffsetY.value = y;
  area.Area.cx = width;
  area.Area.cy = height;
  const auto *bytes = reinterpret_cast<const uint8_t *>(&area);
  return {bytes, bytes + sizeof area};
}

namespace {

using platform::emu::AsyncTransformBase;
using platform::emu::TransformBase;

// Marks the output types a fake offers, with their index in its list.
constexpr GUID kOfferIndex = {
    0x6a1f0c34, 0x9d2e, 0x4b57, {0x8e, 0x21, 0x3c, 0x7d, 0x50, 0x9b, 0x12, 0x64}};

ComRef<IMFMediaType> make_offer(const FakeOutputOffer &offer, UINT32 index) {
  ComRef<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.put()))) return {};
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, offer.subtype);
  MFSetAttributeSize(type.get(), MF_MT_FRAME_SIZE, offer.width, offer.height);
  if (!offer.minimum_aperture.empty())
    type->SetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, offer.minimum_aperture.data(),
                  static_cast<UINT32>(offer.minimum_aperture.size()));
  if (!offer.geometric_aperture.empty())
    type->SetBlob(MF_MT_GEOMETRIC_APERTURE, offer.geometric_aperture.data(),
                  static_cast<UINT32>(offer.geometric_aperture.size()));
  type->SetUINT32(kOfferIndex, index);
  return type;
}

template <typename Base>
class FakeDecoder final : public quorix::test::TypelessTransform<Base> {
 public:
  explicit FakeDecoder(std::shared_ptr<FakeDecoderState> state) : state_(std::move(state)) {
    // A shut queue fails every wait for an event.
    if constexpr (kAsync) {
      if (script().fail_event_wait) this->events().Shutdown();
    }
  }

  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    *info = MFT_OUTPUT_STREAM_INFO{};
    info->dwFlags = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType *type, DWORD) override {
    if (!type || script().reject_input_type) return MF_E_INVALIDMEDIATYPE;
    UINT64 size = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) state_->input_frame_size = size;
    type->GetUINT32(MF_MT_INTERLACE_MODE, &state_->input_interlace_mode);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD index,
                                                   IMFMediaType **type) override {
    if (!type) return E_POINTER;
    const auto &offers = script().output_types;
    if (index >= offers.size()) return MF_E_NO_MORE_TYPES;
    *type = make_offer(offers[index], index).detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType *type, DWORD) override {
    ++state_->set_output_type_calls;
    UINT32 index = 0;
    if (!type || FAILED(type->GetUINT32(kOfferIndex, &index)) ||
        index >= script().output_types.size() || !script().output_types[index].accepted)
      return MF_E_INVALIDMEDIATYPE;
    current_ = index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType **type) override {
    if (!type) return E_POINTER;
    if (!current_) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = make_offer(script().output_types[*current_], *current_).detach();
    return *type ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override {
    state_->messages.push_back(message);
    if (message == MFT_MESSAGE_SET_D3D_MANAGER) platform::codecs::bound_device_of(param, bound_);
    if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM) {
      requested_ = 0;  // the client counts requests afresh
      drained_ = false;
      ask_for_input();
    }
    if (message == MFT_MESSAGE_COMMAND_DRAIN) {
      // Nothing more is asked for until the stream starts again.
      requested_ = 0;
      drained_ = true;
      post(METransformDrainComplete);
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *sample, DWORD) override {
    ++state_->process_input_calls;
    if (!sample) return E_POINTER;
    if (kAsync && requested_ <= 0) return refuse();
    if (state_->not_accepting != 0) {
      if (state_->not_accepting > 0) --state_->not_accepting;
      if (kAsync) {
        requested_ = 0;
        ask_for_input();
      }
      return refuse();
    }
    FakeDecoderState::Input input;
    sample->GetSampleTime(&input.time);
    const auto &failing = state_->failing_times;
    const bool fails = std::find(failing.begin(), failing.end(), input.time) != failing.end();
    if (fails || FAILED(state_->process_input_result)) {
      if (kAsync && script().after_failed_input == AfterFailedInput::kAsksAgain) {
        --requested_;
        ask_for_input();
      }
      return fails ? E_FAIL : state_->process_input_result;
    }
    sample->GetSampleDuration(&input.duration);
    sample->GetUINT32(MFSampleExtension_CleanPoint, &input.clean_point);
    sample->GetUINT32(MFSampleExtension_Discontinuity, &input.discontinuity);
    ComRef<IMFMediaBuffer> buffer;
    BYTE *bytes = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(sample->GetBufferByIndex(0, buffer.put())) &&
        SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
      input.bytes.assign(bytes, bytes + length);
      buffer->Unlock();
    }
    pending_.push_back({static_cast<int>(state_->inputs.size()), input.time});
    state_->inputs.push_back(std::move(input));
    post(METransformHaveOutput);
    --requested_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER *buffers,
                                          DWORD *status) override {
    ++state_->process_output_calls;
    if (!buffers || count != 1 || !status) return E_INVALIDARG;
    *status = 0;
    if (pending_.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    const Pending picture = pending_.front();
    pending_.pop_front();
    ComRef<IMFMediaBuffer> buffer;
    HRESULT hr = make_picture(picture.index, buffer.put());
    ComRef<IMFSample> sample;
    if (SUCCEEDED(hr)) hr = MFCreateSample(sample.put());
    if (FAILED(hr)) return hr;
    sample->AddBuffer(buffer.get());
    if (!state_->output_without_time)
      sample->SetSampleTime(state_->output_time.value_or(picture.time));
    buffers[0].pSample = sample.detach();
    // The picture is out: room for the next unit.
    ask_for_input();
    return S_OK;
  }

 protected:
  void *find_interface(REFIID iid) override {
    if (iid == IID_IMFMediaEventGenerator && !script().event_generator) return nullptr;
    return Base::find_interface(iid);
  }

 private:
  static constexpr bool kAsync = std::is_base_of_v<AsyncTransformBase<>, Base>;

  struct Pending {
    int index;
    LONGLONG time;
  };

  const FakeDecoderScript &script() const { return state_->script; }

  void post(MediaEventType type) {
    if constexpr (kAsync) this->events().QueueEvent(type, GUID_NULL, S_OK, nullptr);
  }

  void ask_for_input() {
    if (!kAsync || drained_) return;
    ++requested_;
    post(METransformNeedInput);
  }

  HRESULT refuse() {
    ++state_->refusals;
    return MF_E_NOTACCEPTING;
  }

  // The picture of unit `index`: NV12 of the current output size, every
  // byte the index, in a texture of the bound device or in memory.
  HRESULT make_picture(int index, IMFMediaBuffer **buffer) {
    const FakeOutputOffer shape = current_ ? script().output_types[*current_] : FakeOutputOffer{};
    std::vector<BYTE> pixels(static_cast<size_t>(shape.width) * shape.height * 3 / 2,
                             static_cast<BYTE>(index));
    if (script().system_memory || !bound_.device) {
      HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(pixels.size()), buffer);
      BYTE *bytes = nullptr;
      if (SUCCEEDED(hr)) hr = (*buffer)->Lock(&bytes, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      std::memcpy(bytes, pixels.data(), pixels.size());
      (*buffer)->Unlock();
      return (*buffer)->SetCurrentLength(static_cast<DWORD>(pixels.size()));
    }
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = shape.width;
    desc.Height = shape.height;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_DECODER;
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), shape.width, 0};
    ComRef<ID3D11Texture2D> texture;
    HRESULT hr = bound_.device->CreateTexture2D(&desc, &data, texture.put());
    if (FAILED(hr)) return hr;
    return MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer);
  }

  std::shared_ptr<FakeDecoderState> state_;
  platform::codecs::BoundDevice bound_;
  std::optional<UINT32> current_;
  std::deque<Pending> pending_;
  int requested_ = 0;  // asynchronous: units asked for and not yet taken
  bool drained_ = false;
};

}  // namespace

HRESULT make_fake_decoder(const std::shared_ptr<FakeDecoderState> &state,
                          IMFTransform **transform) {
  if (!transform) return E_POINTER;
  ++state->activations;
  if (state->script.async) {
    auto fake = platform::emu::make_com<FakeDecoder<AsyncTransformBase<>>>(state);
    if (!fake) return E_OUTOFMEMORY;
    *transform = ComRef<IMFTransform>(std::move(fake)).detach();
  } else {
    auto fake = platform::emu::make_com<FakeDecoder<TransformBase<>>>(state);
    if (!fake) return E_OUTOFMEMORY;
    *transform = ComRef<IMFTransform>(std::move(fake)).detach();
  }
  return S_OK;
}

}  // namespace quorix::fakes
