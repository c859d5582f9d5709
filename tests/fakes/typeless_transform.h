// Test transforms that never negotiate media types: every stream-info and
// media-type call of IMFTransform answers E_NOTIMPL, so a test transform
// writes only the calls it is about.
#pragma once

#include "platform/mftransform.h"

namespace quorix::test {

template <typename Base>
class TypelessTransform : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType *, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType *, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType **) override {
    return E_NOTIMPL;
  }
};

}  // namespace quorix::test
