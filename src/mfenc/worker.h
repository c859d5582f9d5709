// The encoder worker: one process-wide thread, started on first use and never
// stopped, that runs every encoder call one at a time while its caller waits.
// Encoder objects are created, used and destroyed on this one thread, so the
// encoder record needs no lock of its own.
#pragma once

#include <cstdint>

namespace quorix::mfenc {

// A call body: takes the caller's argument record, returns an integer of which
// only the low 32 bits reach the caller. Wider results travel through the
// argument record.
using WorkerCall = intptr_t (*)(void *arg);

// Runs `call(arg)` on the worker and returns its 32-bit result, or returns
// `unavailable` without running anything when the worker cannot be used
// (its thread could not be started, or COM could not be set up on it).
// A call body must never call this itself: it would wait for itself.
int32_t mfenc_run_on_worker(WorkerCall call, void *arg, int32_t unavailable) noexcept;

}  // namespace quorix::mfenc
