// Ending a stream: the drain, and whether it has finished.
#include <chrono>

#include "mfenc/event_waits.h"
#include "mfenc/operations.h"
#include "mfhost/bounded_poll.h"

namespace quorix::mfenc {
namespace {
// How long a drain-state poll of a drain that never ends takes.
constexpr std::chrono::milliseconds kStalledDrainPoll{1};
}  // namespace

int32_t start_drain(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return -1;
  EncoderCore &core = encoder->core;
  mfhost::EventCredits &credits = core.credits;
  if (credits.stream_ended || credits.draining) return 0;  // running or done
  credits.draining = 1;
  credits.drain_complete = 0;
  core.mft->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  if (core.async) {
    wait_output(core);
  } else {
    // A synchronous encoder hands out what it holds on the next receives.
    credits.draining = 0;
    credits.drain_complete = 1;
    credits.stream_ended = 1;
  }
  return 0;
}

int32_t drain_state(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return -1;
  EncoderCore &core = encoder->core;
  const mfhost::EventCredits &credits = core.credits;
  if (core.fault_mode == FaultMode::kDrainNeverFinishes) {
    mfhost::poll_until([] { return false; }, {kStalledDrainPoll, {}});
    return 0;
  }
  if (core.fault_mode == FaultMode::kNoOutput || !core.async || !credits.draining) return 1;
  if (credits.drain_complete)
    pump_events(core);
  else
    wait_output(core);
  return !credits.drain_complete || credits.have_output > 0 ? 0 : 1;
}

}  // namespace quorix::mfenc
