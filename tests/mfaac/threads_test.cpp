// The start-up count shared by every AAC handle, made and destroyed on eight
// threads at once on the real transforms (also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shim_fixture.h"

namespace quorix::test {
namespace {

TEST(AacShimThreads, EightThreadsCreatingAndDestroyingLeaveTheCountAtZero) {
  const AdtsStream &stream = stereo_fixture();
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        AacDecoderShim *decoder =
            quorix_shim_mfaac_dec_create(stream.asc.data(), static_cast<int32_t>(stream.asc.size()),
                                         stream.sample_rate, stream.channels);
        AacEncoderShim *encoder = quorix_shim_mfaac_enc_create(t % 2 ? 44100 : 48000, 2, 0);
        if (!decoder || !encoder) ++failures;
        // Each handle does some work on its own thread, the query runs beside.
        if (decoder) {
          const std::vector<uint8_t> &unit = stream.units[round % stream.units.size()];
          quorix_shim_mfaac_dec_send(decoder, unit.data(), static_cast<int32_t>(unit.size()), 0);
          AacDecoderOutput out{};
          if (quorix_shim_mfaac_dec_receive(decoder, &out) != 1) ++failures;
          quorix_shim_mfaac_free(out.data);
        }
        if (quorix_shim_mfaac_enc_has_mft() != 1) ++failures;
        // Destroyed crosswise and in either order.
        if (round % 2) {
          quorix_shim_mfaac_enc_destroy(encoder);
          quorix_shim_mfaac_dec_destroy(decoder);
        } else {
          quorix_shim_mfaac_dec_destroy(decoder);
          quorix_shim_mfaac_enc_destroy(encoder);
        }
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  expect_no_startup_held();
}

}  // namespace
}  // namespace quorix::test
