// A handle's last-error text: 224 bytes, always NUL-terminated, every write
// a bounded formatted write cut at 223 characters.
#pragma once

#include <cstddef>

#include "mfhost/printf_format.h"

namespace quorix::mfhost {

inline constexpr size_t kLastErrorTextSize = 224;

class LastErrorText {
 public:
  // Writes the formatted text from the first byte.
  void set(const char *format, ...) noexcept QUORIX_PRINTF_FORMAT(2, 3);
  // Formats into the room left behind the current text.
  void append(const char *format, ...) noexcept QUORIX_PRINTF_FORMAT(2, 3);
  void clear() noexcept { text_[0] = '\0'; }
  const char *text() const noexcept { return text_; }
  size_t length() const noexcept;

 private:
  char text_[kLastErrorTextSize] = {};
};

}  // namespace quorix::mfhost
