#include "mfhost/transform_search.h"

namespace quorix::mfhost {

ComRef<IMFTransform> activate_first(const ActivationArray &entries, UINT32 start,
                                    ActivationHooks *hooks) noexcept {
  ComRef<IMFTransform> transform;
  for (UINT32 i = start; i < entries.size() && !transform; ++i) {
    IMFActivate *entry = entries.at(i);
    if (!entry) continue;
    if (hooks) hooks->before_activation(i);
    HRESULT hr = entry->ActivateObject(IID_IMFTransform, transform.put_void());
    // A failed activation leaves no transform, whatever it wrote.
    if (FAILED(hr)) transform.reset();
    if (hooks) hooks->after_activation(i, entry, hr, static_cast<bool>(transform));
  }
  return transform;
}

ComRef<IMFTransform> find_transform(const TransformQuery &query, UINT32 start,
                                    ActivationHooks *hooks) noexcept {
  ActivationArray entries;
  if (FAILED(entries.enumerate(query)) || entries.size() == 0) return {};
  return activate_first(entries, start, hooks);
}

std::optional<UINT32> count_transforms(const TransformQuery &query) noexcept {
  ActivationArray entries;
  if (FAILED(entries.enumerate(query))) return std::nullopt;
  return entries.size();
}

}  // namespace quorix::mfhost
