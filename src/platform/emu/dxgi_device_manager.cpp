// IMFDXGIDeviceManager: hands one device to transforms through handles, with
// an exclusive lock that one handle at a time can hold.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "platform/emu/com_object.h"
#include "platform/d3d11.h"
#include "platform/mf.h"

namespace platform::emu {
namespace {

std::atomic<UINT> next_reset_token{0x51C0};

class DeviceManager final : public ComObject<IMFDXGIDeviceManager> {
 public:
  explicit DeviceManager(UINT token) : token_(token) {}

  HRESULT STDMETHODCALLTYPE ResetDevice(IUnknown *device, UINT reset_token) override {
    if (!device) return E_POINTER;
    if (reset_token != token_) return E_INVALIDARG;
    ComRef<ID3D11Device> d3d11;
    if (FAILED(device->QueryInterface(IID_ID3D11Device, d3d11.put_void()))) {
      return E_NOINTERFACE;
    }
    ComRef<ID3D11Device> replaced;
    std::lock_guard lock(mutex_);
    replaced = std::exchange(device_, std::move(d3d11));
    ++generation_;  // every open handle is now stale
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OpenDeviceHandle(HANDLE *handle) override {
    if (!handle) return E_POINTER;
    *handle = nullptr;
    std::lock_guard lock(mutex_);
    if (!device_) return MF_E_DXGI_DEVICE_NOT_INITIALIZED;
    const auto value = next_handle_++;
    try {
      handles_[value] = generation_;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    *handle = reinterpret_cast<HANDLE>(value);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CloseDeviceHandle(HANDLE handle) override {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) return E_HANDLE;
    handles_.erase(it);
    if (locked_by_ == handle) {
      locked_by_ = nullptr;
      unlocked_.notify_all();
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE TestDevice(HANDLE handle) override {
    std::lock_guard lock(mutex_);
    return check(handle);
  }

  HRESULT STDMETHODCALLTYPE GetVideoService(HANDLE handle, REFIID riid, void **service) override {
    if (!service) return E_POINTER;
    *service = nullptr;
    std::lock_guard lock(mutex_);
    HRESULT hr = check(handle);
    if (FAILED(hr)) return hr;
    return device_->QueryInterface(riid, service);
  }

  HRESULT STDMETHODCALLTYPE LockDevice(HANDLE handle, REFIID riid, void **device,
                                       BOOL block) override {
    if (!device) return E_POINTER;
    *device = nullptr;
    std::unique_lock lock(mutex_);
    HRESULT hr = check(handle);
    if (FAILED(hr)) return hr;
    if (locked_by_ && locked_by_ != handle) {
      if (!block) return MF_E_DXGI_VIDEO_DEVICE_LOCKED;
      unlocked_.wait(lock, [&] { return locked_by_ == nullptr || FAILED(check(handle)); });
      hr = check(handle);
      if (FAILED(hr)) return hr;
    }
    hr = device_->QueryInterface(riid, device);
    if (SUCCEEDED(hr)) locked_by_ = handle;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE UnlockDevice(HANDLE handle, BOOL) override {
    std::lock_guard lock(mutex_);
    if (locked_by_ != handle || !handle) return E_INVALIDARG;
    locked_by_ = nullptr;
    unlocked_.notify_all();
    return S_OK;
  }

 private:
  HRESULT check(HANDLE handle) const {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end()) return E_HANDLE;
    if (it->second != generation_) return MF_E_DXGI_NEW_VIDEO_DEVICE;
    return S_OK;
  }

  const UINT token_;
  std::mutex mutex_;
  std::condition_variable unlocked_;
  ComRef<ID3D11Device> device_;
  unsigned generation_ = 0;
  std::uintptr_t next_handle_ = 1;
  std::map<std::uintptr_t, unsigned> handles_;  // handle -> device generation it was opened on
  HANDLE locked_by_ = nullptr;
};

}  // namespace
}  // namespace platform::emu

HRESULT MFCreateDXGIDeviceManager(UINT *reset_token, IMFDXGIDeviceManager **manager) {
  if (!reset_token || !manager) return E_POINTER;
  *manager = nullptr;
  const UINT token = platform::emu::next_reset_token.fetch_add(1);
  ComRef<platform::emu::DeviceManager> made =
      platform::emu::make_com<platform::emu::DeviceManager>(token);
  if (!made) return E_OUTOFMEMORY;
  *reset_token = token;
  *manager = made.detach();
  return S_OK;
}
