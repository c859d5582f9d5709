// The encoder's use of its transform's events: polled without ever blocking,
// with bounded waits for input and output credits, and the restart of a
// stream after a drain.
#pragma once

#include <chrono>

#include "mfenc/encoder_record.h"
#include "mfhost/event_pump.h"

namespace quorix::mfenc {

// How long the worker polls for an encoder event before giving up.
inline constexpr std::chrono::milliseconds kEventWaitBudget{8};

// Counts every queued event into the credits. Does nothing without an event
// generator.
inline void pump_events(EncoderCore &core) noexcept {
  mfhost::pump_events(core.event_generator.get(), core.credits);
}

// 0 once output is ready or the drain finished; -1 after the budget (or at
// once without an event generator).
int wait_output(EncoderCore &core) noexcept;

// 0 once input may be given (or a drain finished), 1 when the encoder wants
// its output taken first, -1 after the budget (or without an event generator).
int wait_input(EncoderCore &core) noexcept;

// Takes one need-input credit, waiting for one within the budget; false
// means back-pressure.
bool take_input_credit(EncoderCore &core) noexcept;

// Starts a new stream when the last one was drained or is draining.
void restart_stream(EncoderCore &core) noexcept;

}  // namespace quorix::mfenc
