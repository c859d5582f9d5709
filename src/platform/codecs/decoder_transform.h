// The IMFTransform methods both decoder transforms answer the same way:
// media types and stream descriptions, over DecoderTypes guarded by the
// transform's type lock (rank 2 of lock_hierarchy.h), under which no codec
// work or callback runs.
#pragma once

#include <mutex>

#include "platform/codecs/com_guard.h"
#include "platform/codecs/decoder_types.h"
#include "platform/mf.h"

namespace platform::codecs {

// Base: emu::TransformBase<> or emu::AsyncTransformBase<>.
template <typename Base>
class VideoDecoderTransform : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(types_mutex_);
    types_.input_stream_info(info);
    adjust_input_stream_info(info);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream,
                                                MFT_OUTPUT_STREAM_INFO *info) override {
    if (!info) return E_POINTER;
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    std::lock_guard lock(types_mutex_);
    types_.output_stream_info(info);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD stream, DWORD index,
                                                  IMFMediaType **type) override {
    return typed_call(stream, [&] { return types_.input_available_type(index, type); });
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index,
                                                   IMFMediaType **type) override {
    return typed_call(stream, [&] { return types_.output_available_type(index, type); });
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    const bool test_only = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
    return typed_call(stream, [&] { return types_.set_input_type(type, test_only); });
  }
  // Taken also while input is queued: after a stream change the client sets
  // the new type with the next access units already given.
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType *type, DWORD flags) override {
    const bool test_only = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
    return typed_call(stream, [&] { return types_.set_output_type(type, test_only); });
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD stream, IMFMediaType **type) override {
    return typed_call(stream, [&] { return types_.input_current_type(type); });
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD stream, IMFMediaType **type) override {
    return typed_call(stream, [&] { return types_.output_current_type(type); });
  }

 protected:
  explicit VideoDecoderTransform(VideoCodec codec) : types_(codec) {}

  // MF_E_TRANSFORM_ASYNC_LOCKED while an asynchronous transform is locked.
  virtual HRESULT check_unlocked() const { return S_OK; }
  virtual void adjust_input_stream_info(MFT_INPUT_STREAM_INFO *) const {}

  HRESULT check_call(DWORD stream) const {
    if (HRESULT hr = check_unlocked(); FAILED(hr)) return hr;
    return stream == 0 ? S_OK : MF_E_INVALIDSTREAMNUMBER;
  }

  // Runs `body` under the type lock after the stream and lock checks; an
  // escaping exception becomes an HRESULT (COM methods never throw).
  template <typename Body>
  HRESULT typed_call(DWORD stream, Body &&body) noexcept {
    return guarded([&] {
      if (HRESULT hr = check_call(stream); FAILED(hr)) return hr;
      std::lock_guard lock(types_mutex_);
      return body();
    });
  }

  mutable std::mutex types_mutex_;
  DecoderTypes types_;
};

}  // namespace platform::codecs
