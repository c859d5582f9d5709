// Faults an emulated device can be told to show. Only the test build has
// them (armed through test_hooks.h); a shipped device answers every question
// with "no fault" inline.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/d3d11.h"

namespace platform::emu {

#if QUORIX_TEST_SEAMS

struct DeviceFaults {
  // Answers CheckFormatSupport gives for these formats instead of the real ones.
  std::vector<std::pair<DXGI_FORMAT, UINT>> format_support;
  // 1-based: the N-th NV12 texture created on the device, and every later
  // one, fails with E_OUTOFMEMORY. 0: never.
  int fail_nv12_textures_from = 0;
  // Interfaces the device's QueryInterface denies (E_NOINTERFACE).
  std::vector<IID> missing_interfaces;
};

class DeviceFaultState {
 public:
  // The faults a device starts with: those of an armed ScopedNewDeviceFaults.
  DeviceFaultState();

  void set(const DeviceFaults &faults);
  bool hides(REFIID iid);
  // True when a fault decides the answer; *support is then that answer.
  bool format_support(DXGI_FORMAT format, UINT *support);
  // S_OK, or the failure a texture of this description meets.
  HRESULT texture_creation(const D3D11_TEXTURE2D_DESC &desc);

 private:
  std::mutex mutex_;
  DeviceFaults faults_;
  int nv12_textures_made_ = 0;
};

#else

class DeviceFaultState {
 public:
  bool hides(REFIID) { return false; }
  bool format_support(DXGI_FORMAT, UINT *) { return false; }
  HRESULT texture_creation(const D3D11_TEXTURE2D_DESC &) { return S_OK; }
};

#endif

}  // namespace platform::emu
