// A worker thread that cannot be created: the call returns its unavailable
// value without running, and the next call starts the worker again.
#include <gtest/gtest.h>

#include "mfenc/worker.h"
#include "mfenc/worker_test_hooks.h"

namespace quorix::mfenc {
namespace {

int ran = 0;
intptr_t count_body(void *) {
  return ++ran;
}

TEST(EncoderWorkerStart, FailedThreadCreationIsRetriedByTheNextCall) {
  ASSERT_EQ(worker_test::start_attempts(), 0) << "needs a process where the worker is not started";
  worker_test::fail_next_thread_creations(2);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), -1);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, 0), 0);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(worker_test::threads_created(), 0);
  EXPECT_EQ(worker_test::start_attempts(), 2);

  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), 1);
  EXPECT_EQ(mfenc_run_on_worker(count_body, nullptr, -1), 2);
  EXPECT_EQ(worker_test::threads_created(), 1);
  EXPECT_EQ(worker_test::start_attempts(), 3);
}

}  // namespace
}  // namespace quorix::mfenc
