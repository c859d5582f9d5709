// Polling for a condition with a time limit on the monotonic clock: the
// shape of every bounded wait of the shims (a GPU copy to finish, an event of
// an asynchronous transform to arrive). A poll never sleeps: between polls it
// executes a processor pause while the spin period lasts, then gives up its
// time slice.
#pragma once

#include <chrono>

namespace quorix::mfhost {

using PollClock = std::chrono::steady_clock;

struct PollLimits {
  // The poll answers false once this much time has passed since it began.
  PollClock::duration give_up_after;
  // Between polls: a processor pause while less than this has passed, then
  // a yield of the time slice.
  PollClock::duration spin_for = PollClock::duration::max();
};

// One processor pause (a hint to the core that this is a spin loop).
void processor_pause() noexcept;

// Gives the rest of the time slice to another thread.
void yield_time_slice() noexcept;

// Calls `ready` until it answers true (then true) or until the limit has
// passed (then false). `ready` runs at least once.
template <typename Ready>
bool poll_until(Ready &&ready, const PollLimits &limits) {
  if (ready()) return true;
  const PollClock::time_point start = PollClock::now();
  for (;;) {
    const PollClock::duration elapsed = PollClock::now() - start;
    if (elapsed > limits.give_up_after) return false;
    if (elapsed < limits.spin_for)
      processor_pause();
    else
      yield_time_slice();
    if (ready()) return true;
  }
}

}  // namespace quorix::mfhost
