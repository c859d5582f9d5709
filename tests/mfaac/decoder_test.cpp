// The AAC decoder shim: its arguments, the real AAC decoder transform on a
// file made by ffmpeg, and fakes for the paths the real transform does not
// take on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "fakes/fake_audio_transform.h"
#include "shim_fixture.h"

namespace quorix::test {
namespace {

using fakes::AudioCategory;
using fakes::FakeAudioBlock;
using fakes::FakeAudioScript;
using fakes::FakeAudioTransforms;
using fakes::FakeAudioType;
using fakes::float_type;
using fakes::offering;

// 44.1 kHz stereo AAC-LC.
const std::vector<uint8_t> kAsc = {0x12, 0x10};

// Receives until the decoder has nothing more; the blocks' frames, and each
// block's record through `each`.
template <typename Each>
int64_t receive_all(AacDecoderShim *decoder, Each &&each) {
  int64_t frames = 0;
  for (int i = 0; i < 1000; ++i) {
    AacDecoderOutput out = patterned<AacDecoderOutput>();
    const int32_t result = quorix_shim_mfaac_dec_receive(decoder, &out);
    if (result == 1) {
      frames += out.frames;
      each(out);
    }
    quorix_shim_mfaac_free(out.data);
    if (result == 0 || result == -1) break;
  }
  return frames;
}

TEST(AacDecoderArguments, InvalidOnesStartNothing) {
  const uint8_t asc[2] = {0x12, 0x10};
  const struct {
    const uint8_t *asc;
    int32_t length;
    uint32_t channels;
  } cases[] = {{nullptr, 2, 2}, {asc, 0, 2}, {asc, 1, 2}, {asc, -1, 2}, {asc, 2, 0}, {asc, 2, 9}};
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
  for (const auto &c : cases) {
    EXPECT_EQ(quorix_shim_mfaac_dec_create(c.asc, c.length, 44100, c.channels), nullptr);
    expect_no_startup_held();
  }
  EXPECT_EQ(fake->alive, 0);
  EXPECT_TRUE(fake->messages.empty());
}

TEST(AacDecoderArguments, EightChannelsAndATwoByteConfigOnTheRealDecoder) {
  // AAC-LC, 48 kHz, channel configuration 7 (eight channels).
  const uint8_t asc[2] = {0x11, 0xB8};
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(asc, 2, 48000, 8);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(mfaac::mf_startup_count.held(), 1);
  quorix_shim_mfaac_dec_destroy(decoder);
  expect_no_startup_held();
}

TEST(AacDecoderArguments, NullHandlesAndRecords) {
  AacDecoderOutput out{};
  const uint8_t unit[4] = {};
  EXPECT_EQ(quorix_shim_mfaac_dec_send(nullptr, unit, 4, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(nullptr, &out), -1);
  EXPECT_EQ(quorix_shim_mfaac_dec_drain(nullptr), -1);
  quorix_shim_mfaac_dec_destroy(nullptr);
  quorix_shim_mfaac_free(nullptr);
  const AdtsStream &stream = stereo_fixture();
  AacDecoderShim *decoder =
      quorix_shim_mfaac_dec_create(stream.asc.data(), static_cast<int32_t>(stream.asc.size()),
                                   stream.sample_rate, stream.channels);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, nullptr), -1);
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, nullptr, 4, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit, -4, 0), -1);
  quorix_shim_mfaac_dec_destroy(decoder);
  expect_no_startup_held();
}

TEST(AacDecoderApartment, SingleThreadedApartmentRefusesCreateAndQuery) {
  on_sta_thread([] {
    EXPECT_EQ(quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2), nullptr);
    EXPECT_EQ(quorix_shim_mfaac_dec_has_mft(), 0);
    EXPECT_EQ(quorix_shim_mfaac_enc_create(48000, 2, 0), nullptr);
    EXPECT_EQ(quorix_shim_mfaac_enc_has_mft(), 0);
  });
  expect_no_startup_held();
  EXPECT_EQ(quorix_shim_mfaac_dec_has_mft(), 1);
  EXPECT_EQ(quorix_shim_mfaac_enc_has_mft(), 1);
  expect_no_startup_held();
}

// The real decoder transform on 0.3 s of stereo made by ffmpeg.
class AacDecoderReal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(stream().units.size(), 10u);
    decoder_ = create(stream().sample_rate, stream().channels);
    ASSERT_NE(decoder_, nullptr);
  }
  void TearDown() override {
    quorix_shim_mfaac_dec_destroy(decoder_);
    expect_no_startup_held();
  }
  static const AdtsStream &stream() { return stereo_fixture(); }
  static AacDecoderShim *create(uint32_t rate, uint32_t channels) {
    return quorix_shim_mfaac_dec_create(stream().asc.data(),
                                        static_cast<int32_t>(stream().asc.size()), rate, channels);
  }
  int32_t send(size_t index, int64_t pts) {
    const std::vector<uint8_t> &unit = stream().units[index];
    return quorix_shim_mfaac_dec_send(decoder_, unit.data(), static_cast<int32_t>(unit.size()),
                                      pts);
  }

  AacDecoderShim *decoder_ = nullptr;
};

TEST_F(AacDecoderReal, ReceiveBeforeAnyInputGivesNothingAndAZeroRecord) {
  AacDecoderOutput out = patterned<AacDecoderOutput>();
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder_, &out), 0);
  EXPECT_TRUE(all_zero(out));
}

TEST_F(AacDecoderReal, RefusesWhileABlockWaitsThenTakesTheSameUnit) {
  ASSERT_EQ(send(0, 0), 0);
  EXPECT_EQ(send(1, 21333), 1);
  AacDecoderOutput out{};
  ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder_, &out), 1);
  quorix_shim_mfaac_free(out.data);
  EXPECT_EQ(send(1, 21333), 0);
}

TEST_F(AacDecoderReal, EveryUnitGivesABlockWithItsTimeAndDrainEnds) {
  const size_t units = stream().units.size();
  int64_t frames = 0;
  std::vector<int64_t> times;
  for (size_t i = 0; i < units; ++i) {
    const int64_t pts = static_cast<int64_t>(i) * 1024 * 1000000 / 48000 - 21333;
    ASSERT_EQ(send(i, pts), 0) << i;
    frames += receive_all(decoder_, [&](const AacDecoderOutput &out) {
      EXPECT_EQ(out.sample_rate, 48000u);
      EXPECT_EQ(out.channels, 2u);
      EXPECT_EQ(out.size, out.frames * 8);
      EXPECT_EQ(out.reserved, 0);
      times.push_back(out.pts);
      EXPECT_EQ(out.pts, pts);
    });
  }
  EXPECT_EQ(frames, static_cast<int64_t>(units) * 1024);
  EXPECT_EQ(times.size(), units);
  EXPECT_EQ(quorix_shim_mfaac_dec_drain(decoder_), 0);
  AacDecoderOutput out = patterned<AacDecoderOutput>();
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder_, &out), 0);
  EXPECT_TRUE(all_zero(out));
  // The handle goes on after a drain.
  EXPECT_EQ(send(0, 0), 0);
  EXPECT_EQ(receive_all(decoder_, [](const AacDecoderOutput &) {}), 1024);
}

TEST_F(AacDecoderReal, AStreamUnlikeTheFormatGivenChangesTheFormat) {
  quorix_shim_mfaac_dec_destroy(decoder_);
  // Told 44.1 kHz mono; the stream is 48 kHz stereo.
  decoder_ = create(44100, 1);
  ASSERT_NE(decoder_, nullptr);
  ASSERT_EQ(send(0, 0), 0);
  AacDecoderOutput out = patterned<AacDecoderOutput>();
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder_, &out), 2);
  EXPECT_TRUE(all_zero(out));
  ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder_, &out), 1);
  EXPECT_EQ(out.sample_rate, 48000u);
  EXPECT_EQ(out.channels, 2u);
  EXPECT_EQ(out.frames, 1024u);
  quorix_shim_mfaac_free(out.data);
}

TEST(AacDecoderRealConfig, AConfigTheDecoderCannotReadFailsCreate) {
  // Object type 31 escapes to an extended type the bytes do not finish.
  const uint8_t asc[2] = {0xFF, 0xFF};
  EXPECT_EQ(quorix_shim_mfaac_dec_create(asc, 2, 48000, 2), nullptr);
  expect_no_startup_held();
}

TEST(AacDecoderFake, InputTypeCarriesTheConfigBehindTwelveZeroBytes) {
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
  const std::vector<uint8_t> asc = {0x12, 0x10, 0x56, 0xE5, 0x00};
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(asc.data(), 5, 44100, 2);
  ASSERT_NE(decoder, nullptr);
  std::vector<uint8_t> expected(12, 0);
  expected.insert(expected.end(), asc.begin(), asc.end());
  EXPECT_EQ(fake->input_user_data, expected);
  EXPECT_EQ(fake->input_rate, 44100u);
  EXPECT_EQ(fake->input_channels, 2u);
  EXPECT_EQ(fake->input_payload_type, 0u);
  EXPECT_EQ(fake->messages, (std::vector<MFT_MESSAGE_TYPE>{MFT_MESSAGE_NOTIFY_BEGIN_STREAMING,
                                                           MFT_MESSAGE_NOTIFY_START_OF_STREAM}));
  EXPECT_EQ(quorix_shim_mfaac_dec_drain(decoder), 0);
  EXPECT_EQ(fake->messages.back(), MFT_MESSAGE_COMMAND_DRAIN);
  quorix_shim_mfaac_dec_destroy(decoder);
  EXPECT_EQ(fake->messages.back(), MFT_MESSAGE_NOTIFY_END_STREAMING);
  EXPECT_EQ(fake->alive, 0);
  expect_no_startup_held();
}

TEST(AacDecoderFake, TheFirstFloatTypeTakenIsChosen) {
  const FakeAudioType pcm{MFAudioFormat_PCM, 48000, 2, true};
  const FakeAudioType refused_float{MFAudioFormat_Float, 48000, 2, false};
  const struct {
    const char *name;
    std::vector<FakeAudioType> types;
    bool created;
    uint32_t rate, channels;  // in every block
  } cases[] = {
      {"pcm first", {pcm, float_type(32000, 1)}, true, 32000, 1},
      {"refused float first", {refused_float, float_type(16000, 2)}, true, 16000, 2},
      {"no rate or channels: create's", {float_type(std::nullopt, std::nullopt)}, true, 22050, 6},
      {"rate only", {float_type(96000, std::nullopt)}, true, 96000, 6},
      {"no float", {pcm}, false, 0, 0},
      {"no types", {}, false, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kDecoder, offering(c.types));
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 22050, 6);
    EXPECT_EQ(decoder != nullptr, c.created);
    if (decoder) {
      fake->blocks = {{std::vector<uint8_t>(96, 1), 0}, {std::vector<uint8_t>(48, 2), 10}};
      int blocks = 0;
      receive_all(decoder, [&](const AacDecoderOutput &out) {
        ++blocks;
        EXPECT_EQ(out.sample_rate, c.rate);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.frames, out.size / (c.channels * 4));
      });
      EXPECT_EQ(blocks, 2);
    }
    quorix_shim_mfaac_dec_destroy(decoder);
    EXPECT_EQ(fake->alive, 0);
    expect_no_startup_held();
  }
}

TEST(AacDecoderFake, BlockFields) {
  const struct {
    size_t bytes;
    std::optional<LONGLONG> time;
    uint32_t frames;
    int64_t pts;
  } cases[] = {
      {4096, 0, 512, 0}, {4096, std::nullopt, 512, 0}, {8, 15, 1, 1}, {8, -15, 1, -1},
      {8, -9, 1, 0},     {12, 10000000, 1, 1000000},
  };
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(48000, 2)}));
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 48000, 2);
  ASSERT_NE(decoder, nullptr);
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    fake->blocks.push_back({bytes, c.time});
    AacDecoderOutput out = patterned<AacDecoderOutput>();
    ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 1);
    EXPECT_EQ(out.size, c.bytes);
    EXPECT_EQ(out.frames, c.frames);
    EXPECT_EQ(out.pts, c.pts);
    EXPECT_EQ(out.reserved, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.size), bytes);
    // The padding after reserved is zero as well.
    EXPECT_EQ(*reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(&out) + 28),
              0u);
    quorix_shim_mfaac_free(out.data);
  }
  // An empty block and a failure give nothing.
  fake->blocks.push_back({{}, 5});
  AacDecoderOutput out = patterned<AacDecoderOutput>();
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 0);
  EXPECT_TRUE(all_zero(out));
  fake->blocks.push_back({std::vector<uint8_t>(8), 5});
  fake->process_output_result = E_FAIL;
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 0);
  EXPECT_TRUE(all_zero(out));
  quorix_shim_mfaac_dec_destroy(decoder);
  expect_no_startup_held();
}

// A channel count no decoder has, stated by the transform: 2^30 channels
// of four bytes make a frame of 2^32 bytes, so no block holds a frame.
TEST(AacDecoderFake, AnAbsurdChannelCountGivesNoFramesAndNoFault) {
  for (const uint32_t channels : {1u << 30, 3u << 30, 0xFFFFFFFFu}) {
    SCOPED_TRACE(channels);
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(48000, channels)}));
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 48000, 2);
    ASSERT_NE(decoder, nullptr);
    fake->blocks.push_back({std::vector<uint8_t>(4096, 1), 0});
    AacDecoderOutput out = patterned<AacDecoderOutput>();
    ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 1);
    EXPECT_EQ(out.channels, channels);
    EXPECT_EQ(out.size, 4096u);
    EXPECT_EQ(out.frames, 0u);
    quorix_shim_mfaac_free(out.data);
    quorix_shim_mfaac_dec_destroy(decoder);
  }
  expect_no_startup_held();
}

TEST(AacDecoderFake, StreamChangeChoosesAgainAndLaterBlocksCarryTheNewFormat) {
  for (const bool float_after_change : {true, false}) {
    SCOPED_TRACE(float_after_change ? "new float type" : "no float type after the change");
    FakeAudioScript script;
    script.output_types = {float_type(24000, 1)};
    if (float_after_change) script.output_types_after_change = {float_type(48000, 2)};
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kDecoder, script);
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 24000, 1);
    ASSERT_NE(decoder, nullptr);
    fake->stream_changes = 1;
    fake->blocks.push_back({std::vector<uint8_t>(64), 0});
    AacDecoderOutput out = patterned<AacDecoderOutput>();
    EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 2);
    EXPECT_TRUE(all_zero(out));
    ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 1);
    EXPECT_EQ(out.sample_rate, float_after_change ? 48000u : 24000u);
    EXPECT_EQ(out.channels, float_after_change ? 2u : 1u);
    EXPECT_EQ(out.frames, float_after_change ? 8u : 16u);
    quorix_shim_mfaac_free(out.data);
    quorix_shim_mfaac_dec_destroy(decoder);
  }
  expect_no_startup_held();
}

TEST(AacDecoderFake, TransformSearchAndRefusedTypesUndoEverything) {
  {
    // The first entry fails to activate; the next one serves.
    FakeAudioTransforms transforms;
    transforms.add_failing(AudioCategory::kDecoder);
    auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
    EXPECT_NE(decoder, nullptr);
    EXPECT_EQ(fake->alive, 1);
    quorix_shim_mfaac_dec_destroy(decoder);
  }
  {
    FakeAudioTransforms transforms;
    transforms.add_failing(AudioCategory::kDecoder);
    EXPECT_EQ(quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2), nullptr);
    EXPECT_EQ(quorix_shim_mfaac_dec_has_mft(), 0);
  }
  {
    FakeAudioScript script = offering({float_type(44100, 2)});
    script.reject_input_type = true;
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kDecoder, script);
    EXPECT_EQ(quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2), nullptr);
    EXPECT_EQ(fake->alive, 0);
  }
  expect_no_startup_held();
}

TEST(AacDecoderFake, SendsTheUnitWithItsTimeAndMapsRefusals) {
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
  ASSERT_NE(decoder, nullptr);
  const uint8_t unit[5] = {1, 2, 3, 4, 5};
  fake->not_accepting = 1;
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit, 5, 7), 1);
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit, 5, -3), 0);
  ASSERT_EQ(fake->inputs.size(), 1u);
  EXPECT_EQ(fake->inputs[0].bytes, std::vector<uint8_t>(unit, unit + 5));
  EXPECT_EQ(fake->inputs[0].time, -30);
  EXPECT_EQ(fake->inputs[0].duration, std::nullopt);
  quorix_shim_mfaac_dec_destroy(decoder);
  expect_no_startup_held();
}

TEST(AacDecoderFake, TheShimSuppliesASampleOfTheStatedSizeUnlessTheTransformBringsOne) {
  const struct {
    bool provides;
    DWORD size;
    bool supplied;
    DWORD capacity;
  } cases[] = {{false, 0, true, 65536}, {false, 1000, true, 1000}, {true, 0, false, 0}};
  for (const auto &c : cases) {
    FakeAudioScript script = offering({float_type(44100, 2)});
    script.provides_samples = c.provides;
    script.output_size = c.size;
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kDecoder, script);
    AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
    ASSERT_NE(decoder, nullptr);
    fake->blocks.push_back({std::vector<uint8_t>(16, 3), 0});
    AacDecoderOutput out{};
    EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 1);
    quorix_shim_mfaac_free(out.data);
    EXPECT_EQ(fake->supplied_sample, c.supplied);
    EXPECT_EQ(fake->supplied_buffer_capacity, c.capacity);
    quorix_shim_mfaac_dec_destroy(decoder);
  }
  expect_no_startup_held();
}

TEST(AacDecoderFake, TwoDecodersHoldTwoStartUpsUntilDestroyed) {
  FakeAudioTransforms transforms;
  transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
  AacDecoderShim *first = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
  AacDecoderShim *second = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
  EXPECT_EQ(mfaac::mf_startup_count.held(), 2);
  EXPECT_EQ(quorix_shim_mfaac_dec_has_mft(), 1);
  EXPECT_EQ(mfaac::mf_startup_count.held(), 2);
  quorix_shim_mfaac_dec_destroy(first);
  quorix_shim_mfaac_dec_destroy(second);
  expect_no_startup_held();
}

TEST(AacDecoderFake, WritesNothingWhileTheDebugSwitchIsOff) {
  ASSERT_EQ(std::getenv("MFAAC_DEBUG"), nullptr);
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kDecoder, offering({float_type(44100, 2)}));
  ::testing::internal::CaptureStderr();
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(kAsc.data(), 2, 44100, 2);
  const uint8_t unit[3] = {};
  quorix_shim_mfaac_dec_send(decoder, unit, 3, 0);
  AacDecoderOutput out{};
  quorix_shim_mfaac_dec_receive(decoder, &out);
  quorix_shim_mfaac_dec_destroy(decoder);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quorix::test
