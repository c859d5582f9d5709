#include "mfenc/media_foundation_start.h"

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::mfenc {
namespace {
// Only the worker touches it, so it needs no lock.
int32_t start_count = 0;
}  // namespace

bool start_media_foundation() noexcept {
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) == RPC_E_CHANGED_MODE) return false;
  if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_LITE))) return false;
  ++start_count;
  return true;
}

void stop_media_foundation() noexcept {
  if (start_count <= 0) return;
  --start_count;
  MFShutdown();
}

int32_t media_foundation_start_count() noexcept {
  return start_count;
}

}  // namespace quorix::mfenc
