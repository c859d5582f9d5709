// COM methods never throw: the body of one runs through guarded, which
// turns an escaping exception into an HRESULT.
#pragma once

#include <new>

#include "platform/com.h"

namespace platform::codecs {

template <typename Body>
HRESULT guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace platform::codecs
