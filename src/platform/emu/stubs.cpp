// Placeholder bodies so the declarations link while the emulation is written.
#include "platform/com.h"
#include "platform/d3d11.h"
#include "platform/mf.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/test_hooks.h"
#include "platform/emu/transform_base.h"
#include "platform/emu/transform_registry.h"

HRESULT CoInitializeEx(void *, DWORD) {
  return E_NOTIMPL;
}
void CoUninitialize() {}
void *CoTaskMemAlloc(SIZE_T) {
  return nullptr;
}
void CoTaskMemFree(void *) {}
void VariantInit(VARIANT *) {}
HRESULT VariantClear(VARIANT *) {
  return E_NOTIMPL;
}
int WideCharToMultiByte(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, BOOL *) {
  return 0;
}
BOOL CloseHandle(HANDLE) {
  return FALSE;
}
HRESULT MFStartup(ULONG, DWORD) {
  return E_NOTIMPL;
}
HRESULT MFShutdown() {
  return E_NOTIMPL;
}
HRESULT MFTEnumEx(GUID, UINT32, const MFT_REGISTER_TYPE_INFO *, const MFT_REGISTER_TYPE_INFO *,
                  IMFActivate ***, UINT32 *) {
  return E_NOTIMPL;
}
HRESULT MFCreateAttributes(IMFAttributes **, UINT32) {
  return E_NOTIMPL;
}
HRESULT MFCreateMediaType(IMFMediaType **) {
  return E_NOTIMPL;
}
HRESULT MFCreateSample(IMFSample **) {
  return E_NOTIMPL;
}
HRESULT MFCreateMemoryBuffer(DWORD, IMFMediaBuffer **) {
  return E_NOTIMPL;
}
HRESULT MFCreateDXGISurfaceBuffer(REFIID, IUnknown *, UINT, BOOL, IMFMediaBuffer **) {
  return E_NOTIMPL;
}
HRESULT MFCreateDXGIDeviceManager(UINT *, IMFDXGIDeviceManager **) {
  return E_NOTIMPL;
}
HRESULT D3D11CreateDevice(IDXGIAdapter *, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL *,
                          UINT, UINT, ID3D11Device **, D3D_FEATURE_LEVEL *,
                          ID3D11DeviceContext **) {
  return E_NOTIMPL;
}

namespace platform::emu {
HRESULT create_media_event(MediaEventType, REFGUID, HRESULT, IMFMediaEvent **) {
  return E_NOTIMPL;
}
EventQueue::~EventQueue() = default;
HRESULT EventQueue::GetEvent(DWORD, IMFMediaEvent **) {
  return E_NOTIMPL;
}
HRESULT EventQueue::QueueEvent(MediaEventType, REFGUID, HRESULT, const PROPVARIANT *) {
  return E_NOTIMPL;
}
HRESULT EventQueue::QueueEventObject(IMFMediaEvent *) {
  return E_NOTIMPL;
}
void EventQueue::Shutdown() {}
std::size_t EventQueue::size() const {
  return 0;
}

bool enumeration_lists(UINT32, UINT32) {
  return false;
}
bool type_filter_matches(const MFT_REGISTER_TYPE_INFO *,
                         const std::vector<MFT_REGISTER_TYPE_INFO> &) {
  return false;
}
TransformRegistry &TransformRegistry::instance() {
  static TransformRegistry registry;
  return registry;
}
TransformRegistry::Id TransformRegistry::add(TransformEntry) {
  return 0;
}
bool TransformRegistry::remove(Id) {
  return false;
}
std::vector<std::shared_ptr<const TransformEntry>> TransformRegistry::find(
    REFGUID, UINT32, const MFT_REGISTER_TYPE_INFO *, const MFT_REGISTER_TYPE_INFO *) const {
  return {};
}
TransformRegistry::Filter TransformRegistry::set_builtin_filter(Filter) {
  return {};
}

UINT texture_rows(const D3D11_TEXTURE2D_DESC &) {
  return 0;
}
UINT texture_row_bytes(const D3D11_TEXTURE2D_DESC &) {
  return 0;
}
bool is_emulated_texture(ID3D11Texture2D *) {
  return false;
}
bool texture_belongs_to(ID3D11Texture2D *, ID3D11Device *) {
  return false;
}
TextureAccess::TextureAccess(ID3D11Texture2D *, UINT) {}
TextureAccess::~TextureAccess() = default;
class TextureMemory {};

namespace test {
ScopedTransforms::~ScopedTransforms() = default;
TransformRegistry::Id ScopedTransforms::add(TransformEntry) {
  return 0;
}
ScopedHiddenBuiltins::ScopedHiddenBuiltins(TransformRegistry::Filter) {}
ScopedHiddenBuiltins::~ScopedHiddenBuiltins() = default;
bool is_hardware(const TransformEntry &) {
  return false;
}
HRESULT set_device_faults(ID3D11Device *, const DeviceFaults &) {
  return E_NOTIMPL;
}
ScopedNewDeviceFaults::ScopedNewDeviceFaults(DeviceFaults) {}
ScopedNewDeviceFaults::~ScopedNewDeviceFaults() = default;
ScopedDeviceCreationFailure::ScopedDeviceCreationFailure(HRESULT) : previous_(S_OK) {}
ScopedDeviceCreationFailure::~ScopedDeviceCreationFailure() = default;
void fail_next_new_thread_co_initialize(HRESULT) {}
void clear_co_initialize_failures() {}
long mf_startup_count() {
  return 0;
}
}  // namespace test
}  // namespace platform::emu
