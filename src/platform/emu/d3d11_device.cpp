// The emulated device, its texture creation and opening, and D3D11CreateDevice.
#include <algorithm>

#include "platform/emu/d3d11_access.h"
#include "platform/emu/d3d11_objects.h"
#include "platform/emu/nt_handle.h"
#include "platform/emu/plane_copy.h"
#include "platform/emu/seams.h"
#include "platform/emu/shared_textures.h"
#include "platform/emu/surface_recycler.h"

namespace platform::emu {

namespace {

constexpr UINT kMaxTextureSize = 16384;
// The adapter's memory for one texture; larger ones fail as out of memory.
constexpr std::size_t kMaxTextureBytes = std::size_t{1} << 30;
constexpr D3D_FEATURE_LEVEL kHighestLevel = D3D_FEATURE_LEVEL_11_1;

// What the adapter supports for each format it knows; 0 for the others.
UINT adapter_format_support(DXGI_FORMAT format) {
  constexpr UINT texture = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_SHADER_LOAD |
                           D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_RENDER_TARGET |
                           D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
  switch (format) {
    case DXGI_FORMAT_NV12:
    case DXGI_FORMAT_P010:
      return texture | D3D11_FORMAT_SUPPORT_DECODER_OUTPUT |
             D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT |
             D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_INPUT | D3D11_FORMAT_SUPPORT_VIDEO_ENCODER;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return texture | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_BLENDABLE |
             D3D11_FORMAT_SUPPORT_DISPLAY | D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_INPUT |
             D3D11_FORMAT_SUPPORT_VIDEO_PROCESSOR_OUTPUT;
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8G8_UNORM:
      return texture | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_BLENDABLE;
    default:
      return 0;
  }
}

bool valid_texture_layout(const D3D11_TEXTURE2D_DESC &desc) {
  if (adapter_format_support(desc.Format) == 0) return false;
  if (desc.Width == 0 || desc.Height == 0 || desc.Width > kMaxTextureSize ||
      desc.Height > kMaxTextureSize) {
    return false;
  }
  if ((desc.Format == DXGI_FORMAT_NV12 || desc.Format == DXGI_FORMAT_P010) &&
      ((desc.Width | desc.Height) & 1)) {
    return false;  // 4:2:0 surfaces have even sizes
  }
  if (desc.MipLevels > 1 || desc.ArraySize == 0 || desc.ArraySize > 2048) return false;
  if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) return false;
  constexpr UINT cpu_access = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
    case D3D11_USAGE_IMMUTABLE:
      return (desc.CPUAccessFlags & cpu_access) == 0;
    case D3D11_USAGE_DYNAMIC:
      return (desc.CPUAccessFlags & cpu_access) == D3D11_CPU_ACCESS_WRITE;
    case D3D11_USAGE_STAGING:
      return desc.BindFlags == 0 && (desc.CPUAccessFlags & cpu_access) != 0;
  }
  return false;
}

// The sharing flags go together as the platform allows: legacy sharing and
// the keyed mutex exclude each other, an NT handle needs one of them, and
// staging textures are never shared.
bool valid_sharing_flags(const D3D11_TEXTURE2D_DESC &desc) {
  const UINT misc = desc.MiscFlags;
  if ((misc & D3D11_RESOURCE_MISC_SHARED) && (misc & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX)) {
    return false;
  }
  if ((misc & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) &&
      !(misc & (D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX))) {
    return false;
  }
  return !is_shareable(desc) || desc.Usage != D3D11_USAGE_STAGING;
}

// Copies one subresource's initial data: rows of the texture's row bytes,
// the chroma rows of two-plane formats directly after the luma rows.
void copy_initial_data(TextureMemory &memory, UINT index, const D3D11_SUBRESOURCE_DATA &data) {
  copy_plane(memory.subresource(index), memory.row_pitch, static_cast<const BYTE *>(data.pSysMem),
             data.SysMemPitch, texture_row_bytes(memory.desc), memory.rows);
}

}  // namespace

bool valid_texture_desc(const D3D11_TEXTURE2D_DESC &desc) {
  return valid_texture_layout(desc) && valid_sharing_flags(desc);
}

Device::Device(UINT flags, D3D_FEATURE_LEVEL level) : flags_(flags), level_(level) {
  try {
    recycler_ = std::make_shared<SurfaceRecycler>();
  } catch (...) {
    // Shareable textures then always get new memory.
  }
}

void *Device::find_interface(REFIID iid) {
  if (faults_.hides(iid)) return nullptr;
  return ComObject::find_interface(iid);
}

HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT *support) {
  if (!support) return E_INVALIDARG;
  if (faults_.format_support(format, support)) return S_OK;
  *support = adapter_format_support(format);
  return *support ? S_OK : E_FAIL;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc,
                                const D3D11_SUBRESOURCE_DATA *initial_data,
                                ID3D11Texture2D **texture) {
  if (texture) *texture = nullptr;
  if (!desc) return E_INVALIDARG;
  D3D11_TEXTURE2D_DESC checked = *desc;
  if (checked.MipLevels == 0) checked.MipLevels = 1;  // one level is all these sizes get
  if (!valid_texture_desc(checked)) return E_INVALIDARG;
  if (checked.Usage == D3D11_USAGE_IMMUTABLE && !initial_data) return E_INVALIDARG;
  if (initial_data) {
    for (UINT i = 0; i < checked.ArraySize; ++i) {
      if (!initial_data[i].pSysMem || initial_data[i].SysMemPitch < texture_row_bytes(checked)) {
        return E_INVALIDARG;
      }
    }
  }
  if (!texture) return S_FALSE;  // the description was only being checked
  if (const HRESULT fault = faults_.texture_creation(checked); FAILED(fault)) return fault;
  if (texture_bytes(checked) > kMaxTextureBytes) return E_OUTOFMEMORY;
  std::shared_ptr<TextureMemory> memory;
  if (is_shareable(checked)) {
    HRESULT hr = create_shared_memory(checked, recycler_, &memory);
    if (FAILED(hr)) return hr;
  } else {
    try {
      memory = std::make_shared<TextureMemory>(checked);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  if (initial_data) {
    for (UINT i = 0; i < checked.ArraySize; ++i) copy_initial_data(*memory, i, initial_data[i]);
  }
  ComRef<Texture2D> made = make_com<Texture2D>(ComRef<Device>::retain(this), std::move(memory));
  if (!made) return E_OUTOFMEMORY;
  *texture = made.detach();
  return S_OK;
}

HRESULT Device::open_texture(std::shared_ptr<TextureMemory> memory, REFIID iid, void **object) {
  ComRef<Texture2D> opened = make_com<Texture2D>(ComRef<Device>::retain(this), std::move(memory));
  if (!opened) return E_OUTOFMEMORY;
  return opened->QueryInterface(iid, object);
}

HRESULT Device::OpenSharedResource(HANDLE resource, REFIID returned_interface,
                                   void **resource_object) {
  if (!resource_object) return E_INVALIDARG;
  *resource_object = nullptr;
  HRESULT hr = faults_.sharing(SharingRoute::open_shared_resource);
  if (FAILED(hr)) return hr;
  std::shared_ptr<TextureMemory> memory = memory_of_legacy_handle(resource);
  if (!memory) return E_INVALIDARG;
  return open_texture(std::move(memory), returned_interface, resource_object);
}

HRESULT Device::OpenSharedResource1(HANDLE resource, REFIID returned_interface,
                                    void **resource_object) {
  if (!resource_object) return E_INVALIDARG;
  *resource_object = nullptr;
  HRESULT hr = faults_.sharing(SharingRoute::open_shared_resource1);
  if (FAILED(hr)) return hr;
  const int fd = fd_from_handle(resource);
  if (fd < 0) return E_INVALIDARG;
  std::shared_ptr<TextureMemory> memory;
  hr = open_shared_memory(fd, &memory);
  if (FAILED(hr)) return hr;
  return open_texture(std::move(memory), returned_interface, resource_object);
}

HRESULT Device::CreateQuery(const D3D11_QUERY_DESC *desc, ID3D11Query **query) {
  if (query) *query = nullptr;
  if (!desc || desc->Query != D3D11_QUERY_EVENT) return E_INVALIDARG;
  if (!query) return S_FALSE;
  if (const HRESULT fault = faults_.create_query(); FAILED(fault)) return fault;
  ComRef<Query> made = make_com<Query>(ComRef<Device>::retain(this), *desc);
  if (!made) return E_OUTOFMEMORY;
  *query = made.detach();
  return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext **context) {
  if (!context) return;
  context_.AddRef();
  *context = &context_;
}

}  // namespace platform::emu

HRESULT D3D11CreateDevice(IDXGIAdapter *adapter, D3D_DRIVER_TYPE driver_type, HMODULE, UINT flags,
                          const D3D_FEATURE_LEVEL *feature_levels, UINT feature_level_count,
                          UINT sdk_version, ID3D11Device **device, D3D_FEATURE_LEVEL *chosen_level,
                          ID3D11DeviceContext **immediate_context) {
  using namespace platform::emu;
  if (device) *device = nullptr;
  if (immediate_context) *immediate_context = nullptr;
  if (sdk_version != D3D11_SDK_VERSION || adapter) return E_INVALIDARG;
  if (driver_type == D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
  if (driver_type != D3D_DRIVER_TYPE_HARDWARE && driver_type != D3D_DRIVER_TYPE_WARP) {
    return DXGI_ERROR_UNSUPPORTED;
  }
  static constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {
      D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
      D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
  const D3D_FEATURE_LEVEL *levels = feature_levels ? feature_levels : kDefaultLevels;
  const UINT level_count = feature_levels ? feature_level_count : std::size(kDefaultLevels);
  if (level_count == 0) return E_INVALIDARG;
  const D3D_FEATURE_LEVEL *chosen = std::find_if(
      levels, levels + level_count, [](D3D_FEATURE_LEVEL level) { return level <= kHighestLevel; });
  if (chosen == levels + level_count) return E_INVALIDARG;

  if (const HRESULT refused = seams::device_creation_result(); FAILED(refused)) return refused;
  if (chosen_level) *chosen_level = *chosen;
  if (!device && !immediate_context) return S_FALSE;
  ComRef<Device> made = make_com<Device>(flags, *chosen);
  if (!made) return E_OUTOFMEMORY;
  if (immediate_context) made->GetImmediateContext(immediate_context);
  if (device) *device = ComRef<ID3D11Device>(std::move(made)).detach();
  return S_OK;
}
