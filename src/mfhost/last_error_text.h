// The handle's last-error text: 224 bytes, always NUL-terminated, every write
// bounded and cut at 223 characters.
#pragma once

#include <cstddef>

namespace quorix::mfenc {

inline constexpr size_t kImportErrorSize = 224;

class ImportError {
 public:
  // Writes the formatted text from the first byte.
  void set(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
  // Formats into the room left behind the current text.
  void append(const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));
  void clear() noexcept { text_[0] = '\0'; }
  const char *text() const noexcept { return text_; }
  size_t length() const noexcept;

 private:
  char text_[kImportErrorSize] = {};
};

}  // namespace quorix::mfenc
