// Test switches of the encoder worker. Part of the encoder's test build only.
#pragma once

#if !QUORIX_TEST_SEAMS
#error "test hooks exist only in the test build of the encoder (QUORIX_TEST_SEAMS)"
#endif

#include <cstdint>

namespace quorix::mfenc::worker_test {

enum class ThreadFailure {
  kRefused,      // the system refuses a new thread
  kOutOfMemory,  // std::bad_alloc is thrown where std::thread is made
};

// The next `count` attempts to create the worker thread fail so.
void fail_next_thread_creations(int count,
                                ThreadFailure failure = ThreadFailure::kRefused) noexcept;

// How many worker threads were created in this process (0 or 1).
int threads_created() noexcept;

// How many times the worker start ran (including failed attempts).
int start_attempts() noexcept;

// Worker state: 0 not started or not reported, 1 ready, -1 COM failed.
int32_t thread_state() noexcept;

}  // namespace quorix::mfenc::worker_test
