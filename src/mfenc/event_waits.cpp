#include "mfenc/event_waits.h"

#include "mfhost/bounded_poll.h"

namespace quorix::mfenc {
namespace {

// Pumps the events and asks `ready` until it answers something other than
// `keep_waiting`, or until the budget has passed (then -1). The worker never
// sleeps here: it yields its time slice between polls.
template <typename Test>
int poll_within_budget(EncoderCore &core, int keep_waiting, Test ready) {
  int result = keep_waiting;
  const bool answered = mfhost::poll_until(
      [&] {
        pump_events(core);
        result = ready();
        return result != keep_waiting;
      },
      {kEventWaitBudget, {}});
  return answered ? result : -1;
}

}  // namespace

int wait_output(EncoderCore &core) noexcept {
  if (!core.event_generator) return -1;
  constexpr int kKeepWaiting = 1;
  const mfhost::EventCredits &credits = core.credits;
  return poll_within_budget(core, kKeepWaiting, [&] {
    return credits.drain_complete || credits.have_output > 0 ? 0 : kKeepWaiting;
  });
}

int wait_input(EncoderCore &core) noexcept {
  if (!core.event_generator) return -1;
  constexpr int kKeepWaiting = 2;
  const mfhost::EventCredits &credits = core.credits;
  return poll_within_budget(core, kKeepWaiting, [&] {
    if (credits.need_input > 0 || (credits.draining && credits.drain_complete)) return 0;
    if (credits.have_output > 0) return 1;
    return kKeepWaiting;
  });
}

bool take_input_credit(EncoderCore &core) noexcept {
  mfhost::EventCredits &credits = core.credits;
  while (credits.need_input <= 0) {
    if (wait_input(core) != 0) break;
    // A finished drain ends the wait without a credit; waiting again would
    // answer the same at once.
    if (credits.need_input <= 0) break;
  }
  if (credits.need_input <= 0) return false;
  --credits.need_input;
  return true;
}

void restart_stream(EncoderCore &core) noexcept {
  mfhost::EventCredits &credits = core.credits;
  if (!credits.stream_ended && !credits.draining) return;
  credits.drain_complete = 0;
  credits.stream_ended = 0;
  credits.draining = 0;
  pump_events(core);
  credits.need_input = 0;  // have-output credits survive a restart
  core.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  pump_events(core);
}

}  // namespace quorix::mfenc
