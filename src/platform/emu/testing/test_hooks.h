// Switches for tests: register and hide transforms, make emulated devices
// misbehave, make COM fail. Part of the platform's test build only.
#pragma once

#if !QUORIX_TEST_SEAMS
#error "test hooks exist only in the test build of the platform (QUORIX_TEST_SEAMS)"
#endif

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/d3d11.h"
#include "platform/emu/device_faults.h"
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
using BuiltinFilter = std::function<bool(const TransformEntry &entry)>;

class ScopedHiddenBuiltins {
 public:
  explicit ScopedHiddenBuiltins(BuiltinFilter hide = {});
  ScopedHiddenBuiltins(const ScopedHiddenBuiltins &) = delete;
  ScopedHiddenBuiltins &operator=(const ScopedHiddenBuiltins &) = delete;
  ~ScopedHiddenBuiltins();

 private:
  BuiltinFilter previous_;
};

// Selects the hardware entries (for ScopedHiddenBuiltins: "no hardware encoder").
bool is_hardware(const TransformEntry &entry);

using platform::emu::DeviceFaults;
using platform::emu::SharingFaults;

// Sets the faults of a device made by D3D11CreateDevice here; E_INVALIDARG
// for any other object.
HRESULT set_device_faults(ID3D11Device *device, const DeviceFaults &faults);

// How often the device's immediate context answered GetData (every answer
// counts, faulty or not); -1 for an object not made here.
long get_data_calls(ID3D11Device *device);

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

// Emulated COM objects alive now (media types, samples, buffers, events,
// transforms, devices, textures, views...): what a host's handles and their
// output hold, so a count that does not come back after every handle and
// output was released is something kept too long.
long live_com_objects();

}  // namespace platform::emu::test
