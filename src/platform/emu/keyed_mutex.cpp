#include "platform/emu/keyed_mutex.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace platform::emu {
namespace {

// How often a waiter looks whether the owner's process still exists.
constexpr long kOwnerCheckNanoseconds = 20'000'000;

// The start time (in clock ticks since boot) of a process, or 0 when it is
// gone (no entry, or a zombie that will never release anything).
std::uint64_t process_start_time(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", static_cast<int>(pid));
  std::FILE *file = std::fopen(path, "re");
  if (!file) return 0;
  char line[1024];
  const bool read = std::fgets(line, sizeof(line), file) != nullptr;
  std::fclose(file);
  if (!read) return 0;
  // The command name may hold spaces and parentheses: fields resume after
  // the last ')': state, then 18 fields up to the start time.
  const char *rest = std::strrchr(line, ')');
  if (!rest) return 0;
  char state = 0;
  unsigned long long start = 0;
  if (std::sscanf(
          rest + 1,
          " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
          &state, &start) != 2) {
    return 0;
  }
  if (state == 'Z' || state == 'X') return 0;
  return start;
}

KeyedMutexOwner this_process_owner(std::uint64_t object) {
  static const pid_t pid = getpid();
  static const std::uint64_t start = process_start_time(pid);
  // A forked child has its own pid: ask again there.
  const pid_t now = getpid();
  return {now, now == pid ? start : process_start_time(now), object};
}

bool same_owner(const KeyedMutexOwner &a, const KeyedMutexOwner &b) {
  return a.pid == b.pid && a.start_time == b.start_time && a.object == b.object;
}

bool owner_process_gone(const KeyedMutexOwner &owner) {
  if (owner.pid == getpid()) return false;  // objects of this process say so themselves
  return process_start_time(owner.pid) != owner.start_time;
}

timespec monotonic_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

timespec add_nanoseconds(timespec time, long long nanoseconds) {
  time.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
  time.tv_nsec += static_cast<long>(nanoseconds % 1'000'000'000);
  if (time.tv_nsec >= 1'000'000'000) {
    ++time.tv_sec;
    time.tv_nsec -= 1'000'000'000;
  }
  return time;
}

bool before(const timespec &a, const timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Holds the state's lock. A holder that died inside it may have left the
// state half-written: the mutex is then abandoned.
class StateLock {
 public:
  explicit StateLock(KeyedMutexState &state) : state_(state) {
    const int result = pthread_mutex_lock(&state_.lock);
    if (result == EOWNERDEAD) {
      pthread_mutex_consistent(&state_.lock);
      state_.abandoned = 1;
      pthread_cond_broadcast(&state_.released);
    }
    locked_ = result == 0 || result == EOWNERDEAD;
  }
  StateLock(const StateLock &) = delete;
  StateLock &operator=(const StateLock &) = delete;
  ~StateLock() {
    if (locked_) pthread_mutex_unlock(&state_.lock);
  }

  bool locked() const { return locked_; }

  // Waits for a release until `until`; false when the lock is lost.
  bool wait(const timespec &until) {
    const int result = pthread_cond_timedwait(&state_.released, &state_.lock, &until);
    if (result == EOWNERDEAD) {
      pthread_mutex_consistent(&state_.lock);
      state_.abandoned = 1;
      pthread_cond_broadcast(&state_.released);
      return true;
    }
    return result == 0 || result == ETIMEDOUT;
  }

 private:
  KeyedMutexState &state_;
  bool locked_ = false;
};

HRESULT as_hresult(DWORD wait_result) {
  return static_cast<HRESULT>(wait_result);
}

}  // namespace

bool init_keyed_mutex(KeyedMutexState &state) {
  pthread_mutexattr_t mutex_attributes;
  pthread_condattr_t cond_attributes;
  if (pthread_mutexattr_init(&mutex_attributes) != 0) return false;
  bool made = pthread_mutexattr_setpshared(&mutex_attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&mutex_attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&state.lock, &mutex_attributes) == 0;
  pthread_mutexattr_destroy(&mutex_attributes);
  if (!made) return false;
  if (pthread_condattr_init(&cond_attributes) != 0) return false;
  made = pthread_condattr_setpshared(&cond_attributes, PTHREAD_PROCESS_SHARED) == 0 &&
         pthread_condattr_setclock(&cond_attributes, CLOCK_MONOTONIC) == 0 &&
         pthread_cond_init(&state.released, &cond_attributes) == 0;
  pthread_condattr_destroy(&cond_attributes);
  state.key = 0;
  state.owned = 0;
  state.abandoned = 0;
  state.owner = {};
  return made;
}

HRESULT acquire_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key,
                            DWORD milliseconds) {
  const KeyedMutexOwner me = this_process_owner(object);
  const bool forever = milliseconds == INFINITE;
  const timespec deadline =
      add_nanoseconds(monotonic_now(), static_cast<long long>(milliseconds) * 1'000'000);
  StateLock lock(state);
  if (!lock.locked()) return as_hresult(WAIT_ABANDONED);
  for (;;) {
    if (state.abandoned) return as_hresult(WAIT_ABANDONED);
    if (state.owned && same_owner(state.owner, me)) return E_FAIL;  // no recursive acquisition
    if (!state.owned && state.key == key) {
      state.owner = me;
      state.owned = 1;
      return S_OK;
    }
    if (state.owned && owner_process_gone(state.owner)) {
      state.abandoned = 1;
      pthread_cond_broadcast(&state.released);
      return as_hresult(WAIT_ABANDONED);
    }
    const timespec now = monotonic_now();
    if (!forever && !before(now, deadline)) return WAIT_TIMEOUT;
    // Wake up now and then to notice an owner whose process died.
    timespec until = add_nanoseconds(now, kOwnerCheckNanoseconds);
    if (!forever && before(deadline, until)) until = deadline;
    if (!lock.wait(until)) return as_hresult(WAIT_ABANDONED);
  }
}

HRESULT release_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key) {
  const KeyedMutexOwner me = this_process_owner(object);
  StateLock lock(state);
  if (!lock.locked() || !state.owned || !same_owner(state.owner, me)) return E_FAIL;
  state.owned = 0;
  state.owner = {};
  state.key = key;
  pthread_cond_broadcast(&state.released);
  return S_OK;
}

void forget_keyed_mutex_owner(KeyedMutexState &state, std::uint64_t object) {
  const KeyedMutexOwner me = this_process_owner(object);
  StateLock lock(state);
  if (!lock.locked() || !state.owned || !same_owner(state.owner, me)) return;
  state.owned = 0;
  state.owner = {};
  state.abandoned = 1;
  pthread_cond_broadcast(&state.released);
}

}  // namespace platform::emu
