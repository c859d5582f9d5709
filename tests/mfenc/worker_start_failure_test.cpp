// A worker thread that cannot be created, refused by the system or for want
// of memory: the call returns its unavailable value without running (the
// host goes on), and the next call starts the worker again.
#include <gtest/gtest.h>

#include "mfenc/on_worker.h"
#include "mfenc/worker.h"
#include "mfenc/testing/worker_test_hooks.h"
#include "quorix_codecs.h"

namespace quorix::mfenc {
namespace {

int ran = 0;
intptr_t count_body(void *) {
  return ++ran;
}
int64_t wide_count() noexcept {
  return ++ran + (int64_t{1} << 40);
}

TEST(EncoderWorkerStart, FailedThreadCreationIsRetriedByTheNextCall) {
  ASSERT_EQ(worker_test::start_attempts(), 0) << "needs a process where the worker is not started";
  worker_test::fail_next_thread_creations(2, worker_test::ThreadFailure::kOutOfMemory);
  EXPECT_EQ(quorix_shim_mfenc_send_d3d11_texture(nullptr, nullptr, 0, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_has_d3d11(nullptr), 0);
  worker_test::fail_next_thread_creations(6);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), -1);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, 0), 0);
  EXPECT_EQ(on_worker(int64_t{-7}, wide_count), -7);
  EXPECT_EQ(quorix_shim_mfenc_has_mft(0), 0);
  EXPECT_EQ(quorix_shim_mfenc_list_hw(0, nullptr, 0), -1);
  EXPECT_EQ(quorix_shim_mfenc_create(0, 64, 64, 0, 0, 0, 0, nullptr), nullptr);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(worker_test::threads_created(), 0);
  EXPECT_EQ(worker_test::start_attempts(), 8);

  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), 1);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), 2);
  EXPECT_EQ(on_worker(int64_t{-7}, wide_count), 3 + (int64_t{1} << 40));
  EXPECT_EQ(worker_test::threads_created(), 1);
  EXPECT_EQ(worker_test::thread_state(), 1);
  EXPECT_EQ(worker_test::start_attempts(), 9);
}

}  // namespace
}  // namespace quorix::mfenc
