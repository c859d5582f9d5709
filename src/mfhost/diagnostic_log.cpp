#include "mfhost/diagnostic_log.h"

#include <cstdarg>
#include <cstdio>

namespace quorix::mfhost {
namespace {

void write_line(const char *format, va_list arguments) noexcept {
  std::vfprintf(stderr, format, arguments);
  std::fflush(stderr);
}

}  // namespace

void DiagnosticLog::always(const char *format, ...) noexcept {
  va_list arguments;
  va_start(arguments, format);
  write_line(format, arguments);
  va_end(arguments);
}

void DiagnosticLog::debug(const char *format, ...) noexcept {
  if (!debug_.on()) return;
  va_list arguments;
  va_start(arguments, format);
  write_line(format, arguments);
  va_end(arguments);
}

}  // namespace quorix::mfhost
