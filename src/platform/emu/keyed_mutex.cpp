#include "platform/emu/keyed_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace platform::emu {
namespace {

using Clock = std::chrono::steady_clock;

// How long a waiter sleeps at most before it looks whether the owner's
// process died (the kernel wakes sleepers of the owner's word, not of the
// release count).
constexpr std::chrono::milliseconds kOwnerCheck{10};

// Sleeps while `word` still holds `seen`, at most `timeout`; wakes at a
// release. Shared (not private) futex: the word is in memory of several
// processes.
void wait_for_release(std::atomic<std::uint32_t> &word, std::uint32_t seen,
                      Clock::duration timeout) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  timespec relative{static_cast<time_t>(nanoseconds / 1'000'000'000),
                    static_cast<long>(nanoseconds % 1'000'000'000)};
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAIT, seen, &relative, nullptr,
          0);
}

void wake_waiters(std::atomic<std::uint32_t> &word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE, INT_MAX, nullptr,
          nullptr, 0);
}

bool same_owner(const KeyedMutexOwner &a, const KeyedMutexOwner &b) {
  return a.process == b.process && a.object == b.object;
}

// Holds the state's lock. A holder that died inside it may have left the
// state half-written: the mutex is then abandoned. Waiters are woken once
// the lock is given back, whenever the holder changed the state for them.
class StateLock {
 public:
  explicit StateLock(KeyedMutexState &state) : state_(state) {
    const int result = pthread_mutex_lock(&state_.lock);
    if (result == EOWNERDEAD) {
      pthread_mutex_consistent(&state_.lock);
      abandon();
    }
    locked_ = result == 0 || result == EOWNERDEAD;
  }
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;
  ~StateLock() {
    if (locked_) pthread_mutex_unlock(&state_.lock);
    if (wake_) wake_waiters(state_.releases);
  }

  bool locked() const { return locked_; }

  // The owner, of this process, lets go: the next key may be taken.
  void released(UINT64 key) {
    clear_own_owner();
    state_.key = key;
    bump();
  }
  // The owner, of this process, goes away holding it.
  void forgotten() {
    clear_own_owner();
    abandon();
  }
  // Nobody can ever take it again. An owner in another process that is still
  // alive keeps its word linked until it lets go or goes away.
  void abandon() {
    state_.abandoned = 1;
    bump();
  }

 private:
  void clear_own_owner() {
    drop_liveness(state_.owner_alive);
    state_.owned = 0;
    state_.owner = {};
  }
  void bump() {
    state_.releases.fetch_add(1, std::memory_order_release);
    wake_ = true;
  }

  KeyedMutexState &state_;
  bool locked_ = false;
  bool wake_ = false;
};

HRESULT as_hresult(DWORD wait_result) {
  return static_cast<HRESULT>(wait_result);
}

}  // namespace

bool init_keyed_mutex(KeyedMutexState &state) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool made = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutex_init(&state.lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  state.releases.store(0);
  state.key = 0;
  state.owned = 0;
  state.abandoned = 0;
  state.owner = {};
  state.owner_alive.entry.next = nullptr;
  state.owner_alive.futex.store(0);
  return made;
}

HRESULT acquire_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key,
                            DWORD milliseconds) {
  const KeyedMutexOwner me{process_token(), object};
  const bool forever = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    std::uint32_t seen = 0;
    {
      StateLock lock(state);
      if (!lock.locked()) return as_hresult(WAIT_ABANDONED);
      if (state.abandoned) return as_hresult(WAIT_ABANDONED);
      if (state.owned && same_owner(state.owner, me)) return E_FAIL;  // no recursive acquisition
      if (!state.owned && state.key == key) {
        if (!hold_liveness(state.owner_alive)) return E_OUTOFMEMORY;
        state.owner = me;
        state.owned = 1;
        return S_OK;
      }
      if (state.owned && state.owner.process != me.process &&
          liveness_holder_died(state.owner_alive)) {
        lock.abandon();
        return as_hresult(WAIT_ABANDONED);
      }
      seen = state.releases.load(std::memory_order_acquire);
    }
    const Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) return WAIT_TIMEOUT;
    Clock::duration sleep = kOwnerCheck;
    if (!forever && deadline - now < sleep) sleep = deadline - now;
    wait_for_release(state.releases, seen, sleep);
  }
}

HRESULT release_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key) {
  const KeyedMutexOwner me{process_token(), object};
  StateLock lock(state);
  if (!lock.locked() || !state.owned || !same_owner(state.owner, me)) return E_FAIL;
  lock.released(key);
  return S_OK;
}

void forget_keyed_mutex_owner(KeyedMutexState &state, std::uint64_t object) {
  const KeyedMutexOwner me{process_token(), object};
  StateLock lock(state);
  if (!lock.locked() || !state.owned || !same_owner(state.owner, me)) return;
  lock.forgotten();
}

}  // namespace platform::emu
