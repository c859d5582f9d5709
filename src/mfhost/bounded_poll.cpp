#include "mfhost/bounded_poll.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#define QUORIX_HAS_PAUSE 1
#endif

#ifdef _WIN32
#include "platform/com.h"
#else
#include <sched.h>
#endif

namespace quorix::mfhost {

void processor_pause() noexcept {
#ifdef QUORIX_HAS_PAUSE
  _mm_pause();
#endif
}

void yield_time_slice() noexcept {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

}  // namespace quorix::mfhost
