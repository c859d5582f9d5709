// The keyed mutex of a shareable texture. Its state lives in the texture's
// shared memory, so every device of every process that opened the texture
// takes part: a process-shared robust lock held only for a few instructions,
// a futex word that counts releases (waiters sleep on it with a time-out,
// never inside the lock), the key of the last release, and the owner.
//
// Owners are texture objects (each device has its own object per texture),
// named across processes by a random token of their process and an object
// serial. While an owner holds the mutex its process holds a robust futex
// word of the state (process_liveness.h), which the kernel marks when the
// process ends, whatever PID namespace the waiters live in. An owner that
// goes away holding the mutex (its process dies, or its object is destroyed)
// leaves it abandoned: every later AcquireSync answers WAIT_ABANDONED, as the
// platform does for a surface whose keyed mutex is no longer in a consistent
// state. A waiter killed inside its wait leaves nothing behind.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "platform/com.h"
#include "platform/emu/process_liveness.h"

namespace platform::emu {

struct KeyedMutexOwner {
  std::uint64_t process;  // process_token() of the owner's process
  std::uint64_t object;   // the texture object within the process
};

// Placed in shared memory and initialised once by the texture's creator.
struct KeyedMutexState {
  pthread_mutex_t lock;                 // robust, process-shared; never held across a wait
  std::atomic<std::uint32_t> releases;  // futex word: bumped by every release and abandonment
  std::uint64_t key;                    // the key of the last release; 0 at creation
  std::uint32_t owned;                  // 1 from an AcquireSync to its ReleaseSync
  std::uint32_t abandoned;              // 1 once an owner went away holding it
  KeyedMutexOwner owner;
  LivenessWord owner_alive;  // held by the owner's process while it owns the mutex
};

// False when the platform cannot make the process-shared lock.
bool init_keyed_mutex(KeyedMutexState &state);

// S_OK once the mutex was released with `key` (or is new and `key` is 0) and
// is now owned by `object`; WAIT_TIMEOUT after `milliseconds` (INFINITE never
// times out); WAIT_ABANDONED; E_FAIL when `object` already owns it;
// E_OUTOFMEMORY when this process cannot watch over its ownership.
HRESULT acquire_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key,
                            DWORD milliseconds);
// S_OK, or E_FAIL when `object` does not own the mutex.
HRESULT release_keyed_mutex(KeyedMutexState &state, std::uint64_t object, UINT64 key);
// `object` goes away: if it owns the mutex, the mutex is abandoned.
void forget_keyed_mutex_owner(KeyedMutexState &state, std::uint64_t object);

}  // namespace platform::emu
