// The AAC encoder shim: its arguments and configuration, the PCM it gives
// the transform, and the real AAC encoder transform's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fakes/fake_audio_transform.h"
#include "mfaac/pcm16.h"
#include "shim_fixture.h"

namespace quorix::test {
namespace {

using fakes::AudioCategory;
using fakes::FakeAudioScript;
using fakes::FakeAudioTransforms;

// A fake encoder that writes `user_data` into the output type.
FakeAudioScript encoder_script(std::vector<uint8_t> user_data) {
  FakeAudioScript script;
  script.output_user_data = std::move(user_data);
  return script;
}

// The first 12 bytes stand in front of the config, and the config counts up from 0x10, so a copy
// that starts at the wrong offset shows. For example, a size of 2 gives 14 bytes, the last two
// 0x10 and 0x11. Past 240 config bytes the cast wraps to 0 and counts on.
std::vector<uint8_t> user_data_with_config(size_t config_bytes) {
  std::vector<uint8_t> data(12, 0);
  for (size_t i = 0; i < config_bytes; ++i) data.push_back(static_cast<uint8_t>(0x10 + i));
  return data;
}

// Samples are interleaved. The integer division i / channels gives the frame index, so the
// channels of a frame carry the same value. The peak of 0.4 stays clear of clipping.
std::vector<float> tone(int frames, int channels) {
  std::vector<float> pcm(static_cast<size_t>(frames) * channels);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = 0.4f * std::sin(0.03f * static_cast<float>(i / channels));
  return pcm;
}

// Takes units until the shim answers 0 and returns how many came. The bound of 1000 keeps a shim
// that never answers 0 from hanging the test.
int receive_units(AacEncoderShim *encoder, std::vector<AacEncoderOutput> *kept = nullptr) {
  int units = 0;
  for (int i = 0; i < 1000; ++i) {
    // Set up anew on each pass, so the zero check after the last call judges what that call wrote
    // and not the unit before it.
    AacEncoderOutput out = patterned<AacEncoderOutput>();
    const int32_t result = quorix_shim_mfaac_enc_receive(encoder, &out);
    if (result != 1) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(all_zero(out));
      break;
    }
    ++units;
    EXPECT_GT(out.size, 0u);
    // This copies the struct with its pointer, and the next line frees what the pointer refers to.
    // Callers may use the size and pts of a kept unit, but must not read its data.
    if (kept) kept->push_back(out);
    quorix_shim_mfaac_free(out.data);
  }
  return units;
}

TEST(AacEncoderArguments, ChannelCountsOtherThanOneOrTwoStartNothing) {
  FakeAudioTransforms transforms;
  // With a working transform registered, a null handle comes from the channel count and not from a
  // transform that could not be found.
  auto fake = transforms.add(AudioCategory::kEncoder, encoder_script(user_data_with_config(2)));
  for (uint32_t channels : {0u, 3u, 6u}) {
    EXPECT_EQ(quorix_shim_mfaac_enc_create(48000, channels, 128000), nullptr);
    expect_no_startup_held();
  }
  EXPECT_EQ(fake->alive, 0);
}

TEST(AacEncoderArguments, NullHandlesAndArguments) {
  AacEncoderOutput out{};
  // One stereo frame. The largest count sent below claims 2147483647 frames, which is 8589934588
  // bytes as 16-bit stereo, so any read before the refusal would run past this array.
  const float pcm[2] = {};
  uint8_t asc[8];
  EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(nullptr, asc, 8), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(nullptr, pcm, 1, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_receive(nullptr, &out), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_drain(nullptr), -1);
  // Destroying null must do nothing, because the tests also call it after a create that was
  // refused.
  quorix_shim_mfaac_enc_destroy(nullptr);
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 0);
  ASSERT_NE(encoder, nullptr);
  // From here the handle is valid and each call has one bad argument, so each -1 has a single
  // cause.
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, nullptr, 1, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm, -1, 0), -1);
  // Stereo frames whose 16-bit bytes pass 4 GiB are refused before the PCM
  // is read.
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm, std::numeric_limits<int32_t>::max(), 0), -1);
  EXPECT_EQ(quorix_shim_mfaac_enc_receive(encoder, nullptr), -1);
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();
}

// Each refused row differs from an accepted one in its rate or its bitrate alone. The shim itself
// lets a rate of 0 through, as the fake transform's test shows, so that refusal comes from the
// real transform.
TEST(AacEncoderReal, TheRealEncoderTakesWhatThePlatformsDocuments) {
  const struct {
    uint32_t rate, channels;
    int32_t bitrate;
    bool created;
  } cases[] = {
      {48000, 2, 128000, true},  {44100, 1, 96000, true},  {48000, 1, 0, true},
      {44100, 2, 192000, true},  {48000, 2, 160000, true}, {32000, 2, 128000, false},
      {22050, 1, 96000, false},  {0, 2, 128000, false},    {48000, 2, 64000, false},
      {48000, 2, 320000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bitrate);
    AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(c.rate, c.channels, c.bitrate);
    EXPECT_EQ(encoder != nullptr, c.created);
    if (encoder) {
      // A live handle holds one platform startup. Destroy gives it back, and a refused create must
      // already have done so, which is why the count is checked after both kinds of row.
      EXPECT_EQ(mfaac::mf_startup_count.held(), 1);
      // AAC-LC and its rate and channels, then the SBR sync extension
      // saying there is no SBR: libavcodec's five bytes.
      EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, nullptr, 0), 5);
    }
    quorix_shim_mfaac_enc_destroy(encoder);
    expect_no_startup_held();
  }
}

// A null buffer of size 0 asks for the length. A buffer that is too short gets -1 and its first
// byte stays as it was, and a larger one is written only as far as the length.
TEST(AacEncoderReal, ConfigurationCopiesExactlyItsLength) {
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(44100, 2, 128000);
  ASSERT_NE(encoder, nullptr);
  uint8_t asc[8];
  std::memset(asc, 0xEE, sizeof asc);
  EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, nullptr, 0), 5);
  EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, asc, 4), -1);
  EXPECT_EQ(asc[0], 0xEE);
  EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, asc, 8), 5);
  // AAC-LC (2), 44.1 kHz (index 4), two channels; then the SBR sync
  // extension (0x2B7) saying there is none.
  const uint8_t expected[8] = {0x12, 0x10, 0x56, 0xE5, 0x00, 0xEE, 0xEE, 0xEE};
  // The first two bytes as bits are 00010 0100 0010 000: object type 2, rate index 4, two
  // channels, then three zero flags. The three 0xEE at the end prove that nothing is written past
  // the fifth byte.
  EXPECT_EQ(std::memcmp(asc, expected, sizeof asc), 0);
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();
}

TEST(AacEncoderReal, UnitsComeAfterAFrameRefusalsWhileTheyWaitAndDrainGivesTheRest) {
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 128000);
  ASSERT_NE(encoder, nullptr);
  // 4800 frames are 9600 floats. The first send takes 1000 frames, so the second starts at float
  // 2000 and is stamped 20833, the microseconds that 1000 frames last at 48 kHz.
  const std::vector<float> pcm = tone(4800, 2);
  AacEncoderOutput out = patterned<AacEncoderOutput>();
  // Less than a frame: nothing yet.
  ASSERT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 1000, 0), 0);
  EXPECT_EQ(quorix_shim_mfaac_enc_receive(encoder, &out), 0);
  EXPECT_TRUE(all_zero(out));
  // Units wait: the next input is refused until they are taken.
  ASSERT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data() + 2000, 3800, 20833), 0);
  // An answer of 1 means that nothing was taken, so these 100 frames count only when the same call
  // is repeated after the units are out: 1000 + 3800 + 100 = 4900.
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 100, 100000), 1);
  std::vector<AacEncoderOutput> units;
  // Only a lower bound is checked, because how many units come before the drain is up to the
  // transform. The exact total is checked after it.
  EXPECT_GE(receive_units(encoder, &units), 3);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 100, 100000), 0);
  EXPECT_EQ(quorix_shim_mfaac_enc_drain(encoder), 0);
  receive_units(encoder, &units);
  // 4900 frames and 1024 of priming: ceil(5924 / 1024) = 6 units, a frame
  // of 1024 apart in time from the priming on.
  ASSERT_EQ(units.size(), 6u);
  // Unit 0 holds the priming and lies before zero: -1024 * 1000000 / 48000 truncates to -21333.
  // Unit 1 is at 0 and unit 2 at 21333.
  for (size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(units[i].pts, (static_cast<int64_t>(i) - 1) * 1024 * 1000000 / 48000) << i;
  // After a drain the handle starts a new stream.
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 2048, 500000), 0);
  EXPECT_EQ(quorix_shim_mfaac_enc_drain(encoder), 0);
  // The new stream is primed again: 2048 frames and 1024 of priming fill exactly 3 units. Without
  // fresh priming there would be 2.
  EXPECT_EQ(receive_units(encoder), 3);
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();
}

// Bits become bytes by a truncating division by 8, so 128001 gives 16000. Zero and negative
// bitrates select 128000 bits, but 7 is positive and goes through as 0 bytes, not as the default.
TEST(AacEncoderFake, TypesCarryTheFormatAndTheBitrateInBytes) {
  const struct {
    int32_t bitrate;
    uint32_t bytes_per_second;
  } cases[] = {{0, 16000}, {-5, 16000}, {96000, 12000}, {128001, 16000}, {7, 0}};
  for (const auto &c : cases) {
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kEncoder, encoder_script(user_data_with_config(2)));
    AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(44100, 2, c.bitrate);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(fake->output_bytes_per_second, c.bytes_per_second);
    EXPECT_EQ(fake->output_subtype, MFAudioFormat_AAC);
    EXPECT_EQ(fake->output_rate, 44100u);
    EXPECT_EQ(fake->output_channels, 2u);
    EXPECT_EQ(fake->output_bits, 16u);
    EXPECT_EQ(fake->output_payload_type, 0u);
    EXPECT_EQ(fake->input_rate, 44100u);
    EXPECT_EQ(fake->input_channels, 2u);
    EXPECT_EQ(fake->input_bits, 16u);
    EXPECT_EQ(fake->input_block_align, 4u);
    // Two channels of 2 bytes make a block of 4, and 44100 * 4 = 176400.
    EXPECT_EQ(fake->input_bytes_per_second, 176400u);
    quorix_shim_mfaac_enc_destroy(encoder);
  }
  expect_no_startup_held();
}

// The config is what follows the first 12 bytes, and 1 to 64 bytes of it are accepted: 13 - 12 = 1
// and 76 - 12 = 64. Outside that range the encoder is still created, and only the config query
// answers -1.
TEST(AacEncoderFake, UserDataOfThirteenToSeventySixBytesGivesTheConfig) {
  const struct {
    size_t user_data_bytes;
    int32_t asc_len;
  } cases[] = {{0, -1}, {12, -1}, {13, 1}, {14, 2}, {76, 64}, {77, -1}, {300, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.user_data_bytes);
    FakeAudioTransforms transforms;
    const std::vector<uint8_t> data = c.user_data_bytes >= 12
                                          ? user_data_with_config(c.user_data_bytes - 12)
                                          : std::vector<uint8_t>(c.user_data_bytes, 9);
    transforms.add(AudioCategory::kEncoder, encoder_script(data));
    AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 0);
    ASSERT_NE(encoder, nullptr);
    EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, nullptr, 0), c.asc_len);
    if (c.asc_len > 0) {
      // 64 bytes hold the longest config that is accepted, so no row fails for want of room.
      std::vector<uint8_t> asc(64, 0xEE);
      EXPECT_EQ(quorix_shim_mfaac_enc_get_asc(encoder, asc.data(), 64), c.asc_len);
      EXPECT_TRUE(std::equal(data.begin() + 12, data.end(), asc.begin()));
    }
    quorix_shim_mfaac_enc_destroy(encoder);
  }
  expect_no_startup_held();
}

TEST(AacEncoderFake, FloatsBecomeSixteenBitSamplesAndFramesADuration) {
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kEncoder, encoder_script(user_data_with_config(2)));
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 1, 0);
  ASSERT_NE(encoder, nullptr);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected values follow from clamping to -1 and 1, multiplying by 32767 and truncating
  // toward zero: 0.25 gives 8191.75 and so 8191, and 0.0001 gives 3.2767 and so 3. The lowest
  // result is -32767, never -32768, and NaN becomes silence.
  const struct {
    float in;
    int16_t out;
  } cases[] = {{1.5f, 32767},
               {-2.0f, -32767},
               {0.25f, 8191},
               {nan, 0},
               {-nan, 0},
               {1.0f, 32767},
               {-1.0f, -32767},
               {0.5f, 16383},
               {-0.5f, -16383},
               {inf, 32767},
               {-inf, -32767},
               {std::numeric_limits<float>::max(), 32767},
               {std::numeric_limits<float>::lowest(), -32767},
               {std::numeric_limits<float>::denorm_min(), 0},
               {-0.0f, 0},
               {0.0001f, 3},
               {0.99999994f, 32766}};
  std::vector<float> pcm;
  for (const auto &c : cases) pcm.push_back(c.in);
  ASSERT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), static_cast<int32_t>(pcm.size()), 3),
            0);
  ASSERT_EQ(fake->inputs.size(), 1u);
  const std::vector<uint8_t> &bytes = fake->inputs[0].bytes;
  ASSERT_EQ(bytes.size(), pcm.size() * 2);
  for (size_t i = 0; i < pcm.size(); ++i) {
    int16_t sample = 0;
    std::memcpy(&sample, bytes.data() + 2 * i, 2);
    EXPECT_EQ(sample, cases[i].out) << i;
    // The conversion is also checked on its own, because the host loop tests use it to make the
    // samples for ffmpeg's encoder. Both must agree for a bit-for-bit comparison.
    EXPECT_EQ(mfaac::to_pcm16(cases[i].in), cases[i].out) << i;
  }
  // Media Foundation counts time in units of 100 ns, so 3 microseconds become 30.
  EXPECT_EQ(fake->inputs[0].time, 30);
  // In mono each sample is a frame: 17 * 10000000 / 48000 truncates to 3541.
  EXPECT_EQ(fake->inputs[0].duration, static_cast<LONGLONG>(pcm.size()) * 10000000 / 48000);
  // 1024 frames at 48 kHz: 213333 (truncated).
  const std::vector<float> frame(1024, 0.1f);
  ASSERT_EQ(quorix_shim_mfaac_enc_send(encoder, frame.data(), 1024, 0), 0);
  EXPECT_EQ(fake->inputs.back().duration, 213333);
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();
}

// A duration is frames divided by the rate, so a rate of 0 must leave it unset instead of
// dividing. The timestamp does not depend on the rate and is still given: 10 microseconds become
// 100.
TEST(AacEncoderFake, ARateOfZeroGivesSamplesNoDuration) {
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kEncoder, encoder_script(user_data_with_config(2)));
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(0, 2, 0);
  ASSERT_NE(encoder, nullptr);
  const std::vector<float> pcm(2048, 0.5f);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 1024, 10), 0);
  ASSERT_EQ(fake->inputs.size(), 1u);
  EXPECT_EQ(fake->inputs[0].duration, std::nullopt);
  EXPECT_EQ(fake->inputs[0].time, 100);
  quorix_shim_mfaac_enc_destroy(encoder);
  expect_no_startup_held();
}

TEST(AacEncoderFake, RefusalsFailuresAndStreamChanges) {
  FakeAudioTransforms transforms;
  auto fake = transforms.add(AudioCategory::kEncoder, encoder_script(user_data_with_config(2)));
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 0);
  ASSERT_NE(encoder, nullptr);
  const std::vector<float> pcm(64, 0.0f);
  fake->not_accepting = 1;
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 32, 0), 1);
  EXPECT_EQ(quorix_shim_mfaac_enc_send(encoder, pcm.data(), 32, 0), 0);
  // A stream change is a failure like any other for the encoder: 0.
  fake->stream_changes = 1;
  // This block outlasts the stream change: the first receive reports 0, and the next one delivers
  // these 3 bytes.
  fake->blocks.push_back({{1, 2, 3}, 0});
  AacEncoderOutput out = patterned<AacEncoderOutput>();
  EXPECT_EQ(quorix_shim_mfaac_enc_receive(encoder, &out), 0);
  EXPECT_TRUE(all_zero(out));
  // The one call is the one made at creation, so the encoder does not negotiate its output type
  // again after a stream change.
  EXPECT_EQ(fake->set_output_type_calls, 1);
  ASSERT_EQ(quorix_shim_mfaac_enc_receive(encoder, &out), 1);
  EXPECT_EQ(out.size, 3u);
  // Bytes 12 to 15 are read by offset and not by field name, so a change to the struct's layout
  // has to be matched here.
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(&out) + 12), 0u);
  quorix_shim_mfaac_free(out.data);
  // The encoder's default sample when the transform states no size.
  EXPECT_EQ(fake->supplied_buffer_capacity, 8192u);
  EXPECT_EQ(quorix_shim_mfaac_enc_drain(encoder), 0);
  EXPECT_EQ(fake->messages.back(), MFT_MESSAGE_COMMAND_DRAIN);
  // Drain and destroy are one operation for both kinds of handle.
  quorix_shim_mfaac_dec_destroy(reinterpret_cast<AacDecoderShim *>(encoder));
  EXPECT_EQ(fake->messages.back(), MFT_MESSAGE_NOTIFY_END_STREAMING);
  EXPECT_EQ(fake->alive, 0);
  expect_no_startup_held();
}

// Each pass refuses exactly one of the two types. Wherever creation stops, the transform must be
// released and the startup given back.
TEST(AacEncoderFake, RefusedTypesAndMissingTransformsUndoEverything) {
  for (const bool reject_input : {true, false}) {
    FakeAudioScript script = encoder_script(user_data_with_config(2));
    script.reject_input_type = reject_input;
    script.reject_output_type = !reject_input;
    FakeAudioTransforms transforms;
    auto fake = transforms.add(AudioCategory::kEncoder, script);
    EXPECT_EQ(quorix_shim_mfaac_enc_create(48000, 2, 0), nullptr);
    EXPECT_EQ(fake->alive, 0);
    expect_no_startup_held();
  }
  FakeAudioTransforms transforms;
  transforms.add_failing(AudioCategory::kEncoder);
  EXPECT_EQ(quorix_shim_mfaac_enc_create(48000, 2, 0), nullptr);
  // A registered transform that fails must not count as present, so this query has to agree with
  // the failed create above.
  EXPECT_EQ(quorix_shim_mfaac_enc_has_mft(), 0);
  expect_no_startup_held();
}

}  // namespace
}  // namespace quorix::test
