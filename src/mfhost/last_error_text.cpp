#include "mfenc/import_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quorix::mfenc {

void ImportError::set(const char *format, ...) noexcept {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_, sizeof text_, format, args);
  va_end(args);
}

void ImportError::append(const char *format, ...) noexcept {
  size_t used = length();
  va_list args;
  va_start(args, format);
  std::vsnprintf(text_ + used, sizeof text_ - used, format, args);
  va_end(args);
}

size_t ImportError::length() const noexcept {
  return strnlen(text_, sizeof text_);
}

}  // namespace quorix::mfenc
