#include "mfhost/event_pump.h"

#include "common/com_ref.h"

namespace quorix::mfhost {

std::optional<MediaEventType> next_event(IMFMediaEventGenerator *generator, DWORD flags) noexcept {
  ComRef<IMFMediaEvent> event;
  HRESULT hr = generator->GetEvent(flags, event.put());
  if (FAILED(hr) || !event) return std::nullopt;
  MediaEventType type = MEUnknown;
  if (FAILED(event->GetType(&type))) type = MEUnknown;
  return type;
}

void count_event(MediaEventType type, EventCredits &credits) noexcept {
  switch (type) {
    case METransformNeedInput:
      ++credits.need_input;
      break;
    case METransformHaveOutput:
      ++credits.have_output;
      break;
    case METransformDrainComplete:
      credits.drain_complete = 1;
      credits.stream_ended = 1;
      break;
    default:
      break;
  }
}

void pump_events(IMFMediaEventGenerator *generator, EventCredits &credits) noexcept {
  if (!generator) return;
  while (std::optional<MediaEventType> type = next_event(generator, MF_EVENT_FLAG_NO_WAIT))
    count_event(*type, credits);
}

}  // namespace quorix::mfhost
