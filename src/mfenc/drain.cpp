// Ending a stream: the drain, and whether it has finished.
#include <chrono>
#include <thread>

#include "mfenc/event_pump.h"
#include "mfenc/operations.h"

namespace quorix::mfenc {
namespace {
constexpr double kStalledDrainPollSeconds = 0.001;
}  // namespace

int32_t start_drain(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return -1;
  if (encoder->stream_ended || encoder->draining) return 0;  // running or done
  encoder->draining = 1;
  encoder->drain_complete = 0;
  encoder->mft->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
  if (encoder->async) {
    wait_output(*encoder);
  } else {
    // A synchronous encoder hands out what it holds on the next receives.
    encoder->draining = 0;
    encoder->drain_complete = 1;
    encoder->stream_ended = 1;
  }
  return 0;
}

int32_t drain_state(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return -1;
  if (encoder->fault_mode == FaultMode::kDrainNeverFinishes) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <=
           kStalledDrainPollSeconds)
      std::this_thread::yield();
    return 0;
  }
  if (encoder->fault_mode == FaultMode::kNoOutput || !encoder->async || !encoder->draining)
    return 1;
  if (encoder->drain_complete)
    pump_events(*encoder);
  else
    wait_output(*encoder);
  return !encoder->drain_complete || encoder->have_output_credits > 0 ? 0 : 1;
}

}  // namespace quorix::mfenc
