// The keyed mutex of a shareable texture. Its state lives in the texture's
// shared memory, so every device of every process that opened the texture
// takes part: a process-shared, robust lock and condition variable, the key
// of the last release, and the owner.
//
// Owners are texture objects (each device has its own object per texture),
// named across processes by the process (pid and start time) and an object
// serial. An owner that goes away holding the mutex (its process dies, or its
// object is destroyed) leaves it abandoned: every later AcquireSync answers
// WAIT_ABANDONED, as the platform does for a surface whose keyed mutex is no
// longer in a consistent state.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/com.h"

namespace platform::emu {

struct KeyedMutexOwner {
  std::int32_t pid;
  std::uint64_t start_time;  // the process's start time, against reused pids
  std::uint64_t object;      // the texture object within the process
};

// Placed in shared memory and initialised once by the texture's creator.
struct KeyedMutexState {
  pthread_mutex_t lock;
  pthread_cond_t released;
  std::uint64_t key;        // the key of the last release; 0 at creation
  std::uint32_t owned;      // 1 from an AcquireSync to its ReleaseSync
  std::uint32_t abandoned;  // 1 once an owner went away holding it
  KeyedMutexOwner owner;
};

// False when the platform cannot make the process-shared lock.
bool init_keyed_mutex(KeyedMutexState &state);

// S_OK once the mutex was released with `key` (or is new and `key` is 0) and
// is now owned by `object`; WAIT_TIMEOUT after `milliseconds` (INFINITE never
// times out); WAIT_ABANDONED; E_FAIL when `object` already owns it.
HRESULT acquire_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key,
                            DWORD milliseconds);
// S_OK, or E_FAIL when `object` does not own the mutex.
HRESULT release_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key);
// `object` goes away: if it owns the mutex, the mutex is abandoned.
void forget_keyed_mutex_owner(KeyedMutexState &state, std::uint64_t object);

}  // namespace platform::emu
