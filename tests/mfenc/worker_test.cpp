// The worker: one thread however many callers start it at once, one call at a
// time, results cut to 32 bits.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "mfenc/on_worker.h"
#include "mfenc/worker.h"
#include "mfenc/testing/worker_test_hooks.h"

namespace quorix::mfenc {
namespace {

struct Probe {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> calls{0};
  std::atomic<std::thread::id> worker_id{};
  std::atomic<int> foreign_threads{0};
};

intptr_t probe_body(void *arg) {
  auto *probe = static_cast<Probe *>(arg);
  if (probe->inside.fetch_add(1) != 0) probe->overlaps.fetch_add(1);
  std::thread::id expected{};
  std::thread::id self = std::this_thread::get_id();
  if (!probe->worker_id.compare_exchange_strong(expected, self) && expected != self)
    probe->foreign_threads.fetch_add(1);
  for (int i = 0; i < 200; ++i) std::this_thread::yield();
  probe->calls.fetch_add(1);
  probe->inside.fetch_sub(1);
  return 7;
}

TEST(EncoderWorker, ManyFirstCallersShareOneWorkerAndCallsNeverOverlap) {
  ASSERT_EQ(worker_test::threads_created(), 0) << "needs a process where the worker is not started";
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 25;
  Probe probe;
  std::atomic<bool> go{false};
  std::atomic<int> wrong_results{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCallsPerThread; ++i)
        if (mfenc_run_on_worker(probe_body, &probe, -1) != 7) wrong_results.fetch_add(1);
    });
  }
  go = true;
  for (auto &thread : threads) thread.join();

  EXPECT_EQ(worker_test::threads_created(), 1);
  EXPECT_EQ(worker_test::thread_state(), 1);
  EXPECT_EQ(probe.calls.load(), kThreads * kCallsPerThread);
  EXPECT_EQ(probe.overlaps.load(), 0);
  EXPECT_EQ(probe.foreign_threads.load(), 0);
  EXPECT_NE(probe.worker_id.load(), std::this_thread::get_id());
  EXPECT_EQ(wrong_results.load(), 0);
}

intptr_t wide_body(void *) {
  return static_cast<intptr_t>(0x123456789LL);
}
intptr_t negative_body(void *) {
  return -5;
}

TEST(EncoderWorker, ResultKeepsOnlyTheLow32Bits) {
  EXPECT_EQ(mfenc_run_on_worker(wide_body, nullptr, -1), 0x23456789);
  EXPECT_EQ(mfenc_run_on_worker(negative_body, nullptr, -1), -5);
  EXPECT_EQ(mfenc_run_on_worker(nullptr, nullptr, -1), 0);
}

int32_t first_minus_second(int32_t first, int64_t second) noexcept {
  return static_cast<int32_t>(first - second);
}
int64_t join_halves(int32_t high, uint32_t low) noexcept {
  return (static_cast<int64_t>(high) << 32) | low;
}
const char *pick(const char *const *names, int32_t index) noexcept {
  return names[index];
}
int32_t length_of(const std::string &text) noexcept {
  return static_cast<int32_t>(text.size());
}

TEST(EncoderWorker, TypedCallsPassArgumentsInOrderAndWideResultsWhole) {
  EXPECT_EQ(on_worker(-1, first_minus_second, 10, int64_t{3}), 7);
  EXPECT_EQ(on_worker(int64_t{-1}, join_halves, 0x12, 0x3456789Au), 0x123456789ALL);
  EXPECT_EQ(on_worker(int64_t{-1}, join_halves, -1, 0u), -(int64_t{1} << 32));
  static const char *const kNames[] = {"a", "b", "c"};
  EXPECT_EQ(on_worker(nullptr, pick, kNames, 2), kNames[2]);
  EXPECT_EQ(on_worker(-1, length_of, std::string(100, 'x')), 100);
}

double process_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

intptr_t sleepy_body(void *) {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 3;
}

// Both sides watch for the other only briefly: a call longer than that still
// hands its result back (the caller sleeps for it), and a worker left idle
// sleeps too, using no processor time.
TEST(EncoderWorker, SlowCallsReturnAndAnIdleWorkerUsesNoProcessorTime) {
  EXPECT_EQ(mfenc_run_on_worker(sleepy_body, nullptr, -1), 3);
  EXPECT_EQ(mfenc_run_on_worker(wide_body, nullptr, -1), 0x23456789);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(process_cpu_seconds() - before, 0.02);
}

}  // namespace
}  // namespace quorix::mfenc
