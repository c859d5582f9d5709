// The activation objects of one MFTEnumEx call, owned: every object is
// released, then the array is freed with CoTaskMemFree.
#pragma once

#include <optional>

#include "platform/com.h"
#include "platform/mf.h"

namespace quorix::mfhost {

// What to enumerate: a transform category, the MFT_ENUM_FLAG bits, and the
// input and output types {major type, subtype} to match (none: no filter on
// that side).
struct TransformQuery {
  GUID category;
  UINT32 flags;
  std::optional<MFT_REGISTER_TYPE_INFO> input;
  std::optional<MFT_REGISTER_TYPE_INFO> output;
};

class ActivationArray {
 public:
  ActivationArray() = default;
  ~ActivationArray() { release(); }
  ActivationArray(const ActivationArray &) = delete;
  ActivationArray &operator=(const ActivationArray &) = delete;

  // MFTEnumEx with the query; returns its HRESULT. A failed enumeration
  // leaves the array empty (whatever it handed back is freed).
  HRESULT enumerate(const TransformQuery &query) noexcept;

  UINT32 size() const noexcept { return count_; }
  IMFActivate *at(UINT32 index) const noexcept { return items_[index]; }

  // Releases every object, then frees the array.
  void release() noexcept;

 private:
  IMFActivate **items_ = nullptr;
  UINT32 count_ = 0;
};

}  // namespace quorix::mfhost
