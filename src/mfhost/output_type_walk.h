// The walk over a transform's available output types of stream 0: index 0,
// 1, 2 ... until the transform answers MF_E_NO_MORE_TYPES, any other failure
// or no type, or until the caller has what it looked for.
#pragma once

#include "common/com_ref.h"
#include "platform/mf.h"

namespace quorix::mfhost {

// What a visit tells the walk.
enum class WalkStep { kNext, kStop };

// Calls `visit(IMFMediaType *)` with each available output type in order;
// the walk holds the type's reference and releases it after the visit. True
// when a visit stopped the walk, false when the list ended first.
template <typename Visit>
bool walk_output_types(IMFTransform *transform, Visit &&visit) {
  for (DWORD index = 0;; ++index) {
    ComRef<IMFMediaType> type;
    if (FAILED(transform->GetOutputAvailableType(0, index, type.put())) || !type) return false;
    if (visit(type.get()) == WalkStep::kStop) return true;
  }
}

// The type's MF_MT_SUBTYPE, or GUID_NULL when it has none.
inline GUID subtype_of(IMFMediaType *type) noexcept {
  GUID subtype{};
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) subtype = GUID{};
  return subtype;
}

}  // namespace quorix::mfhost
