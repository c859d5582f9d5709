#include "mfenc/event_pump.h"

#include <chrono>
#include <thread>

namespace quorix::mfenc {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls `ready` until it answers something other than `keep_waiting`, or
// until the budget has passed (then -1). The worker never sleeps here: it
// yields its time slice between polls.
template <typename Test>
int poll_within_budget(VideoEncoderShim &encoder, int keep_waiting, Test ready) {
  pump_events(encoder);
  if (int result = ready(); result != keep_waiting) return result;
  Clock::time_point start = Clock::now();
  for (;;) {
    pump_events(encoder);
    if (int result = ready(); result != keep_waiting) return result;
    if (seconds_since(start) > kEventWaitBudgetSeconds) return -1;
    std::this_thread::yield();
  }
}

}  // namespace

void pump_events(VideoEncoderShim &encoder) noexcept {
  if (!encoder.event_generator) return;
  for (;;) {
    ComRef<IMFMediaEvent> event;
    HRESULT hr = encoder.event_generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put());
    if (FAILED(hr) || !event) return;
    MediaEventType type = 0;
    if (FAILED(event->GetType(&type))) continue;
    switch (type) {
      case METransformNeedInput:
        ++encoder.need_input_credits;
        break;
      case METransformHaveOutput:
        ++encoder.have_output_credits;
        break;
      case METransformDrainComplete:
        encoder.drain_complete = 1;
        encoder.stream_ended = 1;
        break;
      default:
        break;
    }
  }
}

int wait_output(VideoEncoderShim &encoder) noexcept {
  if (!encoder.event_generator) return -1;
  constexpr int kKeepWaiting = 1;
  return poll_within_budget(encoder, kKeepWaiting, [&] {
    return encoder.drain_complete || encoder.have_output_credits > 0 ? 0 : kKeepWaiting;
  });
}

int wait_input(VideoEncoderShim &encoder) noexcept {
  if (!encoder.event_generator) return -1;
  constexpr int kKeepWaiting = 2;
  return poll_within_budget(encoder, kKeepWaiting, [&] {
    if (encoder.need_input_credits > 0 || (encoder.draining && encoder.drain_complete)) return 0;
    if (encoder.have_output_credits > 0) return 1;
    return kKeepWaiting;
  });
}

bool take_input_credit(VideoEncoderShim &encoder) noexcept {
  while (encoder.need_input_credits <= 0) {
    if (wait_input(encoder) != 0) break;
    // A finished drain ends the wait without a credit; waiting again would
    // answer the same at once.
    if (encoder.need_input_credits <= 0) break;
  }
  if (encoder.need_input_credits <= 0) return false;
  --encoder.need_input_credits;
  return true;
}

void restart_stream(VideoEncoderShim &encoder) noexcept {
  if (!encoder.stream_ended && !encoder.draining) return;
  encoder.drain_complete = 0;
  encoder.stream_ended = 0;
  encoder.draining = 0;
  pump_events(encoder);
  encoder.need_input_credits = 0;  // have-output credits survive a restart
  encoder.mft->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  pump_events(encoder);
}

}  // namespace quorix::mfenc
