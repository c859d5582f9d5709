// Faults an emulated device can be told to show. Only the test build has
// them (armed through test_hooks.h); a shipped device answers every question
// with "no fault" inline.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/d3d11.h"

namespace platform::emu {

// The routes a texture is shared through.
enum class SharingRoute {
  create_shared_handle,   // IDXGIResource1::CreateSharedHandle of the device's textures
  get_shared_handle,      // IDXGIResource::GetSharedHandle of the device's textures
  open_shared_resource,   // ID3D11Device::OpenSharedResource
  open_shared_resource1,  // ID3D11Device1::OpenSharedResource1
};

#if QUORIX_TEST_SEAMS

// What the sharing routes of a device answer instead of their own result;
// S_OK leaves a route alone.
struct SharingFaults {
  HRESULT create_shared_handle = S_OK;
  HRESULT get_shared_handle = S_OK;
  HRESULT open_shared_resource = S_OK;
  HRESULT open_shared_resource1 = S_OK;
};

struct DeviceFaults {
  // Answers CheckFormatSupport gives for these formats instead of the real ones.
  std::vector<std::pair<DXGI_FORMAT, UINT>> format_support;
  // 1-based: the N-th NV12 texture created on the device, and every later
  // one, fails with E_OUTOFMEMORY. 0: never. Only textures whose MiscFlags
  // hold every bit of nv12_misc_flags count (0: every NV12 texture), so a
  // test can fail the shareable copies alone.
  int fail_nv12_textures_from = 0;
  UINT nv12_misc_flags = 0;
  // Interfaces the QueryInterface of the device and of its immediate context
  // denies (E_NOINTERFACE).
  std::vector<IID> missing_interfaces;
  // Interfaces the QueryInterface of the device's textures denies.
  std::vector<IID> missing_texture_interfaces;
  SharingFaults sharing;
  // What VideoProcessorBlt on the device's immediate context answers instead
  // of converting (S_OK: it converts).
  HRESULT video_processor_blt = S_OK;
  // What CreateQuery and the immediate context's Map answer instead of
  // their own result (S_OK: they work).
  HRESULT create_query = S_OK;
  HRESULT map = S_OK;
  // What the immediate context's GetData answers instead of its own (S_OK:
  // its own); a removed device answers DXGI_ERROR_DEVICE_REMOVED.
  HRESULT get_data = S_OK;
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
  bool hides_on_textures(REFIID iid);
  // S_OK, or what a sharing route answers instead of its own result.
  HRESULT sharing(SharingRoute route);
  // S_OK, or what VideoProcessorBlt answers instead of converting.
  HRESULT video_processor_blt();
  // S_OK, or what CreateQuery and Map answer instead of their own result.
  HRESULT create_query();
  HRESULT map();
  // S_OK, or what GetData answers instead of its own result. Counts the
  // calls: how often a caller polled.
  HRESULT get_data();
  long get_data_calls();

 private:
  std::mutex mutex_;
  DeviceFaults faults_;
  int nv12_textures_made_ = 0;
  long get_data_calls_ = 0;
};

#else

class DeviceFaultState {
 public:
  bool hides(REFIID) { return false; }
  bool format_support(DXGI_FORMAT, UINT *) { return false; }
  HRESULT texture_creation(const D3D11_TEXTURE2D_DESC &) { return S_OK; }
  bool hides_on_textures(REFIID) { return false; }
  HRESULT sharing(SharingRoute) { return S_OK; }
  HRESULT video_processor_blt() { return S_OK; }
  HRESULT create_query() { return S_OK; }
  HRESULT map() { return S_OK; }
  HRESULT get_data() { return S_OK; }
};

#endif

}  // namespace platform::emu
