// Events of asynchronous encoders, polled without ever blocking: credits for
// input and output, the end of a drain, the bounded waits, and the restart of
// a stream after a drain.
#pragma once

#include "mfenc/encoder_record.h"

namespace quorix::mfenc {

// How long the worker polls for an encoder event before giving up.
inline constexpr double kEventWaitBudgetSeconds = 0.008;

// Reads every queued event, counting need-input and have-output credits and
// noting a finished drain. Does nothing without an event generator.
void pump_events(VideoEncoderShim &encoder) noexcept;

// 0 once output is ready or the drain finished; -1 after the budget (or at
// once without an event generator).
int wait_output(VideoEncoderShim &encoder) noexcept;

// 0 once input may be given (or a drain finished), 1 when the encoder wants
// its output taken first, -1 after the budget (or without an event generator).
int wait_input(VideoEncoderShim &encoder) noexcept;

// Takes one need-input credit, waiting for one within the budget; false
// means back-pressure.
bool take_input_credit(VideoEncoderShim &encoder) noexcept;

// Starts a new stream when the last one was drained or is draining.
void restart_stream(VideoEncoderShim &encoder) noexcept;

}  // namespace quorix::mfenc
