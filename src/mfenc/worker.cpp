// The encoder worker thread and the hand-over of one call at a time.
//
// Lock order is caller_lock then state_lock; the worker takes only
// state_lock. A waiting caller gives up state_lock inside its wait, so it is
// caller_lock that keeps a second caller from overwriting the posted call
// before the first one has read its result.
//
// Waking a thread from a condition variable costs tens of microseconds, and
// an encoder export makes several calls a frame. So each side first watches
// `pending` for a short while without the lock (the caller for its result,
// the worker for the next call) and only then sleeps on its condition
// variable: back-to-back calls never sleep, and an idle worker sleeps after
// kSpin. `pending` is atomic; its release stores publish the posted call
// and the result written before them.
#include "mfenc/worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "mfenc/worker_seams.h"
#include "mfhost/library_pin.h"
#include "platform/com.h"

namespace quorix::mfenc {
namespace {

struct WorkerState {
  std::mutex once_lock;              // serialises start attempts
  std::atomic<bool> started{false};  // set once a start has succeeded
  std::mutex state_lock;
  std::mutex caller_lock;
  std::condition_variable call_posted;
  std::condition_variable call_done;
  std::thread::native_handle_type worker_thread{};  // kept, never joined
  std::atomic<int32_t> thread_state{0};
  std::atomic<int32_t> pending{0};
  WorkerCall call_fn = nullptr;
  void *call_arg = nullptr;
  int32_t call_result = 0;
};

// How long each side watches `pending` before it sleeps.
constexpr std::chrono::microseconds kSpin{50};

// Watches `pending` until it differs from `from` or kSpin has passed;
// returns whether it changed (read with acquire order). Between looks it
// yields the processor: where the other side waits for one (more threads
// than cores) it runs at once instead of after a time slice.
bool spin_while_pending_is(const std::atomic<int32_t> &pending, int32_t from) {
  const auto deadline = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    if (pending.load(std::memory_order_acquire) != from) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
}

// The worker sleeps on these objects until the process ends, so they are
// never destroyed: destroying a condition variable with a sleeper blocks.
WorkerState &state() {
  alignas(WorkerState) static unsigned char storage[sizeof(WorkerState)];
  static WorkerState *instance = ::new (storage) WorkerState();
  return *instance;
}

[[noreturn]] void mfenc_worker_main() {
  WorkerState &s = state();
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock lock(s.state_lock);
  s.thread_state.store(SUCCEEDED(hr) ? 1 : -1);
  seams::worker_reported(s.thread_state.load());
  for (;;) {
    // The first time this releases the starter; afterwards the caller whose
    // call just finished.
    s.call_done.notify_all();
    if (s.pending.load(std::memory_order_relaxed) == 0) {
      lock.unlock();
      spin_while_pending_is(s.pending, 0);
      lock.lock();
      while (s.pending.load(std::memory_order_relaxed) == 0) s.call_posted.wait(lock);
    }
    WorkerCall call = s.call_fn;
    void *arg = s.call_arg;
    lock.unlock();
    int32_t result = call ? static_cast<int32_t>(call(arg)) : 0;
    lock.lock();
    s.call_result = result;
    s.call_fn = nullptr;
    s.pending.store(0, std::memory_order_release);
  }
}

// Whatever the thread's creation throws (std::system_error, std::bad_alloc)
// stays here: the export that started it reports the worker unavailable.
bool create_worker_thread(WorkerState &s) {
  try {
    if (seams::refuse_worker_thread()) return false;
    std::thread thread(mfenc_worker_main);
    s.worker_thread = thread.native_handle();
    thread.detach();
  } catch (...) {
    return false;
  }
  seams::worker_thread_created();
  return true;
}

// The one-time start: a failed thread creation leaves it undone, so the next
// call tries again. A COM failure on the worker still counts as started.
// The worker runs the library's code until the process ends, so the library
// is pinned first: a host that unloads it must not unmap that code.
bool mfenc_worker_start(WorkerState &s) {
  seams::worker_start_attempted();
  if (!mfhost::pin_library_in_memory()) return false;
  if (!create_worker_thread(s)) return false;
  std::unique_lock lock(s.state_lock);
  while (s.thread_state.load() == 0) s.call_done.wait(lock);
  return true;
}

bool run_worker_once(WorkerState &s) {
  if (s.started.load(std::memory_order_acquire)) return true;
  std::lock_guard guard(s.once_lock);
  if (s.started.load(std::memory_order_relaxed)) return true;
  if (!mfenc_worker_start(s)) return false;
  s.started.store(true, std::memory_order_release);
  return true;
}

}  // namespace

int32_t mfenc_run_on_worker(WorkerCall call, void *arg, int32_t unavailable) noexcept {
  WorkerState &s = state();
  if (!run_worker_once(s) || s.thread_state.load() != 1) return unavailable;
  std::lock_guard caller(s.caller_lock);
  std::unique_lock lock(s.state_lock);
  s.call_fn = call;
  s.call_arg = arg;
  s.pending.store(1, std::memory_order_release);
  s.call_posted.notify_all();
  lock.unlock();
  // The result is read under caller_lock alone once the worker's release of
  // `pending` is seen; no later call can be posted before this one returns.
  if (spin_while_pending_is(s.pending, 1)) return s.call_result;
  lock.lock();
  while (s.pending.load(std::memory_order_relaxed) != 0) s.call_done.wait(lock);
  return s.call_result;
}

}  // namespace quorix::mfenc
