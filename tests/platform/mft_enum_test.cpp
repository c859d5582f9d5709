#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/com_ref.h"
#include "minimal_transform.h"
#include "platform/emu/testing/test_hooks.h"
#include "platform/mf.h"

namespace {

using platform::emu::TransformEntry;
using platform::emu::test::ScopedTransforms;

// A category of the tests' own, so built-in transforms never show up here.
constexpr GUID kTestCategory = {0x7e57ca7e, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const MFT_REGISTER_TYPE_INFO kNv12 = {MFMediaType_Video, MFVideoFormat_NV12};
const MFT_REGISTER_TYPE_INFO kP010 = {MFMediaType_Video, MFVideoFormat_P010};
const MFT_REGISTER_TYPE_INFO kH264 = {MFMediaType_Video, MFVideoFormat_H264};
const MFT_REGISTER_TYPE_INFO kHevc = {MFMediaType_Video, MFVideoFormat_HEVC};
const MFT_REGISTER_TYPE_INFO kAnyVideo = {MFMediaType_Video, GUID_NULL};

TransformEntry entry(const wchar_t *name, UINT32 flags, int order,
                     std::vector<MFT_REGISTER_TYPE_INFO> inputs, MFT_REGISTER_TYPE_INFO output) {
  TransformEntry e;
  e.category = kTestCategory;
  e.flags = flags;
  e.input_types = std::move(inputs);
  e.output_types = {output};
  e.friendly_name = name;
  e.factory = platform_test::make_minimal_transform;
  e.order = order;
  return e;
}

// Enumerates and returns the friendly names, releasing everything.
std::vector<std::wstring> enumerate(UINT32 flags, const MFT_REGISTER_TYPE_INFO *input,
                                    const MFT_REGISTER_TYPE_INFO *output,
                                    GUID category = kTestCategory) {
  IMFActivate **activates = nullptr;
  UINT32 count = 99;
  EXPECT_EQ(MFTEnumEx(category, flags, input, output, &activates, &count), S_OK);
  std::vector<std::wstring> names;
  for (UINT32 i = 0; i < count; ++i) {
    LPWSTR name = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(activates[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length))) {
      names.emplace_back(name);
      CoTaskMemFree(name);
    }
    activates[i]->Release();
  }
  if (count == 0) {
    EXPECT_EQ(activates, nullptr);
  }
  CoTaskMemFree(activates);
  return names;
}

class MftEnum : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr UINT32 kHardware = MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_ASYNCMFT;
    transforms_.add(entry(L"soft", MFT_ENUM_FLAG_SYNCMFT, 5, {kNv12}, kH264));
    transforms_.add(entry(L"hw h264", kHardware, 1, {kNv12}, kH264));
    transforms_.add(entry(L"hw hevc", kHardware, 0, {kNv12, kP010}, kHevc));
    transforms_.add(
        entry(L"local transcode",
              MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT | MFT_ENUM_FLAG_TRANSCODE_ONLY, 2,
              {kNv12}, kH264));
    transforms_.add(entry(L"async", MFT_ENUM_FLAG_ASYNCMFT, 3, {kNv12}, kH264));
  }

  ScopedTransforms transforms_;
};

struct EnumCase {
  UINT32 flags;
  const MFT_REGISTER_TYPE_INFO *input;
  const MFT_REGISTER_TYPE_INFO *output;
  std::vector<std::wstring> expected;
};

TEST_F(MftEnum, HonoursFlagsFiltersAndPreference) {
  const EnumCase cases[] = {
      // The encoder shim's hardware, software and "any" enumerations.
      {0x46, nullptr, &kH264, {L"hw h264", L"async"}},
      {0x71, nullptr, &kH264, {L"local transcode", L"soft"}},
      {0x57, nullptr, &kH264, {L"hw h264", L"async", L"soft"}},
      {0x57, nullptr, &kHevc, {L"hw hevc"}},
      {0x46, nullptr, nullptr, {L"hw hevc", L"hw h264", L"async"}},
      // Without SORTANDFILTER: registration order.
      {0x06, nullptr, nullptr, {L"hw h264", L"hw hevc", L"async"}},
      // No kind given: synchronous and local ones.
      {0x00, nullptr, nullptr, {L"soft"}},
      {MFT_ENUM_FLAG_SYNCMFT, nullptr, nullptr, {L"soft"}},
      {MFT_ENUM_FLAG_HARDWARE, nullptr, nullptr, {L"hw h264", L"hw hevc"}},
      // Input filters, and GUID_NULL as a wildcard.
      {0x57, &kP010, nullptr, {L"hw hevc"}},
      {0x57, &kAnyVideo, &kAnyVideo, {L"hw hevc", L"hw h264", L"async", L"soft"}},
      {0x57, &kH264, nullptr, {}},
  };
  for (const EnumCase &c : cases) {
    EXPECT_EQ(enumerate(c.flags, c.input, c.output), c.expected) << "flags " << c.flags;
  }
}

TEST_F(MftEnum, ActivationObjectsDescribeTheirTransform) {
  IMFActivate **activates = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(MFTEnumEx(kTestCategory, 0x57, nullptr, &kH264, &activates, &count), S_OK);
  ASSERT_EQ(count, 3u);
  const UINT32 expected_async[] = {1, 1, 0};
  for (UINT32 i = 0; i < count; ++i) {
    EXPECT_EQ(MFGetAttributeUINT32(activates[i], MF_TRANSFORM_ASYNC, 0), expected_async[i]) << i;
  }
  // Activation gives the same transform until it is shut down.
  ComRef<IMFTransform> first, again, fresh;
  ASSERT_EQ(activates[0]->ActivateObject(IID_IMFTransform, first.put_void()), S_OK);
  ASSERT_EQ(activates[0]->ActivateObject(IID_IMFTransform, again.put_void()), S_OK);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(activates[0]->ShutdownObject(), S_OK);
  ASSERT_EQ(activates[0]->ActivateObject(IID_IMFTransform, fresh.put_void()), S_OK);
  EXPECT_NE(first.get(), fresh.get());
  ComRef<IMFAttributes> attributes;
  ASSERT_EQ(fresh->GetAttributes(attributes.put()), S_OK);
  EXPECT_EQ(MFGetAttributeUINT32(attributes.get(), MF_TRANSFORM_ASYNC, 0), 1u);
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
}

TEST(MftEnumFailures, FailingFactoryFailsOnlyItsActivation) {
  ScopedTransforms transforms;
  TransformEntry broken = entry(L"broken", MFT_ENUM_FLAG_SYNCMFT, 0, {kNv12}, kH264);
  broken.factory = [](IMFTransform **) { return E_ACCESSDENIED; };
  transforms.add(broken);
  transforms.add(entry(L"working", MFT_ENUM_FLAG_SYNCMFT, 1, {kNv12}, kH264));
  IMFActivate **activates = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(MFTEnumEx(kTestCategory, 0x41, nullptr, nullptr, &activates, &count), S_OK);
  ASSERT_EQ(count, 2u);
  ComRef<IMFTransform> transform;
  EXPECT_EQ(activates[0]->ActivateObject(IID_IMFTransform, transform.put_void()), E_ACCESSDENIED);
  EXPECT_FALSE(transform);
  EXPECT_EQ(activates[1]->ActivateObject(IID_IMFTransform, transform.put_void()), S_OK);
  for (UINT32 i = 0; i < count; ++i) activates[i]->Release();
  CoTaskMemFree(activates);
}

TEST(MftEnumFailures, ScopesRestoreTheRegistry) {
  {
    ScopedTransforms transforms;
    transforms.add(entry(L"short-lived", MFT_ENUM_FLAG_SYNCMFT, 0, {kNv12}, kH264));
    EXPECT_EQ(enumerate(0x41, nullptr, nullptr).size(), 1u);
  }
  EXPECT_TRUE(enumerate(0x41, nullptr, nullptr).empty());
  IMFActivate **activates = nullptr;
  EXPECT_EQ(MFTEnumEx(kTestCategory, 0x41, nullptr, nullptr, &activates, nullptr), E_POINTER);
}

TEST(MftEnumFailures, HiddenBuiltinsLeaveOnlyTestEntries) {
  platform::emu::test::ScopedHiddenBuiltins hidden;
  ScopedTransforms transforms;
  TransformEntry encoder = entry(L"test encoder", MFT_ENUM_FLAG_SYNCMFT, 0, {kNv12}, kH264);
  encoder.category = MFT_CATEGORY_VIDEO_ENCODER;
  transforms.add(encoder);
  EXPECT_EQ(enumerate(0x77, nullptr, &kH264, MFT_CATEGORY_VIDEO_ENCODER),
            std::vector<std::wstring>{L"test encoder"});
  EXPECT_TRUE(enumerate(0x77, nullptr, &kHevc, MFT_CATEGORY_VIDEO_ENCODER).empty());
}

}  // namespace
