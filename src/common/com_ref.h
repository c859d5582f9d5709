// ComRef<T>: owns one reference to a COM object, so no path can leak one.
// Works with the SDK's interfaces on Windows and with ours elsewhere; IIDs are
// always passed explicitly (no compiler extensions).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/com.h"

template <typename T>
class ComRef {
 public:
  ComRef() noexcept = default;
  ComRef(std::nullptr_t) noexcept {}
  ComRef(const ComRef &other) noexcept : pointer_(other.pointer_) { add_ref(); }
  ComRef(ComRef &&other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  // From a holder of a derived type (e.g. a concrete object to one of its interfaces).
  template <typename U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U *, T *>) ComRef(ComRef<U> other)
  noexcept : pointer_(other.detach()) {}
  ~ComRef() { reset(); }

  ComRef &operator=(ComRef other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }

  // Takes over a reference the caller owns.
  static ComRef attach(T *pointer) noexcept {
    ComRef ref;
    ref.pointer_ = pointer;
    return ref;
  }
  // Adds a reference of its own to a borrowed pointer.
  static ComRef retain(T *pointer) noexcept {
    ComRef ref;
    ref.pointer_ = pointer;
    ref.add_ref();
    return ref;
  }

  // Gives up ownership without releasing.
  T *detach() noexcept { return std::exchange(pointer_, nullptr); }

  void reset() noexcept {
    if (T *old = std::exchange(pointer_, nullptr)) old->Release();
  }
  // Releases now and reports the count the object has left (0 when empty).
  ULONG release() noexcept {
    T *old = std::exchange(pointer_, nullptr);
    return old ? old->Release() : 0;
  }

  // For out parameters: releases what is held, then gives the slot.
  T **put() noexcept {
    reset();
    return &pointer_;
  }
  void **put_void() noexcept { return reinterpret_cast<void **>(put()); }

  T *get() const noexcept { return pointer_; }
  T *operator->() const noexcept { return pointer_; }
  T &operator*() const noexcept { return *pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // A new reference for an out parameter of the caller's own.
  T *copy() const noexcept {
    add_ref();
    return pointer_;
  }

  // QueryInterface into another holder.
  template <typename U>
  HRESULT query(REFIID iid, ComRef<U> &out) const noexcept {
    if (!pointer_) {
      out.reset();
      return E_POINTER;
    }
    return pointer_->QueryInterface(iid, out.put_void());
  }

  friend bool operator==(const ComRef &a, const ComRef &b) noexcept {
    return a.pointer_ == b.pointer_;
  }
  friend bool operator==(const ComRef &a, std::nullptr_t) noexcept { return !a.pointer_; }

 private:
  void add_ref() const noexcept {
    if (pointer_) pointer_->AddRef();
  }

  T *pointer_ = nullptr;
};
