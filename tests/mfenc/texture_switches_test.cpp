// The texture path's two switches, read once per process from whether their
// variable exists: ctest starts this program once with neither, once with
// QUORIX_MFENC_NO_CACHE set empty and once with QUORIX_MFENC_NO_FENCE set to
// "0" (any value turns a switch on).
#include <gtest/gtest.h>

#include <cstdlib>

#include "encoder_fixture.h"
#include "mfenc/encoder_record.h"
#include "texture_fixture.h"

namespace quorix::test {
namespace {

using mfenc::GpuInput;
using mfenc::ImportCache;
using mfenc::ImportEntry;
using mfenc::StagingRing;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

TEST(TextureSwitches, AreReadAtTheFirstImportAndKeptForTheProcess) {
  const bool no_cache = std::getenv("QUORIX_MFENC_NO_CACHE") != nullptr;
  const bool no_fence = std::getenv("QUORIX_MFENC_NO_FENCE") != nullptr;
  Encoder encoder = create_encoder(0, kWidth, kHeight);
  ASSERT_TRUE(encoder);
  TestTexture texture = test_texture(kWidth, kHeight, true, false, false);
  const int64_t expected =
      predicted_luma_sum(test_picture(kWidth, kHeight, true), kWidth, kHeight, true);
  const GpuInput &gpu = encoder->gpu_input;

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
    ASSERT_EQ(quorix_shim_mfenc_test_blt_luma_sum(encoder.get(), texture.get()), expected);
    // Without the cache lookup every conversion imports again, into the next entry.
    EXPECT_EQ(gpu.import_cache.next_entry, no_cache ? 2 : 1) << round;
    EXPECT_EQ(gpu.import_cache.entries[1].source.get() == texture.get(), no_cache) << round;
    // Without the fence the completion query is never issued: each conversion
    // only flushes.
    ID3D11Query *query = gpu.staging_ring.completion_query.get();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(gpu.video_processing.immediate_context->GetData(query, nullptr, 0, 0),
              no_fence ? S_FALSE : S_OK)
        << round;
    // Read once: what the environment says later changes nothing.
    unsetenv("QUORIX_MFENC_NO_CACHE");
    unsetenv("QUORIX_MFENC_NO_FENCE");
    setenv(no_cache ? "QUORIX_MFENC_NO_FENCE" : "QUORIX_MFENC_NO_CACHE", "1", 1);
    quorix_shim_mfenc_invalidate_imports(encoder.get());
  }
}

}  // namespace
}  // namespace quorix::test
