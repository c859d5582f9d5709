#include "mfhost/activation_array.h"

namespace quorix::mfhost {

HRESULT ActivationArray::enumerate(const TransformQuery &query) noexcept {
  release();
  HRESULT hr = MFTEnumEx(query.category, query.flags, query.input ? &*query.input : nullptr,
                         query.output ? &*query.output : nullptr, &items_, &count_);
  if (FAILED(hr)) {
    // Nothing is listed after a failure; an array handed back anyway is freed.
    if (items_) CoTaskMemFree(items_);
    items_ = nullptr;
    count_ = 0;
  }
  return hr;
}

void ActivationArray::release() noexcept {
  for (UINT32 i = 0; i < count_; ++i)
    if (items_[i]) items_[i]->Release();
  if (items_) CoTaskMemFree(items_);
  items_ = nullptr;
  count_ = 0;
}

}  // namespace quorix::mfhost
