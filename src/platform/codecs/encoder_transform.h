// The IMFTransform and ICodecAPI methods both encoder transforms answer the
// same way: media types, stream descriptions and codec settings, over an
// EncoderTransformState guarded by the transform's state lock (rank 2 of
// lock_hierarchy.h).
#pragma once

#include <mutex>

#include "platform/codecs/com_guard.h"
#include "platform/codecs/encoder_transform_state.h"
#include "platform/mf.h"

namespace platform::codecs {

// Base: emu::TransformBase<ICodecAPI> or emu::AsyncTransformBase<ICodecAPI>.
template <typename Base>
class VideoEncoderTransform : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    state_.input_stream_info(info);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                MFT_OUTPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(state_mutex_);
    state_.output_stream_info(info);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                  IMFMediaType **type) override {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(state_mutex_);
      return state_.input_available_type(index, type);
    });
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                   IMFMediaType **type) override {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(state_mutex_);
      return state_.output_available_type(index, type);
    });
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    return set_type(&EncoderTransformState::set_input_type, stream, type, flags);
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    return set_type(&EncoderTransformState::set_output_type, stream, type, flags);
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType **type) override {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(state_mutex_);
      return state_.input_current_type(type);
    });
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType **type) override {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(state_mutex_);
      return state_.output_current_type(type);
    });
  }

  // ICodecAPI
  HRESULT STDMETHODCALLTYPE IsSupported(const GUID *api) override {
    if (!api) return E_POINTER;
    return EncoderTransformState::codec_api_supported(*api) ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *api) override { return IsSupported(api); }
  HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *api, VARIANT *value) override {
    if (!api) return E_POINTER;
    std::lock_guard lock(state_mutex_);
    return state_.get_codec_default(*api, value);
  }
  HRESULT STDMETHODCALLTYPE GetValue(const GUID *api, VARIANT *value) override {
    if (!api) return E_POINTER;
    std::lock_guard lock(state_mutex_);
    return state_.get_codec_value(*api, value);
  }
  HRESULT STDMETHODCALLTYPE SetValue(const GUID *api, VARIANT *value) override {
    if (!api || !value) return E_POINTER;
    std::lock_guard lock(state_mutex_);
    return state_.set_codec_value(*api, *value);
  }
  HRESULT STDMETHODCALLTYPE SetAllDefaults() override {
    std::lock_guard lock(state_mutex_);
    state_.set_codec_defaults();
    return S_OK;
  }

 protected:
  explicit VideoEncoderTransform(VideoCodec codec) : state_(codec) {}

  // MF_E_TRANSFORM_ASYNC_LOCKED while an asynchronous transform is locked.
  virtual HRESULT check_unlocked() const { return S_OK; }
  // Whether input is queued or in the encoder (types cannot change then).
  virtual bool holds_work() const { return false; }
  // Called with the state lock held after a type was set.
  virtual void types_changed() {}

  HRESULT check_call(DWORD stream) const {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    return stream == 0 ? S_OK : MF_E_INVALIDSTREAMNUMBER;
  }

  // Sets the input or output type through `setter`; refused while work is held.
  HRESULT set_type(HRESULT (EncoderTransformState::*setter)(IMFMediaType *, bool), DWORD stream,
                   IMFMediaType *type, DWORD flags) {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(state_mutex_);
      if (holds_work()) return MF_E_INVALIDREQUEST;
      HRESULT hr = (state_.*setter)(type, (flags & MFT_SET_TYPE_TEST_ONLY) != 0);
      if (SUCCEEDED(hr)) types_changed();
      return hr;
    });
  }

  // The current encoder (null until both types are set), taken under the
  // state lock and used after letting it go.
  SharedCodec<AvVideoEncoder> current_encoder() const {
    std::lock_guard lock(state_mutex_);
    return state_.encoder();
  }

  // The state lock: guards state_. Never held while the encoder works.
  mutable std::mutex state_mutex_;
  EncoderTransformState state_;
};

}  // namespace platform::codecs
