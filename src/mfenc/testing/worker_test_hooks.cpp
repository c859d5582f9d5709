#include "mfenc/testing/worker_test_hooks.h"

#include <atomic>
#include <new>

#include "mfenc/worker_seams.h"

namespace quorix::mfenc {
namespace {

std::atomic<int> failing_thread_creations{0};
std::atomic<bool> failing_by_throwing{false};
std::atomic<int> threads_created{0};
std::atomic<int> start_attempts{0};
std::atomic<int32_t> reported_state{0};

}  // namespace

void seams::worker_start_attempted() {
  start_attempts.fetch_add(1);
}

bool seams::refuse_worker_thread() {
  int failing = failing_thread_creations.load();
  while (failing > 0 && !failing_thread_creations.compare_exchange_weak(failing, failing - 1)) {
  }
  if (failing > 0 && failing_by_throwing.load()) throw std::bad_alloc();
  return failing > 0;
}

void seams::worker_thread_created() {
  threads_created.fetch_add(1);
}

void seams::worker_reported(int32_t state) {
  reported_state.store(state);
}

namespace worker_test {

void fail_next_thread_creations(int count, ThreadFailure failure) noexcept {
  failing_by_throwing = failure == ThreadFailure::kOutOfMemory;
  failing_thread_creations = count;
}
int threads_created() noexcept {
  return mfenc::threads_created.load();
}
int start_attempts() noexcept {
  return mfenc::start_attempts.load();
}
int32_t thread_state() noexcept {
  return reported_state.load();
}

}  // namespace worker_test
}  // namespace quorix::mfenc
