#include "mfhost/debug_switch.h"

#include <cstdlib>

namespace quorix::mfhost {

bool DebugSwitch::on() noexcept {
  int32_t state = state_.load(std::memory_order_relaxed);
  if (state < 0) {
    const char *value = std::getenv(variable_);
    state = value && value[0] == '1' ? 1 : 0;
    state_.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

}  // namespace quorix::mfhost
