// Media samples (MFCreateSample): attributes, time, duration, buffers, and
// an optional notice run when the sample goes.
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/emu/attribute_store.h"
#include "platform/emu/com_object.h"
#include "platform/emu/sample_release.h"

namespace platform::emu {
namespace {

// Copies the current bytes of `source` to `destination`, which has room for `room`.
HRESULT copy_current_bytes(IMFMediaBuffer *source, BYTE *destination, DWORD room, DWORD *copied) {
  BYTE *bytes = nullptr;
  DWORD length = 0;
  HRESULT hr = source->Lock(&bytes, nullptr, &length);
  if (FAILED(hr)) return hr;
  if (length > room) {
    source->Unlock();
    return E_UNEXPECTED;
  }
  if (length) std::memcpy(destination, bytes, length);
  source->Unlock();
  *copied = length;
  return S_OK;
}

// Runs the notice when destroyed: as the sample's first member it goes
// last, once the buffers (and the textures they hold) are released.
class ReleaseNoticeHolder {
 public:
  explicit ReleaseNoticeHolder(SampleReleaseNotice notice) : notice_(std::move(notice)) {}
  ReleaseNoticeHolder(const ReleaseNoticeHolder &) = delete;
  ReleaseNoticeHolder &operator=(const ReleaseNoticeHolder &) = delete;
  ~ReleaseNoticeHolder() {
    if (notice_) notice_();
  }

 private:
  SampleReleaseNotice notice_;
};

class Sample final : public WithAttributes<ComObject<IMFSample>> {
 public:
  Sample() = default;
  explicit Sample(SampleReleaseNotice notice) : notice_(std::move(notice)) {}

  HRESULT STDMETHODCALLTYPE GetSampleFlags(DWORD *flags) override {
    if (!flags) return E_POINTER;
    std::lock_guard lock(mutex_);
    *flags = flags_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSampleFlags(DWORD flags) override {
    std::lock_guard lock(mutex_);
    flags_ = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSampleTime(LONGLONG *time) override {
    return get_optional(time_, time, MF_E_NO_SAMPLE_TIMESTAMP);
  }
  HRESULT STDMETHODCALLTYPE SetSampleTime(LONGLONG time) override {
    return set_optional(time_, time);
  }
  HRESULT STDMETHODCALLTYPE GetSampleDuration(LONGLONG *duration) override {
    return get_optional(duration_, duration, MF_E_NO_SAMPLE_DURATION);
  }
  HRESULT STDMETHODCALLTYPE SetSampleDuration(LONGLONG duration) override {
    return set_optional(duration_, duration);
  }
  HRESULT STDMETHODCALLTYPE GetBufferCount(DWORD *count) override {
    if (!count) return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<DWORD>(buffers_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferByIndex(DWORD index, IMFMediaBuffer **buffer) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    *buffer = buffers_[index].copy();
    return S_OK;
  }
  // One buffer: that buffer. Several: their bytes copied into one new buffer,
  // which then replaces them in the sample.
  HRESULT STDMETHODCALLTYPE ConvertToContiguousBuffer(IMFMediaBuffer **buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return E_UNEXPECTED;
    if (buffers_.size() == 1) {
      *buffer = buffers_[0].copy();
      return S_OK;
    }
    DWORD total = 0;
    HRESULT hr = total_length(&total);
    if (FAILED(hr)) return hr;
    ComRef<IMFMediaBuffer> joined;
    hr = MFCreateMemoryBuffer(total, joined.put());
    if (FAILED(hr)) return hr;
    hr = copy_into(joined.get(), total);
    if (FAILED(hr)) return hr;
    try {
      buffers_.assign(1, joined);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    *buffer = joined.detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddBuffer(IMFMediaBuffer *buffer) override {
    if (!buffer) return E_POINTER;
    try {
      std::lock_guard lock(mutex_);
      buffers_.push_back(ComRef<IMFMediaBuffer>::retain(buffer));
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveBufferByIndex(DWORD index) override {
    ComRef<IMFMediaBuffer> removed;  // released after the lock
    std::lock_guard lock(mutex_);
    if (index >= buffers_.size()) return E_INVALIDARG;
    removed = std::move(buffers_[index]);
    buffers_.erase(buffers_.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveAllBuffers() override {
    std::vector<ComRef<IMFMediaBuffer>> removed;
    std::lock_guard lock(mutex_);
    removed.swap(buffers_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTotalLength(DWORD *length) override {
    if (!length) return E_POINTER;
    std::lock_guard lock(mutex_);
    return total_length(length);
  }
  HRESULT STDMETHODCALLTYPE CopyToBuffer(IMFMediaBuffer *buffer) override {
    if (!buffer) return E_POINTER;
    std::lock_guard lock(mutex_);
    DWORD total = 0;
    HRESULT hr = total_length(&total);
    if (FAILED(hr)) return hr;
    return copy_into(buffer, total);
  }

 private:
  HRESULT total_length(DWORD *length) const {
    DWORD total = 0;
    for (const auto &buffer : buffers_) {
      DWORD current = 0;
      HRESULT hr = buffer->GetCurrentLength(&current);
      if (FAILED(hr)) return hr;
      if (current > 0xFFFFFFFFu - total) return E_INVALIDARG;
      total += current;
    }
    *length = total;
    return S_OK;
  }

  // Copies every buffer's bytes, in order, into `destination` (total bytes).
  HRESULT copy_into(IMFMediaBuffer *destination, DWORD total) const {
    BYTE *bytes = nullptr;
    DWORD max_length = 0;
    HRESULT hr = destination->Lock(&bytes, &max_length, nullptr);
    if (FAILED(hr)) return hr;
    if (max_length < total) {
      destination->Unlock();
      return MF_E_BUFFERTOOSMALL;
    }
    DWORD offset = 0;
    for (const auto &buffer : buffers_) {
      DWORD length = 0;
      hr = copy_current_bytes(buffer.get(), bytes + offset, total - offset, &length);
      if (FAILED(hr)) break;
      offset += length;
    }
    destination->Unlock();
    if (SUCCEEDED(hr)) hr = destination->SetCurrentLength(offset);
    return hr;
  }

  // Time and duration: `missing` until first set.
  HRESULT get_optional(const std::optional<LONGLONG> &field, LONGLONG *value,
                       HRESULT missing) const {
    if (!value) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!field) return missing;
    *value = *field;
    return S_OK;
  }
  HRESULT set_optional(std::optional<LONGLONG> &field, LONGLONG value) {
    std::lock_guard lock(mutex_);
    field = value;
    return S_OK;
  }

  ReleaseNoticeHolder notice_{nullptr};
  mutable std::mutex mutex_;
  std::vector<ComRef<IMFMediaBuffer>> buffers_;
  std::optional<LONGLONG> time_;
  std::optional<LONGLONG> duration_;
  DWORD flags_ = 0;
};

}  // namespace

HRESULT create_sample_with_release_notice(SampleReleaseNotice notice, IMFSample **sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  ComRef<Sample> made = make_com<Sample>(std::move(notice));
  if (!made) return E_OUTOFMEMORY;
  *sample = made.detach();
  return S_OK;
}

}  // namespace platform::emu

HRESULT MFCreateSample(IMFSample **sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  ComRef<platform::emu::Sample> made = platform::emu::make_com<platform::emu::Sample>();
  if (!made) return E_OUTOFMEMORY;
  *sample = made.detach();
  return S_OK;
}
