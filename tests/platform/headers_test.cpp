#include <gtest/gtest.h>

#include "common/com_ref.h"
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/mf.h"
#include "platform/emu/com_object.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/test_hooks.h"
#include "platform/emu/transform_base.h"
#include "platform/emu/transform_registry.h"

namespace {

TEST(PlatformHeaders, GuidsCompareByValue) {
  EXPECT_TRUE(MFVideoFormat_NV12 == MFVideoFormat_NV12);
  EXPECT_FALSE(MFVideoFormat_H264 == MFVideoFormat_HEVC);
}

}  // namespace

namespace {

// The smallest asynchronous transform: checks that the base templates
// instantiate with every IMFTransform method covered.
class MinimalTransform : public platform::emu::AsyncTransformBase<ICodecAPI> {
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

TEST(PlatformHeaders, ComObjectAnswersListedInterfacesAndBases) {
  ComRef<MinimalTransform> transform = platform::emu::make_com<MinimalTransform>();
  ASSERT_TRUE(transform);
  ComRef<IMFMediaEventGenerator> generator;
  EXPECT_EQ(transform.query(IID_IMFMediaEventGenerator, generator), S_OK);
  ComRef<ICodecAPI> codec_api;
  EXPECT_EQ(transform.query(IID_ICodecAPI, codec_api), S_OK);
  ComRef<IUnknown> unknown;
  EXPECT_EQ(transform.query(IID_IUnknown, unknown), S_OK);
  ComRef<IMFSample> sample;
  EXPECT_EQ(transform.query(IID_IMFSample, sample), E_NOINTERFACE);
  EXPECT_FALSE(sample);
  generator.reset();
  codec_api.reset();
  EXPECT_EQ(unknown.release(), 1u);
  EXPECT_EQ(transform.release(), 0u);
}

}  // namespace
