#include "mfhost/media_foundation_start.h"

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::mfhost {

bool join_multithreaded_apartment() noexcept {
  return CoInitializeEx(nullptr, COINIT_MULTITHREADED) != RPC_E_CHANGED_MODE;
}

bool start_media_foundation_lite() noexcept {
  return SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE));
}

void shut_media_foundation_down() noexcept {
  MFShutdown();
}

StartOutcome start_media_foundation() noexcept {
  if (!join_multithreaded_apartment()) return StartOutcome::kSingleThreadedApartment;
  if (!start_media_foundation_lite()) return StartOutcome::kStartupFailed;
  return StartOutcome::kStarted;
}

}  // namespace quorix::mfhost
