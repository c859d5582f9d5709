#include "platform/emu/process_liveness.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <thread>

namespace platform::emu {
namespace {

// What one process keeps about its liveness words. A forked child starts
// over: its parent's thread does not exist there, and it is another process.
struct ProcessLiveness {
  std::mutex mutex;  // guards every field below
  pid_t pid = 0;     // the process these fields belong to; 0 until first use and after a fork
  std::uint64_t token = 0;
  robust_list_head head{};
  // The liveness thread: 0 while it starts, its thread id once its robust
  // list is registered, -1 when that failed.
  std::atomic<std::int64_t> thread = 0;
};

constexpr std::int64_t kNoThread = -1;

ProcessLiveness *instance = nullptr;

void before_fork() {
  instance->mutex.lock();
}
void after_fork_in_parent() {
  instance->mutex.unlock();
}
void after_fork_in_child() {
  instance->pid = 0;
  instance->mutex.unlock();
}

ProcessLiveness &liveness() {
  static ProcessLiveness *made = [] {
    instance = new ProcessLiveness;  // used until the process ends
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    return instance;
  }();
  return *made;
}

std::uint64_t draw_token() {
  std::uint64_t token = 0;
  if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token) || token == 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    token = (static_cast<std::uint64_t>(getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
            (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
            reinterpret_cast<std::uintptr_t>(&token) ^ 1;
  }
  return token;
}

// A new process (the first use, or a forked child): a token and an empty
// list of its own, no thread yet.
void adopt_this_process(ProcessLiveness &l) {
  const pid_t now = getpid();
  if (l.pid == now) return;
  l.pid = now;
  l.token = draw_token();
  l.head.list.next = &l.head.list;
  l.head.futex_offset = static_cast<long>(offsetof(LivenessWord, futex)) -
                        static_cast<long>(offsetof(LivenessWord, entry));
  l.head.list_op_pending = nullptr;
  l.thread.store(0);
}

// The liveness thread: registers the process's list with the kernel and
// sleeps until the process ends. It takes no signal, so the host's signal
// handling never runs on it.
void liveness_thread(ProcessLiveness *l) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  if (syscall(SYS_set_robust_list, &l->head, sizeof l->head) != 0) {
    l->thread.store(kNoThread);
    return;
  }
  l->thread.store(static_cast<std::int64_t>(gettid()));
  for (;;) pause();
}

// The id of this process's liveness thread, started on first use; 0 when it
// cannot run. Called with the mutex held.
std::uint32_t liveness_thread_id(ProcessLiveness &l) {
  adopt_this_process(l);
  if (l.thread.load() == 0) {
    try {
      std::thread(liveness_thread, &l).detach();
    } catch (...) {
      return 0;
    }
    // The thread answers within its first time slice.
    while (l.thread.load() == 0) sched_yield();
  }
  const std::int64_t id = l.thread.load();
  return id > 0 ? static_cast<std::uint32_t>(id) : 0;
}

}  // namespace

std::uint64_t process_token() {
  ProcessLiveness &l = liveness();
  std::lock_guard lock(l.mutex);
  adopt_this_process(l);
  return l.token;
}

bool hold_liveness(LivenessWord &word) {
  ProcessLiveness &l = liveness();
  std::lock_guard lock(l.mutex);
  const std::uint32_t id = liveness_thread_id(l);
  if (id == 0) return false;
  // The kernel finishes a half-made link from list_op_pending if the process
  // dies in between.
  l.head.list_op_pending = &word.entry;
  word.entry.next = l.head.list.next;
  word.futex.store(id & FUTEX_TID_MASK, std::memory_order_release);
  l.head.list.next = &word.entry;
  l.head.list_op_pending = nullptr;
  return true;
}

void drop_liveness(LivenessWord &word) {
  ProcessLiveness &l = liveness();
  std::lock_guard lock(l.mutex);
  // Cleared before it is unlinked: a death in between leaves no mark.
  word.futex.store(0, std::memory_order_release);
  if (l.pid == getpid()) {
    for (robust_list *at = &l.head.list; at->next != &l.head.list; at = at->next) {
      if (at->next == &word.entry) {
        at->next = word.entry.next;
        break;
      }
    }
  }
  word.entry.next = nullptr;
}

bool liveness_holder_died(const LivenessWord &word) {
  return (word.futex.load(std::memory_order_acquire) & FUTEX_OWNER_DIED) != 0;
}

}  // namespace platform::emu
