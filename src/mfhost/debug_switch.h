// A diagnostics switch of the process, read from one environment variable at
// its first use and kept for the rest of the process: -1 while unread, then 0
// (off) or 1 (on). On when the variable exists and its value begins with "1".
#pragma once

#include <atomic>
#include <cstdint>

namespace quorix::mfhost {

class DebugSwitch {
 public:
  // `variable` must outlive the switch (a string literal).
  explicit constexpr DebugSwitch(const char *variable) noexcept : variable_(variable) {}
  DebugSwitch(const DebugSwitch &) = delete;
  DebugSwitch &operator=(const DebugSwitch &) = delete;

  // Reads the variable on the first call; every later call answers the same.
  bool on() noexcept;

  // -1 unread, 0 off, 1 on.
  int32_t state() const noexcept { return state_.load(std::memory_order_relaxed); }

 private:
  const char *variable_;
  // Relaxed: two threads reading it first decide the same from the same
  // environment, and the value says nothing about other memory.
  std::atomic<int32_t> state_{-1};
};

}  // namespace quorix::mfhost
