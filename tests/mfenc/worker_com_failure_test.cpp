// COM cannot be set up on the worker: every export that needs the worker
// answers its unavailable value from then on, and nothing runs.
#include <gtest/gtest.h>

#include "mfenc/testing/worker_test_hooks.h"
#include "platform/emu/testing/test_hooks.h"
#include "quorix_codecs.h"

namespace quorix::mfenc {
namespace {

TEST(EncoderWorkerComFailure, EveryWorkerExportAnswersItsUnavailableValue) {
  ASSERT_EQ(worker_test::start_attempts(), 0) << "needs a process where the worker is not started";
  platform::emu::test::fail_next_new_thread_co_initialize(E_OUTOFMEMORY);
  // A handle the worker would only ever look at; it is never dereferenced.
  auto *fake = reinterpret_cast<VideoEncoderShim *>(uintptr_t{0x1000});
  EncoderPacket packet{};
  char text[16] = "untouched";
  uint8_t bytes[16] = {};
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(quorix_shim_mfenc_has_mft(0), 0);
    EXPECT_EQ(quorix_shim_mfenc_list_hw(0, text, sizeof text), -1);
    EXPECT_EQ(quorix_shim_mfenc_create(0, 64, 64, 0, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(quorix_shim_mfenc_destroy(fake), 0);
    EXPECT_EQ(quorix_shim_mfenc_is_hardware(fake), 0);
    EXPECT_EQ(quorix_shim_mfenc_get_mft_name(fake, text, sizeof text), 0);
    EXPECT_EQ(quorix_shim_mfenc_has_d3d11(fake), 0);
    EXPECT_EQ(quorix_shim_mfenc_send_nv12(fake, bytes, sizeof bytes, 0, 0), -1);
    EXPECT_EQ(quorix_shim_mfenc_receive(fake, &packet), -1);
    EXPECT_EQ(quorix_shim_mfenc_drain(fake), -1);
    EXPECT_EQ(quorix_shim_mfenc_drain_state(fake), -1);
    EXPECT_EQ(quorix_shim_mfenc_get_extradata(fake, bytes, sizeof bytes), -1);
    EXPECT_EQ(quorix_shim_mfenc_set_fault(fake, 0), -1);
  }
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(worker_test::thread_state(), -1);
  EXPECT_EQ(worker_test::threads_created(), 1);
  EXPECT_EQ(worker_test::start_attempts(), 1);  // a COM failure is not retried
}

}  // namespace
}  // namespace quorix::mfenc
