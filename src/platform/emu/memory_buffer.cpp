// System-memory media buffers (MFCreateMemoryBuffer).
#include <algorithm>
#include <mutex>
#include <memory>
#include <new>

#include "platform/emu/com_object.h"
#include "platform/mf.h"

namespace platform::emu {
namespace {

class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  // Not zero-filled, like the platform's; one byte at least, so that Lock
  // always gives a valid pointer. bytes() is null when memory ran out.
  explicit MemoryBuffer(DWORD max_length)
      : bytes_(new (std::nothrow) BYTE[std::max<std::size_t>(max_length, 1)]),
        max_length_(max_length) {}

  bool allocated() const { return bytes_ != nullptr; }

  HRESULT STDMETHODCALLTYPE Lock(BYTE **buffer, DWORD *max_length, DWORD *current_length) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(mutex_);
    ++locks_;
    *buffer = bytes_.get();
    if (max_length) *max_length = max_length_;
    if (current_length) *current_length = current_length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unlock() override {
    std::lock_guard lock(mutex_);
    if (locks_ > 0) --locks_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD *length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(mutex_);
    *length = current_length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentLength(DWORD length) override {
    if (length > max_length_) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    current_length_ = length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMaxLength(DWORD *length) override {
    if (!length) return E_POINTER;
    *length = max_length_;
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<BYTE[]> bytes_;
  const DWORD max_length_;
  DWORD current_length_ = 0;
  int locks_ = 0;
};

}  // namespace
}  // namespace platform::emu

HRESULT MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer **buffer) {
  if (!buffer) return E_POINTER;
  *buffer = nullptr;
  ComRef<platform::emu::MemoryBuffer> made =
      platform::emu::make_com<platform::emu::MemoryBuffer>(max_length);
  if (!made || !made->allocated()) return E_OUTOFMEMORY;
  *buffer = made.detach();
  return S_OK;
}
