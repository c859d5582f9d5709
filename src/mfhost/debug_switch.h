// Switches of the process, each read from one environment variable at its
// first use and kept for the rest of the process: -1 while unread, then 0
// (off) or 1 (on). Two rules exist: a diagnostics switch is on when the
// variable's value begins with "1"; a presence switch is on when the variable
// exists at all, even empty.
#pragma once

#include <atomic>
#include <cstdint>

namespace quorix::mfhost {

class EnvironmentSwitch {
 public:
  enum class Rule { kValueBeginsWithOne, kVariableExists };

  // `variable` must outlive the switch (a string literal).
  constexpr EnvironmentSwitch(const char *variable, Rule rule) noexcept
      : variable_(variable), rule_(rule) {}
  EnvironmentSwitch(const EnvironmentSwitch &) = delete;
  EnvironmentSwitch &operator=(const EnvironmentSwitch &) = delete;

  // Reads the variable on the first call; every later call answers the same.
  bool on() noexcept;

  // -1 unread, 0 off, 1 on.
  int32_t state() const noexcept { return state_.load(std::memory_order_relaxed); }

 private:
  const char *variable_;
  Rule rule_;
  // Relaxed: two threads reading it first decide the same from the same
  // environment, and the value says nothing about other memory.
  std::atomic<int32_t> state_{-1};
};

// On when the variable's value begins with "1" (diagnostics).
class DebugSwitch : public EnvironmentSwitch {
 public:
  explicit constexpr DebugSwitch(const char *variable) noexcept
      : EnvironmentSwitch(variable, Rule::kValueBeginsWithOne) {}
};

// On when the variable exists, whatever its value (behaviour switches).
class PresenceSwitch : public EnvironmentSwitch {
 public:
  explicit constexpr PresenceSwitch(const char *variable) noexcept
      : EnvironmentSwitch(variable, Rule::kVariableExists) {}
};

}  // namespace quorix::mfhost
