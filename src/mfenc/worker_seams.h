// The points where tests reach into the encoder worker's start. The test
// build of the encoder (QUORIX_TEST_SEAMS=1) defines them in testing/, next to
// the switches of worker_test_hooks.h; the shipped library has only the
// inline answers below.
#pragma once

#include <cstdint>

namespace quorix::mfenc::seams {

#if QUORIX_TEST_SEAMS
void worker_start_attempted();
// Whether this creation of the worker thread fails as if the system refused
// (true), or throws as std::thread does when memory runs out.
bool refuse_worker_thread();
void worker_thread_created();
// The worker's report after its COM set-up: 1 ready, -1 COM failed.
void worker_reported(int32_t state);
#else
inline void worker_start_attempted() {}
inline bool refuse_worker_thread() {
  return false;
}
inline void worker_thread_created() {}
inline void worker_reported(int32_t) {}
#endif

}  // namespace quorix::mfenc::seams
