// System-memory media buffers (MFCreateMemoryBuffer).
#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <memory>
#include <new>

#include "platform/emu/com_object.h"
#include "platform/mf.h"

namespace platform::emu {
namespace {

// Storage of buffers that went, handed to the next buffer of the same size:
// a host makes a buffer for every sample it supplies, and the heap's path for
// blocks of kilobytes costs more than filling them.
class StorageCache {
 public:
  std::unique_ptr<BYTE[]> take(std::size_t size) {
    if (!kept_size(size)) return nullptr;
    std::lock_guard lock(mutex_);
    auto fits = std::find_if(kept_.rbegin(), kept_.rend(),
                             [&](const Kept &kept) { return kept.size == size; });
    if (fits == kept_.rend()) return nullptr;
    std::unique_ptr<BYTE[]> bytes = std::move(fits->bytes);
    kept_.erase(std::next(fits).base());
    return bytes;
  }
  void give(std::unique_ptr<BYTE[]> bytes, std::size_t size) {
    if (!bytes || !kept_size(size)) return;
    Kept dropped;  // freed after the lock
    std::lock_guard lock(mutex_);
    if (kept_.size() == kKept) {
      dropped = std::move(kept_.front());
      kept_.pop_front();
    }
    try {
      kept_.push_back({size, std::move(bytes)});
    } catch (...) {
      // Not kept: freed as it goes out of scope.
    }
  }

 private:
  static constexpr std::size_t kKept = 16;
  // Small blocks the heap serves well; large ones are not kept at all.
  static bool kept_size(std::size_t size) { return size >= 1024 && size <= (std::size_t{1} << 20); }

  struct Kept {
    std::size_t size = 0;
    std::unique_ptr<BYTE[]> bytes;
  };
  std::mutex mutex_;
  std::deque<Kept> kept_;  // oldest first
};

StorageCache &storage_cache() {
  static StorageCache *cache = new StorageCache;  // used until the process ends
  return *cache;
}

// One byte at least, so that Lock always gives a valid pointer.
std::size_t storage_size(DWORD max_length) {
  return std::max<std::size_t>(max_length, 1);
}

class MemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  // Not zero-filled, like the platform's (storage of an earlier buffer may
  // come back with its bytes). allocated() is false when memory ran out.
  explicit MemoryBuffer(DWORD max_length)
      : bytes_(storage_cache().take(storage_size(max_length))), max_length_(max_length) {
    if (!bytes_) bytes_.reset(new (std::nothrow) BYTE[storage_size(max_length)]);
  }
  ~MemoryBuffer() override { storage_cache().give(std::move(bytes_), storage_size(max_length_)); }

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
