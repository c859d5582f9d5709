// The emulation's test seams: the switches of test_hooks.h and the answers
// they give at the seam points of seams.h and device_faults.h.
#include "platform/emu/testing/test_hooks.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/emu/d3d11_objects.h"
#include "platform/emu/seams.h"

namespace platform::emu {
namespace {

std::mutex switches_mutex;
test::BuiltinFilter hidden_builtins;
std::optional<DeviceFaults> new_device_faults;
HRESULT device_creation_result = S_OK;

std::atomic<long> live_com_objects{0};

std::atomic<int> armed_co_initialize_failures{0};
std::atomic<HRESULT> armed_co_initialize_result{E_OUTOFMEMORY};

}  // namespace

// ---- seam points ------------------------------------------------------------

HRESULT seams::device_creation_result() {
  std::lock_guard lock(switches_mutex);
  return emu::device_creation_result;
}

bool seams::take_co_initialize_failure(HRESULT *result) {
  int armed = armed_co_initialize_failures.load();
  while (armed > 0) {
    if (armed_co_initialize_failures.compare_exchange_weak(armed, armed - 1)) {
      *result = armed_co_initialize_result.load();
      return true;
    }
  }
  return false;
}

bool seams::builtin_hidden(const TransformEntry &entry) {
  std::lock_guard lock(switches_mutex);
  return hidden_builtins && hidden_builtins(entry);
}

void seams::com_object_made() {
  live_com_objects.fetch_add(1, std::memory_order_relaxed);
}

void seams::com_object_deleted() {
  live_com_objects.fetch_sub(1, std::memory_order_relaxed);
}

DeviceFaultState::DeviceFaultState() {
  std::lock_guard lock(switches_mutex);
  if (new_device_faults) faults_ = *new_device_faults;
}

void DeviceFaultState::set(const DeviceFaults &faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  nv12_textures_made_ = 0;
}

bool DeviceFaultState::hides(REFIID iid) {
  std::lock_guard lock(mutex_);
  return std::find(faults_.missing_interfaces.begin(), faults_.missing_interfaces.end(), iid) !=
         faults_.missing_interfaces.end();
}

bool DeviceFaultState::format_support(DXGI_FORMAT format, UINT *support) {
  std::lock_guard lock(mutex_);
  for (const auto &[faulty_format, bits] : faults_.format_support) {
    if (faulty_format == format) {
      *support = bits;
      return true;
    }
  }
  return false;
}

bool DeviceFaultState::hides_on_textures(REFIID iid) {
  std::lock_guard lock(mutex_);
  const std::vector<IID> &hidden = faults_.missing_texture_interfaces;
  return std::find(hidden.begin(), hidden.end(), iid) != hidden.end();
}

HRESULT DeviceFaultState::sharing(SharingRoute route) {
  std::lock_guard lock(mutex_);
  switch (route) {
    case SharingRoute::create_shared_handle:
      return faults_.sharing.create_shared_handle;
    case SharingRoute::get_shared_handle:
      return faults_.sharing.get_shared_handle;
    case SharingRoute::open_shared_resource:
      return faults_.sharing.open_shared_resource;
    case SharingRoute::open_shared_resource1:
      return faults_.sharing.open_shared_resource1;
  }
  return S_OK;
}

HRESULT DeviceFaultState::video_processor_blt() {
  std::lock_guard lock(mutex_);
  return faults_.video_processor_blt;
}

HRESULT DeviceFaultState::create_query() {
  std::lock_guard lock(mutex_);
  return faults_.create_query;
}

HRESULT DeviceFaultState::map() {
  std::lock_guard lock(mutex_);
  return faults_.map;
}

HRESULT DeviceFaultState::get_data() {
  std::lock_guard lock(mutex_);
  ++get_data_calls_;
  return faults_.get_data;
}

long DeviceFaultState::get_data_calls() {
  std::lock_guard lock(mutex_);
  return get_data_calls_;
}

HRESULT DeviceFaultState::texture_creation(const D3D11_TEXTURE2D_DESC &desc) {
  if (desc.Format != DXGI_FORMAT_NV12) return S_OK;
  std::lock_guard lock(mutex_);
  if ((desc.MiscFlags & faults_.nv12_misc_flags) != faults_.nv12_misc_flags) return S_OK;
  ++nv12_textures_made_;
  const int from = faults_.fail_nv12_textures_from;
  return from > 0 && nv12_textures_made_ >= from ? E_OUTOFMEMORY : S_OK;
}

// ---- switches ---------------------------------------------------------------

namespace test {

ScopedTransforms::~ScopedTransforms() {
  for (TransformRegistry::Id id : ids_) TransformRegistry::instance().remove(id);
}

TransformRegistry::Id ScopedTransforms::add(TransformEntry entry) {
  const TransformRegistry::Id id = TransformRegistry::instance().add(std::move(entry));
  ids_.push_back(id);
  return id;
}

ScopedHiddenBuiltins::ScopedHiddenBuiltins(BuiltinFilter hide) {
  if (!hide) hide = [](const TransformEntry &) { return true; };
  std::lock_guard lock(switches_mutex);
  previous_ = std::exchange(hidden_builtins, std::move(hide));
}

ScopedHiddenBuiltins::~ScopedHiddenBuiltins() {
  std::lock_guard lock(switches_mutex);
  hidden_builtins = std::move(previous_);
}

bool is_hardware(const TransformEntry &entry) {
  return (entry.flags & MFT_ENUM_FLAG_HARDWARE) != 0;
}

HRESULT set_device_faults(ID3D11Device *device, const DeviceFaults &faults) {
  auto *emulated = dynamic_cast<Device *>(device);
  if (!emulated) return E_INVALIDARG;
  emulated->faults().set(faults);
  return S_OK;
}

long get_data_calls(ID3D11Device *device) {
  auto *emulated = dynamic_cast<Device *>(device);
  return emulated ? emulated->faults().get_data_calls() : -1;
}

ScopedNewDeviceFaults::ScopedNewDeviceFaults(DeviceFaults faults) {
  std::lock_guard lock(switches_mutex);
  previous_ = std::exchange(new_device_faults, std::move(faults));
}

ScopedNewDeviceFaults::~ScopedNewDeviceFaults() {
  std::lock_guard lock(switches_mutex);
  new_device_faults = std::move(previous_);
}

ScopedDeviceCreationFailure::ScopedDeviceCreationFailure(HRESULT result) {
  std::lock_guard lock(switches_mutex);
  previous_ = std::exchange(device_creation_result, result);
}

ScopedDeviceCreationFailure::~ScopedDeviceCreationFailure() {
  std::lock_guard lock(switches_mutex);
  device_creation_result = previous_;
}

void fail_next_new_thread_co_initialize(HRESULT result) {
  armed_co_initialize_result.store(result);
  armed_co_initialize_failures.fetch_add(1);
}

void clear_co_initialize_failures() {
  armed_co_initialize_failures.store(0);
}

long live_com_objects() {
  return emu::live_com_objects.load();
}

}  // namespace test
}  // namespace platform::emu
