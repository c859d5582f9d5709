// The transform search: enumeration by category, flags and types, activation
// in order from a start index up to the first success, with the hooks seeing
// every attempt; and the plain count.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_encoder.h"
#include "mfhost/transform_search.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::mfhost {
namespace {

// A category of the tests' own, so built-in transforms never show up here.
constexpr GUID kTestCategory = {0x7e57ca7e, 0x6d66, 0x6873, {1, 2, 3, 4, 5, 6, 7, 8}};
const MFT_REGISTER_TYPE_INFO kNv12 = {MFMediaType_Video, MFVideoFormat_NV12};
const MFT_REGISTER_TYPE_INFO kH264 = {MFMediaType_Video, MFVideoFormat_H264};
const MFT_REGISTER_TYPE_INFO kHevc = {MFMediaType_Video, MFVideoFormat_HEVC};

// Entries in the test category, listed in the order they are added.
class TestTransforms {
 public:
  // An entry whose activation gives a transform, or fails.
  void add(const std::wstring &name, bool activates, MFT_REGISTER_TYPE_INFO output = kH264) {
    platform::emu::TransformEntry entry;
    entry.category = kTestCategory;
    entry.flags = MFT_ENUM_FLAG_SYNCMFT;
    entry.input_types = {kNv12};
    entry.output_types = {output};
    entry.friendly_name = name;
    entry.order = order_++;
    if (activates) {
      auto state = std::make_shared<fakes::FakeEncoderState>();
      entry.factory = [state](IMFTransform **out) { return fakes::make_fake_encoder(state, out); };
    } else {
      entry.factory = [](IMFTransform **) { return E_FAIL; };
    }
    transforms_.add(std::move(entry));
  }

 private:
  platform::emu::test::ScopedTransforms transforms_;
  int order_ = 0;
};

TransformQuery query(std::optional<MFT_REGISTER_TYPE_INFO> input = kNv12,
                     std::optional<MFT_REGISTER_TYPE_INFO> output = kH264) {
  return {kTestCategory, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER, input, output};
}

// Writes down every attempt as "index:ok" or "index:failed", and the name of
// the entry that activated.
class AttemptLog final : public ActivationHooks {
 public:
  void before_activation(UINT32 index) noexcept override {
    attempts.push_back(std::to_string(index) + ":");
  }
  void after_activation(UINT32 index, IMFActivate *entry, HRESULT result,
                        bool activated) noexcept override {
    EXPECT_EQ(attempts.back(), std::to_string(index) + ":");
    attempts.back() += SUCCEEDED(result) && activated ? "ok" : "failed";
    if (!activated) return;
    LPWSTR name = nullptr;
    UINT32 length = 0;
    if (SUCCEEDED(entry->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length))) {
      activated_name = name;
      CoTaskMemFree(name);
    }
  }
  std::vector<std::string> attempts;
  std::wstring activated_name;
};

TEST(TransformSearch, ActivatesInOrderFromTheStartIndexUpToTheFirstSuccess) {
  struct Case {
    UINT32 start;
    std::vector<std::string> attempts;
    std::wstring activated;  // empty: nothing activated
  };
  TestTransforms transforms;
  transforms.add(L"first fails", false);
  transforms.add(L"second", true);
  transforms.add(L"third fails", false);
  transforms.add(L"fourth", true);
  for (const Case &c : {Case{0, {"0:failed", "1:ok"}, L"second"}, Case{1, {"1:ok"}, L"second"},
                        Case{2, {"2:failed", "3:ok"}, L"fourth"}, Case{4, {}, L""}}) {
    AttemptLog log;
    ComRef<IMFTransform> transform = find_transform(query(), c.start, &log);
    EXPECT_EQ(static_cast<bool>(transform), !c.activated.empty()) << c.start;
    EXPECT_EQ(log.attempts, c.attempts) << c.start;
    EXPECT_EQ(log.activated_name, c.activated) << c.start;
  }
}

TEST(TransformSearch, NothingActivatableOrNothingListedGivesNoTransform) {
  TestTransforms transforms;
  transforms.add(L"fails", false);
  transforms.add(L"hevc", true, kHevc);
  AttemptLog log;
  EXPECT_FALSE(find_transform(query(), 0, &log));
  EXPECT_EQ(log.attempts, std::vector<std::string>{"0:failed"});
  AttemptLog none;
  EXPECT_FALSE(find_transform(query(kH264, kNv12), 0, &none));
  EXPECT_TRUE(none.attempts.empty());
  EXPECT_TRUE(find_transform(query(std::nullopt, kHevc)));
}

TEST(TransformSearch, CountListsWithoutActivating) {
  TestTransforms transforms;
  transforms.add(L"a", false);
  transforms.add(L"b", false);
  transforms.add(L"hevc", false, kHevc);
  EXPECT_EQ(count_transforms(query()), 2u);
  EXPECT_EQ(count_transforms(query(std::nullopt, std::nullopt)), 3u);
  EXPECT_EQ(count_transforms(query(kH264, kNv12)), 0u);
  EXPECT_EQ(count_transforms({kTestCategory, MFT_ENUM_FLAG_HARDWARE, kNv12, kH264}), 0u);
}

TEST(ActivationArray, ReleaseEmptiesItAndEnumeratingAgainReplacesTheList) {
  TestTransforms transforms;
  transforms.add(L"a", true);
  transforms.add(L"hevc", true, kHevc);
  ActivationArray entries;
  ASSERT_EQ(entries.enumerate(query()), S_OK);
  EXPECT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries.enumerate(query(std::nullopt, std::nullopt)), S_OK);
  EXPECT_EQ(entries.size(), 2u);
  ComRef<IMFTransform> transform = activate_first(entries, 1);
  EXPECT_TRUE(transform);
  entries.release();
  EXPECT_EQ(entries.size(), 0u);
}

}  // namespace
}  // namespace quorix::mfhost
