// Ending a stream: the drain, and whether it has finished.
#include <chrono>
#include <thread>

#include "mfenc/event_waits.h"
#include "mfenc/operations.h"

namespace quorix::mfenc {
namespace {
constexpr double kStalledDrainPollSeconds = 0.001;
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
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <=
           kStalledDrainPollSeconds)
      std::this_thread::yield();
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
