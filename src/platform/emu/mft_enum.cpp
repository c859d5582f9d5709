// MFTEnumEx and the activation objects it returns.
#include <mutex>

#include "platform/emu/attribute_store.h"
#include "platform/emu/com_object.h"
#include "platform/emu/transform_registry.h"

namespace platform::emu {
namespace {

// Makes the transform of one registry entry on the first ActivateObject and
// hands out that same transform until it is shut down or detached.
class TransformActivate final : public WithAttributes<ComObject<IMFActivate>> {
 public:
  explicit TransformActivate(std::shared_ptr<const TransformEntry> entry)
      : entry_(std::move(entry)) {}

  HRESULT describe() {
    HRESULT hr = S_OK;
    if (!entry_->friendly_name.empty()) {
      hr = store().SetString(MFT_FRIENDLY_NAME_Attribute, entry_->friendly_name.c_str());
    }
    if (SUCCEEDED(hr)) hr = store().SetUINT32(MF_TRANSFORM_FLAGS_Attribute, entry_->flags);
    if (SUCCEEDED(hr) && (entry_->flags & (MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE))) {
      hr = store().SetUINT32(MF_TRANSFORM_ASYNC, 1);
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE ActivateObject(REFIID riid, void **object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    std::lock_guard lock(mutex_);
    if (!transform_) {
      if (!entry_->factory) return E_FAIL;
      ComRef<IMFTransform> made;
      HRESULT hr = E_FAIL;
      try {
        hr = entry_->factory(made.put());
      } catch (...) {
        hr = E_OUTOFMEMORY;
      }
      if (FAILED(hr)) return hr;
      if (!made) return E_FAIL;
      transform_ = std::move(made);
    }
    return transform_->QueryInterface(riid, object);
  }
  HRESULT STDMETHODCALLTYPE ShutdownObject() override { return DetachObject(); }
  HRESULT STDMETHODCALLTYPE DetachObject() override {
    ComRef<IMFTransform> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(transform_);
    return S_OK;
  }

 private:
  const std::shared_ptr<const TransformEntry> entry_;
  std::mutex mutex_;
  ComRef<IMFTransform> transform_;
};

}  // namespace
}  // namespace platform::emu

HRESULT MFTEnumEx(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO *input_type,
                  const MFT_REGISTER_TYPE_INFO *output_type, IMFActivate ***activates,
                  UINT32 *count) {
  using namespace platform::emu;
  if (!activates || !count) return E_POINTER;
  *activates = nullptr;
  *count = 0;
  std::vector<std::shared_ptr<const TransformEntry>> entries;
  try {
    entries = TransformRegistry::instance().find(category, flags, input_type, output_type);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (entries.empty()) return S_OK;
  auto **array =
      static_cast<IMFActivate **>(CoTaskMemAlloc(entries.size() * sizeof(IMFActivate *)));
  if (!array) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ComRef<TransformActivate> activate = make_com<TransformActivate>(entries[i]);
    HRESULT hr = activate ? activate->describe() : E_OUTOFMEMORY;
    if (FAILED(hr)) {
      for (std::size_t made = 0; made < i; ++made) array[made]->Release();
      CoTaskMemFree(array);
      return hr;
    }
    array[i] = activate.detach();
  }
  *activates = array;
  *count = static_cast<UINT32>(entries.size());
  return S_OK;
}
