// Finding a transform: enumerate, activate the entries in order from a start
// index until one gives an IMFTransform, release every entry and the array.
// Also the plain count of what an enumeration lists.
#pragma once

#include <optional>

#include "common/com_ref.h"
#include "mfhost/activation_array.h"

namespace quorix::mfhost {

// Called around each activation attempt, for callers that log the walk or
// read something from the entry that gave the transform. Both do nothing
// unless overridden.
class ActivationHooks {
 public:
  virtual void before_activation(UINT32 /*index*/) noexcept {}
  // `activated` is true when this entry gave the transform; the walk ends.
  virtual void after_activation(UINT32 /*index*/, IMFActivate * /*entry*/, HRESULT /*result*/,
                                bool /*activated*/) noexcept {}

 protected:
  ~ActivationHooks() = default;
};

// Activates the entries from `start` on, in order, and returns the first
// transform obtained, or null. A failed activation goes on with the next
// entry. Null entries are skipped without an attempt.
ComRef<IMFTransform> activate_first(const ActivationArray &entries, UINT32 start,
                                    ActivationHooks *hooks = nullptr) noexcept;

// The whole search: enumerate, activate from `start`, release everything.
// Null when the enumeration fails, lists nothing, or nothing activates.
ComRef<IMFTransform> find_transform(const TransformQuery &query, UINT32 start = 0,
                                    ActivationHooks *hooks = nullptr) noexcept;

// How many entries the enumeration lists (activating none), or nothing when
// it fails.
std::optional<UINT32> count_transforms(const TransformQuery &query) noexcept;

}  // namespace quorix::mfhost
