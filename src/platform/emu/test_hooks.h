// Switches for tests: register and hide transforms, make emulated devices
// misbehave, make COM fail. Never exported from the shared library.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/d3d11.h"
#include "platform/emu/transform_registry.h"

namespace platform::emu::test {

// Registers transforms for the lifetime of the scope; the destructor removes
// every entry it added.
class ScopedTransforms {
 public:
  ScopedTransforms() = default;
  ScopedTransforms(const ScopedTransforms &) = delete;
  ScopedTransforms &operator=(const ScopedTransforms &) = delete;
  ~ScopedTransforms();

  TransformRegistry::Id add(TransformEntry entry);

 private:
  std::vector<TransformRegistry::Id> ids_;
};

// Hides the built-in transforms that `hide` selects (all of them when it is
// empty) for the lifetime of the scope, then restores the previous filter.
class ScopedHiddenBuiltins {
 public:
  explicit ScopedHiddenBuiltins(TransformRegistry::Filter hide = {});
  ScopedHiddenBuiltins(const ScopedHiddenBuiltins &) = delete;
  ScopedHiddenBuiltins &operator=(const ScopedHiddenBuiltins &) = delete;
  ~ScopedHiddenBuiltins();

 private:
  TransformRegistry::Filter previous_;
};

// Selects the hardware entries (for ScopedHiddenBuiltins: "no hardware encoder").
bool is_hardware(const TransformEntry &entry);

// What the sharing routes of a device answer instead of their own result;
// S_OK leaves a route alone. CreateSharedHandle and GetSharedHandle are those
// of the device's textures.
struct SharingFaults {
  HRESULT create_shared_handle = S_OK;
  HRESULT get_shared_handle = S_OK;
  HRESULT open_shared_resource = S_OK;
  HRESULT open_shared_resource1 = S_OK;
};

// Faults of one emulated device.
struct DeviceFaults {
  // Answers CheckFormatSupport gives for these formats instead of the real ones.
  std::vector<std::pair<DXGI_FORMAT, UINT>> format_support;
  // 1-based: the N-th NV12 texture created on the device, and every later
  // one, fails with E_OUTOFMEMORY. 0: never.
  int fail_nv12_textures_from = 0;
  // Interfaces the device's QueryInterface denies (E_NOINTERFACE).
  std::vector<IID> missing_interfaces;
  // Interfaces the QueryInterface of the device's textures denies.
  std::vector<IID> missing_texture_interfaces;
  SharingFaults sharing;
};

// Sets the faults of a device made by D3D11CreateDevice here; E_INVALIDARG
// for any other object.
HRESULT set_device_faults(ID3D11Device *device, const DeviceFaults &faults);

// Devices created while the scope lives start with these faults.
class ScopedNewDeviceFaults {
 public:
  explicit ScopedNewDeviceFaults(DeviceFaults faults);
  ScopedNewDeviceFaults(const ScopedNewDeviceFaults &) = delete;
  ScopedNewDeviceFaults &operator=(const ScopedNewDeviceFaults &) = delete;
  ~ScopedNewDeviceFaults();

 private:
  std::optional<DeviceFaults> previous_;
};

// D3D11CreateDevice fails with `result` while the scope lives.
class ScopedDeviceCreationFailure {
 public:
  explicit ScopedDeviceCreationFailure(HRESULT result = DXGI_ERROR_UNSUPPORTED);
  ScopedDeviceCreationFailure(const ScopedDeviceCreationFailure &) = delete;
  ScopedDeviceCreationFailure &operator=(const ScopedDeviceCreationFailure &) = delete;
  ~ScopedDeviceCreationFailure();

 private:
  HRESULT previous_;
};

// The first CoInitializeEx of the next thread that has never called it
// returns `result` and leaves that thread outside any apartment (later calls
// on that thread behave normally). Each call arms one failure.
void fail_next_new_thread_co_initialize(HRESULT result = E_OUTOFMEMORY);
// Disarms failures not yet taken.
void clear_co_initialize_failures();

// Successful MFStartup calls not yet matched by MFShutdown.
long mf_startup_count();

}  // namespace platform::emu::test
