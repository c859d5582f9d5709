// NT handles on this platform stand for file descriptors: the handle's value
// is the descriptor + 1, so that descriptor 0 is not the null handle.
// CloseHandle closes the descriptor.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace platform::emu {

inline HANDLE handle_from_fd(int fd) {
  return fd < 0 ? nullptr : reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1);
}

// The descriptor a handle stands for, or -1 for null and out-of-range values.
inline int fd_from_handle(HANDLE handle) {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  return value <= 0 || value > 0x7FFFFFFF ? -1 : static_cast<int>(value - 1);
}

}  // namespace platform::emu
