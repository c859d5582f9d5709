// Plain attribute stores (MFCreateAttributes) and media types.
#include <algorithm>
#include <optional>

#include "platform/emu/attribute_store.h"
#include "platform/emu/com_object.h"

namespace platform::emu {
namespace {

class Attributes final : public WithAttributes<ComObject<IMFAttributes>> {};

class MediaType final : public WithAttributes<ComObject<IMFMediaType>> {
 public:
  HRESULT STDMETHODCALLTYPE GetMajorType(GUID *major_type) override {
    if (!major_type) return E_POINTER;
    return store().GetGUID(MF_MT_MAJOR_TYPE, major_type);
  }

  HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL *compressed) override {
    if (!compressed) return E_POINTER;
    UINT32 value = 0;
    *compressed = SUCCEEDED(store().GetUINT32(MF_MT_COMPRESSED, &value)) && value != 0;
    return S_OK;
  }

  // S_OK when the types match in every respect, S_FALSE otherwise; the flags
  // say which parts match (major type, subtype, the other attributes, user data).
  HRESULT STDMETHODCALLTYPE IsEqual(IMFMediaType *other, DWORD *flags) override {
    if (!other || !flags) return E_POINTER;
    *flags = 0;
    auto *theirs = dynamic_cast<MediaType *>(other);
    if (!theirs) return E_INVALIDARG;
    try {
      const auto mine = store().items();
      const auto others = theirs->store().items();
      auto value_of = [](const std::vector<AttributeStore::Item> &items, const GUID &key) {
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const AttributeStore::Item &item) { return item.first == key; });
        return it == items.end() ? std::optional<AttributeStore::Value>() : it->second;
      };
      const auto major = value_of(mine, MF_MT_MAJOR_TYPE);
      if (!major || major != value_of(others, MF_MT_MAJOR_TYPE)) return S_FALSE;
      *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
      if (value_of(mine, MF_MT_SUBTYPE) == value_of(others, MF_MT_SUBTYPE)) {
        *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
      }
      if (same_items(mine, others, &MF_MT_USER_DATA)) *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
      if (value_of(mine, MF_MT_USER_DATA) == value_of(others, MF_MT_USER_DATA)) {
        *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
      }
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return *flags == 0xF ? S_OK : S_FALSE;
  }
};

template <typename Object, typename Interface>
HRESULT create_into(Interface **out) {
  if (!out) return E_POINTER;
  ComRef<Object> object = make_com<Object>();
  if (!object) return E_OUTOFMEMORY;
  *out = object.detach();
  return S_OK;
}

}  // namespace
}  // namespace platform::emu

HRESULT MFCreateAttributes(IMFAttributes **attributes, UINT32) {
  return platform::emu::create_into<platform::emu::Attributes>(attributes);
}

HRESULT MFCreateMediaType(IMFMediaType **type) {
  return platform::emu::create_into<platform::emu::MediaType>(type);
}
