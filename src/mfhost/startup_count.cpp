#include "mfhost/startup_count.h"

#include "mfhost/media_foundation_start.h"

namespace quorix::mfhost {

bool StartupCount::start() noexcept {
  if (start_media_foundation() != StartOutcome::kStarted) return false;
  count_.fetch_add(1);
  return true;
}

void StartupCount::stop() noexcept {
  int32_t held = count_.load();
  do {
    if (held <= 0) return;
  } while (!count_.compare_exchange_weak(held, held - 1));
  shut_media_foundation_down();
}

}  // namespace quorix::mfhost
