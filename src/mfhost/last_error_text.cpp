#include "mfhost/last_error_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quorix::mfhost {

void LastErrorText::set(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}

void LastErrorText::append(const char *format, ...) noexcept {
  size_t used = length();
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_ + used, sizeof text_ - used, format, args);
  va_end(args);
}

size_t LastErrorText::length() const noexcept {
  return strnlen(text_, sizeof text_);
}

}  // namespace quorix::mfhost
