#include <gtest/gtest.h>

#include "common/com_ref.h"
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/mf.h"
#include "platform/emu/com_object.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/testing/test_hooks.h"
#include "platform/emu/transform_base.h"
#include "platform/emu/transform_registry.h"
#include "minimal_transform.h"

namespace {

TEST(PlatformHeaders, GuidsCompareByValue) {
  EXPECT_TRUE(MFVideoFormat_NV12 == MFVideoFormat_NV12);
  EXPECT_FALSE(MFVideoFormat_H264 == MFVideoFormat_HEVC);
}

}  // namespace

namespace {

TEST(PlatformHeaders, ComObjectAnswersListedInterfacesAndBases) {
  ComRef<platform_test::MinimalTransform> transform =
      platform::emu::make_com<platform_test::MinimalTransform>();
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
