// Selection and setup through scripted fake encoders: creation attempts,
// defaults, types, device binding, names, extradata, start-up balance.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "encoder_fixture.h"
#include "fakes/fake_encoders.h"
#include "mfenc/encoder_record.h"
#include "platform/d3d11.h"
#include "platform/emu/testing/test_hooks.h"

namespace quorix::test {
namespace {

using fakes::EncoderKind;
using fakes::FakeEncoders;
using fakes::FakeEncoderScript;

long startups() {
  return platform::emu::test::mf_startup_count();
}

struct RateCase {
  int32_t bitrate, fps_num, fps_den;
  uint32_t expected_bitrate;
  int64_t expected_duration;
  uint64_t expected_rate;
};

class CreationDefaults : public ::testing::TestWithParam<RateCase> {};

TEST_P(CreationDefaults, FillTheRecordAndTheOutputType) {
  const RateCase &c = GetParam();
  FakeEncoders fakes;
  auto fake = fakes.add(EncoderKind::kHardware, 0, L"fake hw");
  Encoder encoder = create_encoder(0, 640, 360, c.bitrate, c.fps_num, c.fps_den);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->core.frame_duration, c.expected_duration);
  EXPECT_EQ(fake->output_bitrate, c.expected_bitrate);
  EXPECT_EQ(fake->frame_rate, c.expected_rate);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreationDefaults,
    ::testing::Values(RateCase{0, 0, 0, 4000000, 333333, (30ull << 32) | 1},
                      RateCase{-1, -30, -1, 4000000, 333333, (30ull << 32) | 1},
                      RateCase{2500000, 60000, 1001, 2500000, 166833, (60000ull << 32) | 1001},
                      RateCase{1000000, 0, 2, 1000000, 666666, (30ull << 32) | 2},
                      RateCase{1000000, 25, 0, 1000000, 400000, (25ull << 32) | 1}));

TEST(EncoderCreation, NonPositiveSizeMakesNoPlatformCall) {
  FakeEncoders fakes;
  auto hw = fakes.add(EncoderKind::kHardware, 0, L"hw");
  auto sw = fakes.add(EncoderKind::kSoftware, 0, L"sw");
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 720}, {1280, 0}, {-2, 720}, {64, -1}}) {
    EXPECT_FALSE(create_encoder(0, w, h)) << w << "x" << h;
  }
  EXPECT_EQ(hw->activations + sw->activations, 0);
  EXPECT_EQ(startups(), 0);
}

struct KindCase {
  EncoderKind kind;
  int32_t codec;
  uint32_t profile;
  int32_t hardware;
  int32_t device;
};

class EncoderKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(EncoderKinds, ProfileDeviceAndStreamingMessages) {
  const KindCase &c = GetParam();
  FakeEncoders fakes;
  FakeEncoderScript script;
  script.async = c.kind == EncoderKind::kHardware;
  auto fake = fakes.add(c.kind, c.codec, L"the encoder", script);
  {
    Encoder encoder = create_encoder(c.codec, 320, 240);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(fake->output_profile, c.profile);
    EXPECT_EQ(quorix_shim_mfenc_is_hardware(encoder.get()), c.hardware);
    EXPECT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), c.device);
    EXPECT_EQ(fake->device_manager_bound, c.device == 1);
    EXPECT_EQ(encoder->core.async, script.async ? 1u : 0u);
    EXPECT_EQ(static_cast<bool>(encoder->core.event_generator), script.async);
    EXPECT_EQ(fake->low_latency, true);
    EXPECT_EQ(fake->b_frames, 0u);
    std::vector<MFT_MESSAGE_TYPE> expected;
    if (c.device) expected.push_back(MFT_MESSAGE_SET_D3D_MANAGER);
    expected.push_back(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING);
    expected.push_back(MFT_MESSAGE_NOTIFY_START_OF_STREAM);
    EXPECT_EQ(fake->messages, expected);
    EXPECT_EQ(startups(), 1);
  }
  EXPECT_EQ(fake->messages.back(), MFT_MESSAGE_NOTIFY_END_STREAMING);
  EXPECT_EQ(fake->alive, 0);
  EXPECT_EQ(startups(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EncoderKinds,
                         ::testing::Values(KindCase{EncoderKind::kHardware, 0, 77, 1, 1},
                                           KindCase{EncoderKind::kHardware, 1, 1, 1, 1},
                                           KindCase{EncoderKind::kSoftware, 0, 66, 0, 0},
                                           KindCase{EncoderKind::kSoftware, 1, 1, 0, 0},
                                           KindCase{EncoderKind::kSoftware, 7, 66, 0, 0}));

struct StrideCase {
  int32_t width;
  bool reject_stride;
  std::optional<uint32_t> stride;
};

class OddWidthStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(OddWidthStride, IsOfferedAndDroppedWhenRefused) {
  const StrideCase &c = GetParam();
  FakeEncoders fakes;
  FakeEncoderScript script;
  script.reject_default_stride = c.reject_stride;
  auto fake = fakes.add(EncoderKind::kSoftware, 0, L"sw", script);
  Encoder encoder = create_encoder(0, c.width, 719);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(fake->input_stride, c.stride);
}

INSTANTIATE_TEST_SUITE_P(Table, OddWidthStride,
                         ::testing::Values(StrideCase{1279, false, 1280u},
                                           StrideCase{1279, true, std::nullopt},
                                           StrideCase{3, false, 4u},
                                           StrideCase{1280, false, std::nullopt},
                                           StrideCase{INT32_MAX, false, 0x80000000u}));

TEST(EncoderCreation, SkipsHardwareEncodersThatFailToActivate) {
  for (int failing = 0; failing <= 9; ++failing) {
    FakeEncoders fakes;
    for (int i = 0; i < failing; ++i) fakes.add_failing(EncoderKind::kHardware, 0, L"broken");
    auto good = fakes.add(EncoderKind::kHardware, 0, L"good hw");
    fakes.add(EncoderKind::kSoftware, 0, L"sw");
    Encoder encoder = create_encoder(0, 64, 64);
    ASSERT_TRUE(encoder) << failing;
    EXPECT_EQ(mft_name(encoder.get()), "good hw") << failing;
    EXPECT_EQ(quorix_shim_mfenc_is_hardware(encoder.get()), 1);
  }
}

TEST(EncoderCreation, EachAttemptMovesOnePastAnEncoderThatCannotBeConfigured) {
  // Attempt k starts at index k: encoders that activate but refuse their
  // types are passed one per attempt, and after eight the software one wins.
  for (int refusing : {1, 7, 8}) {
    FakeEncoders fakes;
    FakeEncoderScript refuses;
    refuses.reject_output_type = true;
    std::vector<std::shared_ptr<fakes::FakeEncoderState>> refusers;
    for (int i = 0; i < refusing; ++i)
      refusers.push_back(fakes.add(EncoderKind::kHardware, 0, L"refuses", refuses));
    fakes.add(EncoderKind::kHardware, 0, L"good hw");
    fakes.add(EncoderKind::kSoftware, 0, L"sw");
    Encoder encoder = create_encoder(0, 64, 64);
    ASSERT_TRUE(encoder);
    EXPECT_EQ(mft_name(encoder.get()), refusing < 8 ? "good hw" : "sw") << refusing;
    for (auto &refuser : refusers) EXPECT_EQ(refuser->alive, 0);
    EXPECT_EQ(startups(), 1);
  }
  EXPECT_EQ(startups(), 0);
}

TEST(EncoderCreation, NoEncoderThatTakesTheTypesGivesNullAndLeavesNothing) {
  FakeEncoders fakes;
  FakeEncoderScript refuses;
  refuses.reject_input_type = true;
  auto hw = fakes.add(EncoderKind::kHardware, 0, L"hw", refuses);
  auto sw = fakes.add(EncoderKind::kSoftware, 0, L"sw", refuses);
  EXPECT_FALSE(create_encoder(0, 64, 64));
  EXPECT_EQ(hw->activations, 1);  // later attempts find nothing at their index
  EXPECT_EQ(sw->activations, 1);
  EXPECT_EQ(hw->alive + sw->alive, 0);
  EXPECT_EQ(startups(), 0);
}

ComRef<ID3D11Device> make_device() {
  ComRef<ID3D11Device> device;
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                    device.put(), nullptr, nullptr);
  return device;
}

TEST(EncoderCreation, UsesTheHostDeviceOnlyWhenItRendersNv12) {
  for (bool renders_nv12 : {true, false}) {
    FakeEncoders fakes;
    fakes.add(EncoderKind::kHardware, 0, L"hw");
    ComRef<ID3D11Device> host = make_device();
    ASSERT_TRUE(host);
    if (!renders_nv12) {
      platform::emu::test::DeviceFaults faults;
      faults.format_support = {{DXGI_FORMAT_NV12, D3D11_FORMAT_SUPPORT_TEXTURE2D}};
      ASSERT_EQ(platform::emu::test::set_device_faults(host.get(), faults), S_OK);
    }
    Encoder encoder = create_encoder(0, 64, 64, 0, 0, 0, host.get());
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->binding.encoder_device);
    EXPECT_EQ(encoder->binding.encoder_device.get() == host.get(), renders_nv12);
    EXPECT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), 1);
  }
}

TEST(EncoderCreation, DeviceTroubleNeverFailsTheHardwarePath) {
  FakeEncoders fakes;
  fakes.add(EncoderKind::kHardware, 0, L"hw");
  platform::emu::test::ScopedDeviceCreationFailure no_devices;
  Encoder encoder = create_encoder(0, 64, 64);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(quorix_shim_mfenc_is_hardware(encoder.get()), 1);
  EXPECT_EQ(quorix_shim_mfenc_has_d3d11(encoder.get()), 0);
}

class SequenceHeaderSize : public ::testing::TestWithParam<int> {};

TEST_P(SequenceHeaderSize, UpTo256BytesBecomeTheExtradata) {
  const int size = GetParam();
  FakeEncoders fakes;
  FakeEncoderScript script;
  for (int i = 0; i < size; ++i) script.sequence_header.push_back(static_cast<uint8_t>(i * 7));
  fakes.add(EncoderKind::kSoftware, 0, L"sw", script);
  Encoder encoder = create_encoder(0, 64, 64);
  ASSERT_TRUE(encoder);
  const int expected = size <= 256 ? size : 0;
  EXPECT_EQ(quorix_shim_mfenc_get_extradata(encoder.get(), nullptr, 0), expected);
  std::vector<uint8_t> buffer(300, 0xEE);
  if (expected > 0) {
    EXPECT_EQ(quorix_shim_mfenc_get_extradata(encoder.get(), buffer.data(), expected - 1), -1);
    EXPECT_EQ(buffer[0], 0xEE);
  }
  EXPECT_EQ(quorix_shim_mfenc_get_extradata(encoder.get(), buffer.data(), 300), expected);
  EXPECT_TRUE(
      std::equal(buffer.begin(), buffer.begin() + expected, script.sequence_header.begin()));
}

INSTANTIATE_TEST_SUITE_P(Table, SequenceHeaderSize, ::testing::Values(0, 1, 40, 256, 257, 1000));

TEST(EncoderQueries, HasMftCountsEveryKindAndListHwPacksNamesThatFit) {
  FakeEncoders fakes;
  fakes.add(EncoderKind::kHardware, 0, L"LongNameXYZ");
  fakes.add(EncoderKind::kHardware, 0, L"");  // no name: skipped
  fakes.add(EncoderKind::kHardware, 0, L"B");
  fakes.add(EncoderKind::kSoftware, 0, L"software");
  fakes.add(EncoderKind::kSoftware, 1, L"hevc software");

  EXPECT_EQ(quorix_shim_mfenc_has_mft(0), 1);
  EXPECT_EQ(quorix_shim_mfenc_has_mft(1), 1);
  EXPECT_EQ(quorix_shim_mfenc_list_hw(1, nullptr, 0), 0);
  EXPECT_EQ(quorix_shim_mfenc_list_hw(0, nullptr, 0), 3);

  struct Case {
    int32_t capacity;
    std::string names;
  };
  for (const Case &c :
       {Case{64, "LongNameXYZ|B"}, Case{15, "LongNameXYZ|B"}, Case{14, "LongNameXYZ"},
        Case{13, "B"}, Case{12, "B"}, Case{4, "B"}, Case{3, ""}, Case{1, ""}}) {
    std::vector<char> buffer(80, 'Z');
    EXPECT_EQ(quorix_shim_mfenc_list_hw(0, buffer.data(), c.capacity), 3) << c.capacity;
    EXPECT_STREQ(buffer.data(), c.names.c_str()) << c.capacity;
  }
  std::vector<char> untouched(8, 'Z');
  EXPECT_EQ(quorix_shim_mfenc_list_hw(0, untouched.data(), 0), 3);
  EXPECT_EQ(untouched[0], 'Z');
  EXPECT_EQ(startups(), 0);
}

TEST(EncoderQueries, HasMftIsZeroWithoutEncoders) {
  FakeEncoders fakes;
  EXPECT_EQ(quorix_shim_mfenc_has_mft(0), 0);
  EXPECT_EQ(quorix_shim_mfenc_list_hw(0, nullptr, 0), 0);
}

TEST(EncoderQueries, MftNameIsCutToTheCapacityAnd127Bytes) {
  std::wstring long_name(126, L'n');
  long_name += L"\u00e9x";  // the two-byte character would end at byte 128
  FakeEncoders fakes;
  fakes.add(EncoderKind::kSoftware, 0, long_name);
  Encoder encoder = create_encoder(0, 16, 16);
  ASSERT_TRUE(encoder);
  char buffer[200];
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(encoder.get(), buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(encoder.get(), buffer, 4), 3);
  EXPECT_STREQ(buffer, "nnn");
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(encoder.get(), buffer, sizeof buffer), 126);
  EXPECT_EQ(std::string(buffer), std::string(126, 'n'));
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(encoder.get(), nullptr, 10), 0);
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(encoder.get(), buffer, 0), 0);
  EXPECT_EQ(quorix_shim_mfenc_get_mft_name(nullptr, buffer, 10), 0);
}

}  // namespace
}  // namespace quorix::test
