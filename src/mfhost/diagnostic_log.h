// Diagnostic lines of a shim on standard error: failures always, progress
// only while the shim's debug switch is on. The texts carry their own prefix
// and newline; each line is one formatted write, then a flush.
#pragma once

#include "mfhost/debug_switch.h"
#include "mfhost/printf_format.h"

namespace quorix::mfhost {

class DiagnosticLog {
 public:
  // `debug_variable` names the environment variable of the debug switch.
  explicit constexpr DiagnosticLog(const char *debug_variable) noexcept : debug_(debug_variable) {}
  DiagnosticLog(const DiagnosticLog &) = delete;
  DiagnosticLog &operator=(const DiagnosticLog &) = delete;

  // A line written whatever the switch says.
  void always(const char *format, ...) noexcept QUORIX_PRINTF_FORMAT(2, 3);
  // A line written only while the switch is on; the first call reads it.
  void debug(const char *format, ...) noexcept QUORIX_PRINTF_FORMAT(2, 3);

  DebugSwitch &debug_switch() noexcept { return debug_; }

 private:
  DebugSwitch debug_;
};

}  // namespace quorix::mfhost
