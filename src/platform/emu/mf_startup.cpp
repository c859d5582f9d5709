// MFStartup / MFShutdown: a process-wide count of start-ups.
#include <atomic>

#include "platform/mf.h"

#if QUORIX_TEST_SEAMS
#include "platform/emu/testing/test_hooks.h"
#endif

namespace {
std::atomic<long> startup_count{0};
}

HRESULT MFStartup(ULONG version, DWORD flags) {
  if (version != MF_VERSION) return MF_E_BAD_STARTUP_VERSION;
  if (flags != MFSTARTUP_FULL && flags != MFSTARTUP_LITE) return E_INVALIDARG;
  startup_count.fetch_add(1);
  return S_OK;
}

// A shut-down without a start-up to match is answered S_OK and counts nothing.
HRESULT MFShutdown() {
  long count = startup_count.load();
  while (count > 0 && !startup_count.compare_exchange_weak(count, count - 1)) {
  }
  return S_OK;
}

#if QUORIX_TEST_SEAMS
long platform::emu::test::mf_startup_count() {
  return startup_count.load();
}
#endif
