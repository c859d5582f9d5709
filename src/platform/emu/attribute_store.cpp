#include "platform/emu/attribute_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::emu {

namespace {

struct TypeOf {
  MF_ATTRIBUTE_TYPE operator()(UINT32) const { return MF_ATTRIBUTE_UINT32; }
  MF_ATTRIBUTE_TYPE operator()(UINT64) const { return MF_ATTRIBUTE_UINT64; }
  MF_ATTRIBUTE_TYPE operator()(double) const { return MF_ATTRIBUTE_DOUBLE; }
  MF_ATTRIBUTE_TYPE operator()(const GUID &) const { return MF_ATTRIBUTE_GUID; }
  MF_ATTRIBUTE_TYPE operator()(const std::wstring &) const { return MF_ATTRIBUTE_STRING; }
  MF_ATTRIBUTE_TYPE operator()(const std::vector<UINT8> &) const { return MF_ATTRIBUTE_BLOB; }
  MF_ATTRIBUTE_TYPE operator()(const ComRef<IUnknown> &) const { return MF_ATTRIBUTE_IUNKNOWN; }
};

}  // namespace

const AttributeStore::Value *AttributeStore::find(REFGUID key) const {
  for (const Item &item : items_) {
    if (item.first == key) return &item.second;
  }
  return nullptr;
}

template <typename T, typename Use>
HRESULT AttributeStore::with_item(REFGUID key, Use use) const {
  std::lock_guard lock(mutex_);
  const Value *found = find(key);
  if (!found) return MF_E_ATTRIBUTENOTFOUND;
  const T *typed = std::get_if<T>(found);
  if (!typed) return MF_E_INVALIDTYPE;
  return use(*typed);
}

template <typename T>
HRESULT AttributeStore::get(REFGUID key, T *value) const {
  if (!value) return E_POINTER;
  return with_item<T>(key, [&](const T &item) {
    *value = item;
    return S_OK;
  });
}

HRESULT AttributeStore::set(REFGUID key, Value value) {
  try {
    std::lock_guard lock(mutex_);
    for (Item &item : items_) {
      if (item.first == key) {
        item.second = std::move(value);
        return S_OK;
      }
    }
    items_.emplace_back(key, std::move(value));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AttributeStore::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE *type) const {
  if (!type) return E_POINTER;
  std::lock_guard lock(mutex_);
  const Value *found = find(key);
  if (!found) return MF_E_ATTRIBUTENOTFOUND;
  *type = std::visit(TypeOf{}, *found);
  return S_OK;
}

HRESULT AttributeStore::GetUINT32(REFGUID key, UINT32 *value) const {
  return get(key, value);
}
HRESULT AttributeStore::GetUINT64(REFGUID key, UINT64 *value) const {
  return get(key, value);
}
HRESULT AttributeStore::GetDouble(REFGUID key, double *value) const {
  return get(key, value);
}
HRESULT AttributeStore::GetGUID(REFGUID key, GUID *value) const {
  return get(key, value);
}

HRESULT AttributeStore::GetStringLength(REFGUID key, UINT32 *length) const {
  if (!length) return E_POINTER;
  return with_item<std::wstring>(key, [&](const std::wstring &text) {
    *length = static_cast<UINT32>(text.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32 *length) const {
  if (!value) return E_POINTER;
  return with_item<std::wstring>(key, [&](const std::wstring &text) {
    if (size < text.size() + 1) return E_NOT_SUFFICIENT_BUFFER;
    std::copy(text.begin(), text.end(), value);
    value[text.size()] = L'\0';
    if (length) *length = static_cast<UINT32>(text.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetAllocatedString(REFGUID key, LPWSTR *value, UINT32 *length) const {
  if (!value) return E_POINTER;
  *value = nullptr;
  return with_item<std::wstring>(key, [&](const std::wstring &text) {
    auto *copy = static_cast<wchar_t *>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    *value = copy;
    if (length) *length = static_cast<UINT32>(text.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetBlobSize(REFGUID key, UINT32 *size) const {
  if (!size) return E_POINTER;
  return with_item<std::vector<UINT8>>(key, [&](const std::vector<UINT8> &blob) {
    *size = static_cast<UINT32>(blob.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetBlob(REFGUID key, UINT8 *buffer, UINT32 size, UINT32 *blob_size) const {
  if (!buffer) return E_POINTER;
  return with_item<std::vector<UINT8>>(key, [&](const std::vector<UINT8> &blob) {
    if (size < blob.size()) return E_NOT_SUFFICIENT_BUFFER;
    if (!blob.empty()) std::memcpy(buffer, blob.data(), blob.size());
    if (blob_size) *blob_size = static_cast<UINT32>(blob.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetAllocatedBlob(REFGUID key, UINT8 **buffer, UINT32 *size) const {
  if (!buffer || !size) return E_POINTER;
  *buffer = nullptr;
  *size = 0;
  return with_item<std::vector<UINT8>>(key, [&](const std::vector<UINT8> &blob) {
    // At least one byte, so that an empty blob still comes as a block to free.
    auto *copy = static_cast<UINT8 *>(CoTaskMemAlloc(std::max<std::size_t>(blob.size(), 1)));
    if (!copy) return E_OUTOFMEMORY;
    if (!blob.empty()) std::memcpy(copy, blob.data(), blob.size());
    *buffer = copy;
    *size = static_cast<UINT32>(blob.size());
    return S_OK;
  });
}

HRESULT AttributeStore::GetUnknown(REFGUID key, REFIID riid, LPVOID *object) const {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComRef<IUnknown> unknown;
  HRESULT hr = get(key, &unknown);
  if (FAILED(hr)) return hr;
  if (!unknown) return E_NOINTERFACE;
  return unknown->QueryInterface(riid, object);
}

HRESULT AttributeStore::DeleteItem(REFGUID key) {
  Value removed;  // released after the lock is dropped
  std::lock_guard lock(mutex_);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [&](const Item &item) { return item.first == key; });
  if (it != items_.end()) {
    removed = std::move(it->second);
    items_.erase(it);
  }
  return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
  std::vector<Item> removed;
  std::lock_guard lock(mutex_);
  removed.swap(items_);
  return S_OK;
}

HRESULT AttributeStore::SetString(REFGUID key, LPCWSTR value) {
  if (!value) return E_POINTER;
  try {
    return set(key, Value(std::wstring(value)));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AttributeStore::SetBlob(REFGUID key, const UINT8 *buffer, UINT32 size) {
  if (!buffer && size != 0) return E_POINTER;
  try {
    return set(key, Value(std::vector<UINT8>(buffer, buffer + size)));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT AttributeStore::SetUnknown(REFGUID key, IUnknown *object) {
  return set(key, Value(ComRef<IUnknown>::retain(object)));
}

HRESULT AttributeStore::LockStore() {
  mutex_.lock();
  return S_OK;
}

HRESULT AttributeStore::UnlockStore() {
  mutex_.unlock();
  return S_OK;
}

HRESULT AttributeStore::GetCount(UINT32 *count) const {
  if (!count) return E_POINTER;
  std::lock_guard lock(mutex_);
  *count = static_cast<UINT32>(items_.size());
  return S_OK;
}

std::vector<AttributeStore::Item> AttributeStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

HRESULT AttributeStore::CopyAllItems(IMFAttributes *destination) const {
  if (!destination) return E_POINTER;
  std::vector<Item> copy;
  try {
    copy = items();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = destination->DeleteAllItems();
  for (const Item &item : copy) {
    if (FAILED(hr)) break;
    const GUID &key = item.first;
    const Value &value = item.second;
    if (auto *u32 = std::get_if<UINT32>(&value)) {
      hr = destination->SetUINT32(key, *u32);
    } else if (auto *u64 = std::get_if<UINT64>(&value)) {
      hr = destination->SetUINT64(key, *u64);
    } else if (auto *real = std::get_if<double>(&value)) {
      hr = destination->SetDouble(key, *real);
    } else if (auto *guid = std::get_if<GUID>(&value)) {
      hr = destination->SetGUID(key, *guid);
    } else if (auto *text = std::get_if<std::wstring>(&value)) {
      hr = destination->SetString(key, text->c_str());
    } else if (auto *blob = std::get_if<std::vector<UINT8>>(&value)) {
      hr = destination->SetBlob(key, blob->data(), static_cast<UINT32>(blob->size()));
    } else if (auto *unknown = std::get_if<ComRef<IUnknown>>(&value)) {
      hr = destination->SetUnknown(key, unknown->get());
    }
  }
  return hr;
}

bool same_items(const std::vector<AttributeStore::Item> &a,
                const std::vector<AttributeStore::Item> &b, const GUID *ignored) {
  auto counted = [&](const std::vector<AttributeStore::Item> &items) {
    std::size_t n = 0;
    for (const auto &item : items) n += !(ignored && item.first == *ignored);
    return n;
  };
  if (counted(a) != counted(b)) return false;
  for (const auto &item : a) {
    if (ignored && item.first == *ignored) continue;
    auto match = std::find_if(b.begin(), b.end(), [&](const AttributeStore::Item &other) {
      return other.first == item.first;
    });
    if (match == b.end() || !(match->second == item.second)) return false;
  }
  return true;
}

}  // namespace platform::emu
