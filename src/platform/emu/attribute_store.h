// The attribute store behind every emulated IMFAttributes object, and a
// template that gives an interface derived from IMFAttributes its methods.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/com_ref.h"
#include "platform/mf.h"

namespace platform::emu {

// Thread-safe; LockStore/UnlockStore hold it for the calling thread.
class AttributeStore {
 public:
  using Value = std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<UINT8>,
                             ComRef<IUnknown>>;
  using Item = std::pair<GUID, Value>;

  HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE *type) const;
  HRESULT GetUINT32(REFGUID key, UINT32 *value) const;
  HRESULT GetUINT64(REFGUID key, UINT64 *value) const;
  HRESULT GetDouble(REFGUID key, double *value) const;
  HRESULT GetGUID(REFGUID key, GUID *value) const;
  HRESULT GetStringLength(REFGUID key, UINT32 *length) const;
  HRESULT GetString(REFGUID key, LPWSTR value, UINT32 size, UINT32 *length) const;
  HRESULT GetAllocatedString(REFGUID key, LPWSTR *value, UINT32 *length) const;
  HRESULT GetBlobSize(REFGUID key, UINT32 *size) const;
  HRESULT GetBlob(REFGUID key, UINT8 *buffer, UINT32 size, UINT32 *blob_size) const;
  HRESULT GetAllocatedBlob(REFGUID key, UINT8 **buffer, UINT32 *size) const;
  HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID *object) const;
  HRESULT DeleteItem(REFGUID key);
  HRESULT DeleteAllItems();
  HRESULT SetUINT32(REFGUID key, UINT32 value) { return set(key, Value(value)); }
  HRESULT SetUINT64(REFGUID key, UINT64 value) { return set(key, Value(value)); }
  HRESULT SetDouble(REFGUID key, double value) { return set(key, Value(value)); }
  HRESULT SetGUID(REFGUID key, REFGUID value) { return set(key, Value(value)); }
  HRESULT SetString(REFGUID key, LPCWSTR value);
  HRESULT SetBlob(REFGUID key, const UINT8 *buffer, UINT32 size);
  HRESULT SetUnknown(REFGUID key, IUnknown *object);
  HRESULT LockStore();
  HRESULT UnlockStore();
  HRESULT GetCount(UINT32 *count) const;
  HRESULT CopyAllItems(IMFAttributes *destination) const;

  std::vector<Item> items() const;

 private:
  HRESULT set(REFGUID key, Value value);
  template <typename T>
  HRESULT get(REFGUID key, T *value) const;
  // Runs use(const T &) on the item under the store's lock; the lookup's
  // failure (missing item, other type) otherwise.
  template <typename T, typename Use>
  HRESULT with_item(REFGUID key, Use use) const;
  const Value *find(REFGUID key) const;

  mutable std::recursive_mutex mutex_;
  std::vector<Item> items_;
};

// Whether two item lists hold the same keys with equal values (any order),
// leaving out `ignored` (may be null).
bool same_items(const std::vector<AttributeStore::Item> &a,
                const std::vector<AttributeStore::Item> &b, const GUID *ignored);

// Implements the IMFAttributes methods of Base (a ComObject over an interface
// derived from IMFAttributes) over an AttributeStore.
template <typename Base>
class WithAttributes : public Base {
 public:
  HRESULT STDMETHODCALLTYPE GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE *type) override {
    return store_.GetItemType(key, type);
  }
  HRESULT STDMETHODCALLTYPE GetUINT32(REFGUID key, UINT32 *value) override {
    return store_.GetUINT32(key, value);
  }
  HRESULT STDMETHODCALLTYPE GetUINT64(REFGUID key, UINT64 *value) override {
    return store_.GetUINT64(key, value);
  }
  HRESULT STDMETHODCALLTYPE GetDouble(REFGUID key, double *value) override {
    return store_.GetDouble(key, value);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(REFGUID key, GUID *value) override {
    return store_.GetGUID(key, value);
  }
  HRESULT STDMETHODCALLTYPE GetStringLength(REFGUID key, UINT32 *length) override {
    return store_.GetStringLength(key, length);
  }
  HRESULT STDMETHODCALLTYPE GetString(REFGUID key, LPWSTR value, UINT32 size,
                                      UINT32 *length) override {
    return store_.GetString(key, value, size, length);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedString(REFGUID key, LPWSTR *value,
                                               UINT32 *length) override {
    return store_.GetAllocatedString(key, value, length);
  }
  HRESULT STDMETHODCALLTYPE GetBlobSize(REFGUID key, UINT32 *size) override {
    return store_.GetBlobSize(key, size);
  }
  HRESULT STDMETHODCALLTYPE GetBlob(REFGUID key, UINT8 *buffer, UINT32 size,
                                    UINT32 *blob_size) override {
    return store_.GetBlob(key, buffer, size, blob_size);
  }
  HRESULT STDMETHODCALLTYPE GetAllocatedBlob(REFGUID key, UINT8 **buffer, UINT32 *size) override {
    return store_.GetAllocatedBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE GetUnknown(REFGUID key, REFIID riid, LPVOID *object) override {
    return store_.GetUnknown(key, riid, object);
  }
  HRESULT STDMETHODCALLTYPE DeleteItem(REFGUID key) override { return store_.DeleteItem(key); }
  HRESULT STDMETHODCALLTYPE DeleteAllItems() override { return store_.DeleteAllItems(); }
  HRESULT STDMETHODCALLTYPE SetUINT32(REFGUID key, UINT32 value) override {
    return store_.SetUINT32(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetUINT64(REFGUID key, UINT64 value) override {
    return store_.SetUINT64(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetDouble(REFGUID key, double value) override {
    return store_.SetDouble(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID key, REFGUID value) override {
    return store_.SetGUID(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetString(REFGUID key, LPCWSTR value) override {
    return store_.SetString(key, value);
  }
  HRESULT STDMETHODCALLTYPE SetBlob(REFGUID key, const UINT8 *buffer, UINT32 size) override {
    return store_.SetBlob(key, buffer, size);
  }
  HRESULT STDMETHODCALLTYPE SetUnknown(REFGUID key, IUnknown *object) override {
    return store_.SetUnknown(key, object);
  }
  HRESULT STDMETHODCALLTYPE LockStore() override { return store_.LockStore(); }
  HRESULT STDMETHODCALLTYPE UnlockStore() override { return store_.UnlockStore(); }
  HRESULT STDMETHODCALLTYPE GetCount(UINT32 *count) override { return store_.GetCount(count); }
  HRESULT STDMETHODCALLTYPE CopyAllItems(IMFAttributes *destination) override {
    return store_.CopyAllItems(destination);
  }

 protected:
  AttributeStore &store() { return store_; }
  const AttributeStore &store() const { return store_; }

 private:
  AttributeStore store_;
};

}  // namespace platform::emu
