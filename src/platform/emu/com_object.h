// One IUnknown implementation for every emulated object: an atomic count,
// QueryInterface over the listed interfaces and their bases, Release that
// reports the count left and deletes the object at 0.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "common/com_ref.h"
#include "platform/com.h"
#include "platform/emu/seams.h"

namespace platform::emu {

namespace detail {

// The address of the interface named by iid within Interface's base chain.
template <typename Interface>
void *find_in_chain(Interface *object, REFIID iid) {
  if (iid == platform_iid<Interface>::value) return static_cast<void *>(object);
  using Base = typename platform_iid<Interface>::base;
  if constexpr (!std::is_void_v<Base>) {
    return find_in_chain<Base>(static_cast<Base *>(object), iid);
  } else {
    return nullptr;
  }
}

template <typename First, typename... Rest>
struct FirstOf {
  using type = First;
};

}  // namespace detail

template <typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject(const ComObject &) = delete;
  ComObject &operator=(const ComObject &) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override {
    if (!object) return E_POINTER;
    *object = find_interface(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return count_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // This object as IUnknown (through its first interface).
  IUnknown *unknown() {
    using First = typename detail::FirstOf<Interfaces...>::type;
    return static_cast<IUnknown *>(static_cast<First *>(this));
  }

 protected:
  ComObject() { seams::com_object_made(); }
  virtual ~ComObject() { seams::com_object_deleted(); }

  // The address for iid, or null. Objects override this to add or hide
  // interfaces, calling it for the listed ones.
  virtual void *find_interface(REFIID iid) {
    if (iid == IID_IUnknown) return unknown();
    void *found = nullptr;
    ((found =
          found ? found : detail::find_in_chain<Interfaces>(static_cast<Interfaces *>(this), iid)),
     ...);
    return found;
  }

 private:
  std::atomic<ULONG> count_{1};
};

// Makes an object with one reference, owned by the returned holder; empty
// when memory runs out or the constructor throws.
template <typename T, typename... Args>
ComRef<T> make_com(Args &&...args) noexcept {
  try {
    return ComRef<T>::attach(new (std::nothrow) T(std::forward<Args>(args)...));
  } catch (...) {
    return {};
  }
}

}  // namespace platform::emu
