#include "mfhost/debug_switch.h"

#ifdef _WIN32
#include <string>

#include "platform/com.h"
#else
#include <cstdlib>
#endif

namespace quorix::mfhost {
namespace {

#ifdef _WIN32
// The process's own environment, as the system keeps it (the C runtime's copy
// misses what the host set after the library was loaded). The size asked for
// counts the terminating null, so an empty variable answers 1 and a missing
// one 0.
bool switch_is_on(const char *variable, EnvironmentSwitch::Rule rule) noexcept {
  DWORD size = GetEnvironmentVariableA(variable, nullptr, 0);
  if (size == 0) return false;
  if (rule == EnvironmentSwitch::Rule::kVariableExists) return true;
  try {
    std::string value(size, '\0');
    DWORD length = GetEnvironmentVariableA(variable, value.data(), size);
    return length > 0 && length < size && value[0] == '1';
  } catch (...) {
    return false;
  }
}
#else
bool switch_is_on(const char *variable, EnvironmentSwitch::Rule rule) noexcept {
  const char *value = std::getenv(variable);
  if (!value) return false;
  return rule == EnvironmentSwitch::Rule::kVariableExists || value[0] == '1';
}
#endif

}  // namespace

bool EnvironmentSwitch::on() noexcept {
  int32_t state = state_.load(std::memory_order_relaxed);
  if (state < 0) {
    state = switch_is_on(variable_, rule_) ? 1 : 0;
    state_.store(state, std::memory_order_relaxed);
  }
  return state == 1;
}

}  // namespace quorix::mfhost
