// Reading the events of an asynchronous transform into its credits.
#pragma once

#include <optional>

#include "mfhost/event_credits.h"
#include "platform/mf.h"

namespace quorix::mfhost {

// Takes the generator's next event (`flags` 0 waits for one,
// MF_EVENT_FLAG_NO_WAIT does not) and returns its type; MEUnknown when
// the event does not tell its type. Nothing when the call fails or gives no
// event.
std::optional<MediaEventType> next_event(IMFMediaEventGenerator *generator, DWORD flags) noexcept;

// Counts one event: need-input and have-output add a credit each, a finished
// drain sets drain_complete and stream_ended; other types change nothing.
void count_event(MediaEventType type, EventCredits &credits) noexcept;

// Counts every event already queued, never waiting. Does nothing without a
// generator.
void pump_events(IMFMediaEventGenerator *generator, EventCredits &credits) noexcept;

}  // namespace quorix::mfhost
