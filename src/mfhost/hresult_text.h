// HRESULTs in the last-error text are printed with "0x%08lX".
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace quorix::mfenc {

inline unsigned long hresult_bits(HRESULT hr) {
  return static_cast<unsigned long>(static_cast<uint32_t>(hr));
}

}  // namespace quorix::mfenc
