// Whether the process that holds something in shared memory is still alive,
// answered by the kernel in every PID namespace: a robust futex word.
//
// Each process that holds liveness words has one thread of its own that
// never returns and whose robust futex list links every word the process
// holds. When the process ends, however it ends, the kernel walks that list
// and marks each word whose owner is that thread FUTEX_OWNER_DIED. Process
// ids never cross the shared memory, so a peer in another PID namespace
// reads the same answer.
#pragma once

#include <linux/futex.h>

#include <atomic>
#include <cstdint>

namespace platform::emu {

// Lives in shared memory, zeroed when made. `entry` links the word into the
// holder's robust list (a pointer of the holder's address space); `futex`
// holds the id of the holder's liveness thread, and FUTEX_OWNER_DIED once
// the holder died holding it.
struct LivenessWord {
  robust_list entry;
  std::atomic<std::uint32_t> futex;
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// A 64-bit token naming this process, drawn at random once per process (a
// forked child draws its own): the same in every namespace, unlike a pid.
std::uint64_t process_token();

// Marks `word` as held by this process. False when the process's liveness
// thread cannot be started (the word is then untouched). The caller
// serialises calls on one word (the keyed mutex's state lock).
bool hold_liveness(LivenessWord &word);
// Clears a word this process holds and unlinks it. Must run before the
// memory of the word is unmapped or handed to another holder.
void drop_liveness(LivenessWord &word);
// Whether the process that held `word` ended while holding it.
bool liveness_holder_died(const LivenessWord &word);

}  // namespace platform::emu
