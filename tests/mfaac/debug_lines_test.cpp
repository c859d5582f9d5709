// The decoder's debug lines, byte for byte, with MFAAC_DEBUG on. A program of
// its own: the switch is read once per process, at the first line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shim_fixture.h"

namespace quorix::test {
namespace {

std::string pointer_text(const void *pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

TEST(AacDebugLines, TheDecoderWritesItsFourLinesAndTheEncoderNothing) {
  ASSERT_EQ(setenv("MFAAC_DEBUG", "1 (any text after the 1)", 1), 0);
  const AdtsStream &stream = stereo_fixture();
  const std::vector<uint8_t> &unit = stream.units[0];

  ::testing::internal::CaptureStderr();
  AacDecoderShim *decoder = quorix_shim_mfaac_dec_create(stream.asc.data(), 2, 48000, 2);
  std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(lines,
            "[mfaac_dec] SetInputType hr=0x00000000 asc_len=2\n"
            "[mfaac_dec] output done=1 sr=48000 ch=2\n");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()), 0),
            0);
  EXPECT_EQ(quorix_shim_mfaac_dec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()), 0),
            1);
  lines = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, "[mfaac_dec] ProcessInput hr=0x00000000 size=" + std::to_string(unit.size()) +
                       "\n[mfaac_dec] ProcessInput hr=0xC00D36B5 size=" +
                       std::to_string(unit.size()) + "\n");

  ::testing::internal::CaptureStderr();
  AacDecoderOutput out{};
  ASSERT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 1);
  quorix_shim_mfaac_free(out.data);
  EXPECT_EQ(quorix_shim_mfaac_dec_receive(decoder, &out), 0);
  lines = ::testing::internal::GetCapturedStderr();
  // The sample in the output buffer after the call: the one the shim
  // supplied (the transform brings none), whatever the result.
  const std::string first = "[mfaac_dec] ProcessOutput hr=0x00000000 pSample=";
  const std::string second = "[mfaac_dec] ProcessOutput hr=0xC00D6D72 pSample=";
  ASSERT_EQ(lines.compare(0, first.size(), first), 0) << lines;
  const size_t second_at = lines.find('\n') + 1;
  EXPECT_NE(lines.substr(first.size(), second_at - first.size() - 1), pointer_text(nullptr));
  ASSERT_EQ(lines.compare(second_at, second.size(), second), 0) << lines;
  EXPECT_NE(lines.substr(second_at + second.size()), pointer_text(nullptr) + "\n");
  EXPECT_EQ(lines.back(), '\n');

  ::testing::internal::CaptureStderr();
  quorix_shim_mfaac_dec_drain(decoder);
  quorix_shim_mfaac_dec_destroy(decoder);
  AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(48000, 2, 0);
  const std::vector<float> pcm(4096, 0.1f);
  quorix_shim_mfaac_enc_send(encoder, pcm.data(), 2048, 0);
  AacEncoderOutput unit_out{};
  quorix_shim_mfaac_enc_receive(encoder, &unit_out);
  quorix_shim_mfaac_free(unit_out.data);
  quorix_shim_mfaac_enc_destroy(encoder);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A configuration the decoder refuses: its result, and no output line.
  const uint8_t bad[2] = {0xFF, 0xFF};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(quorix_shim_mfaac_dec_create(bad, 2, 48000, 2), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[mfaac_dec] SetInputType hr=0xC00D36B4 asc_len=2\n");
  expect_no_startup_held();
}

}  // namespace
}  // namespace quorix::test
