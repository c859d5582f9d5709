// The smallest asynchronous transform, for tests of the registry and of the
// transform base templates.
#pragma once

#include "fakes/typeless_transform.h"
#include "platform/emu/transform_base.h"

namespace platform_test {

class MinimalTransform
    : public quorix::test::TypelessTransform<platform::emu::AsyncTransformBase<ICodecAPI>> {
 public:
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD, IMFSample *, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER *,
                                          DWORD *) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE IsSupported(const GUID *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsModifiable(const GUID *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(const GUID *, VARIANT *) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllDefaults() override { return E_NOTIMPL; }
};

// A factory for TransformEntry that makes MinimalTransforms.
inline HRESULT make_minimal_transform(IMFTransform **out) {
  ComRef<IMFTransform> made = platform::emu::make_com<MinimalTransform>();
  if (!made) return E_OUTOFMEMORY;
  *out = made.detach();
  return S_OK;
}

}  // namespace platform_test
