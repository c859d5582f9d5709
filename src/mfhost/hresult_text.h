// HRESULTs in diagnostics and last-error texts are printed with "0x%08lX":
// eight upper-case hexadecimal digits of the 32-bit value.
#pragma once

#include <cstdint>

#include "platform/com.h"

namespace quorix::mfhost {

// The argument for "%08lX": the HRESULT's 32 bits, never sign-extended.
inline unsigned long hresult_bits(HRESULT hr) noexcept {
  return static_cast<unsigned long>(static_cast<uint32_t>(hr));
}

}  // namespace quorix::mfhost
