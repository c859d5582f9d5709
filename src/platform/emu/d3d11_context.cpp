// The immediate context: copies, maps and queries, all run at once.
#include <mutex>

#include "platform/emu/d3d11_access.h"
#include "platform/emu/d3d11_objects.h"
#include "platform/emu/plane_copy.h"

namespace platform::emu {

namespace {

bool is_two_plane(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_NV12 || format == DXGI_FORMAT_P010;
}

struct Rect {
  UINT x, y, width, height;
};

// Locks one or two texture memories for a copy between them.
class CopyLock {
 public:
  CopyLock(TextureMemory &a, TextureMemory &b) {
    if (&a == &b) {
      first_ = std::unique_lock(a.mutex);
    } else {
      first_ = std::unique_lock(a.mutex, std::defer_lock);
      second_ = std::unique_lock(b.mutex, std::defer_lock);
      std::lock(first_, second_);
    }
  }

 private:
  std::unique_lock<std::mutex> first_;
  std::unique_lock<std::mutex> second_;
};

// Copies a rectangle of pixels (luma coordinates) between subresources of the
// same format; two-plane formats take the matching half-height chroma rows.
void copy_rect(TextureMemory &source, UINT source_index, const Rect &from,
               TextureMemory &destination, UINT destination_index, UINT to_x, UINT to_y) {
  const UINT pixel = texture_row_bytes(source.desc) / source.desc.Width;
  const BYTE *src = source.subresource(source_index);
  BYTE *dst = destination.subresource(destination_index);
  auto copy_rows = [&](UINT src_row, UINT dst_row, UINT count) {
    copy_plane(dst + static_cast<std::size_t>(dst_row) * destination.row_pitch +
                   static_cast<std::size_t>(to_x) * pixel,
               destination.row_pitch,
               src + static_cast<std::size_t>(src_row) * source.row_pitch +
                   static_cast<std::size_t>(from.x) * pixel,
               source.row_pitch, static_cast<std::size_t>(from.width) * pixel, count);
  };
  copy_rows(from.y, to_y, from.height);
  if (is_two_plane(source.desc.Format)) {
    copy_rows(source.desc.Height + from.y / 2, destination.desc.Height + to_y / 2, from.height / 2);
  }
}

}  // namespace

// The emulated texture behind `resource` when it belongs to this context's
// device, else null: the platform refuses resources of another device in a
// context (a copy between two devices included), so a caller that skipped
// opening a shared texture on its own device fails here as it would there.
Texture2D *ImmediateContext::own_texture(ID3D11Resource *resource) const {
  Texture2D *texture = as_texture(resource);
  return texture && texture->device() == device_ ? texture : nullptr;
}

HRESULT ImmediateContext::QueryInterface(REFIID iid, void **object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (device_->faults().hides(iid)) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_ID3D11DeviceChild || iid == IID_ID3D11DeviceContext) {
    *object = static_cast<ID3D11DeviceContext *>(this);
  } else if (iid == IID_ID3D11VideoContext) {
    *object = static_cast<ID3D11VideoContext *>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ImmediateContext::AddRef() {
  const ULONG count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (count == 1) device_->AddRef();
  return count;
}

ULONG ImmediateContext::Release() {
  const ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The device may go away here, and this context with it: touch nothing after.
  if (left == 0) device_->Release();
  return left;
}

void ImmediateContext::GetDevice(ID3D11Device **device) {
  if (!device) return;
  device_->AddRef();
  *device = device_;
}

void ImmediateContext::CopyResource(ID3D11Resource *destination, ID3D11Resource *source) {
  Texture2D *dst = own_texture(destination);
  Texture2D *src = own_texture(source);
  if (!dst || !src || dst == src) return;
  TextureMemory &from = *src->memory();
  TextureMemory &to = *dst->memory();
  if (from.desc.Width != to.desc.Width || from.desc.Height != to.desc.Height ||
      from.desc.Format != to.desc.Format || from.desc.ArraySize != to.desc.ArraySize ||
      to.desc.Usage == D3D11_USAGE_IMMUTABLE) {
    return;
  }
  CopyLock lock(from, to);
  for (UINT index = 0; index < from.desc.ArraySize; ++index) {
    copy_rect(from, index, {0, 0, from.desc.Width, from.desc.Height}, to, index, 0, 0);
  }
}

void ImmediateContext::CopySubresourceRegion(ID3D11Resource *destination,
                                             UINT destination_subresource, UINT dst_x, UINT dst_y,
                                             UINT, ID3D11Resource *source, UINT source_subresource,
                                             const D3D11_BOX *source_box) {
  Texture2D *dst = own_texture(destination);
  Texture2D *src = own_texture(source);
  if (!dst || !src) return;
  TextureMemory &from = *src->memory();
  TextureMemory &to = *dst->memory();
  if (from.desc.Format != to.desc.Format || to.desc.Usage == D3D11_USAGE_IMMUTABLE ||
      source_subresource >= from.desc.ArraySize || destination_subresource >= to.desc.ArraySize) {
    return;
  }
  const D3D11_BOX box =
      source_box ? *source_box : D3D11_BOX{0, 0, 0, from.desc.Width, from.desc.Height, 1};
  if (box.left >= box.right || box.top >= box.bottom || box.right > from.desc.Width ||
      box.bottom > from.desc.Height) {
    return;
  }
  const Rect rect{box.left, box.top, box.right - box.left, box.bottom - box.top};
  if (rect.width > to.desc.Width || rect.height > to.desc.Height ||
      dst_x > to.desc.Width - rect.width || dst_y > to.desc.Height - rect.height) {
    return;
  }
  if (is_two_plane(from.desc.Format) &&
      ((rect.x | rect.y | rect.width | rect.height | dst_x | dst_y) & 1)) {
    return;  // 4:2:0 regions start and end on even pixels
  }
  CopyLock lock(from, to);
  copy_rect(from, source_subresource, rect, to, destination_subresource, dst_x, dst_y);
}

void ImmediateContext::UpdateSubresource(ID3D11Resource *destination, UINT destination_subresource,
                                         const D3D11_BOX *destination_box, const void *source_data,
                                         UINT source_row_pitch, UINT) {
  Texture2D *dst = own_texture(destination);
  if (!dst || !source_data) return;
  TextureMemory &to = *dst->memory();
  if (destination_subresource >= to.desc.ArraySize || to.desc.Usage == D3D11_USAGE_IMMUTABLE) {
    return;
  }
  const D3D11_BOX box =
      destination_box ? *destination_box : D3D11_BOX{0, 0, 0, to.desc.Width, to.desc.Height, 1};
  if (box.left >= box.right || box.top >= box.bottom || box.right > to.desc.Width ||
      box.bottom > to.desc.Height) {
    return;
  }
  const bool two_plane = is_two_plane(to.desc.Format);
  if (two_plane && ((box.left | box.top | box.right | box.bottom) & 1)) return;
  const UINT pixel = texture_row_bytes(to.desc) / to.desc.Width;
  const std::size_t row_bytes = static_cast<std::size_t>(box.right - box.left) * pixel;
  if (source_row_pitch < row_bytes) return;
  const UINT height = box.bottom - box.top;
  const auto *src = static_cast<const BYTE *>(source_data);
  std::lock_guard lock(to.mutex);
  BYTE *base = to.subresource(destination_subresource);
  auto write_rows = [&](UINT first_row, UINT count, const BYTE *rows) {
    copy_plane(base + static_cast<std::size_t>(first_row) * to.row_pitch +
                   static_cast<std::size_t>(box.left) * pixel,
               to.row_pitch, rows, source_row_pitch, row_bytes, count);
  };
  write_rows(box.top, height, src);
  // The chroma rows follow the luma rows in the source, with the same pitch.
  if (two_plane) {
    write_rows(to.desc.Height + box.top / 2, height / 2,
               src + static_cast<std::size_t>(height) * source_row_pitch);
  }
}

HRESULT ImmediateContext::Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP map_type,
                              UINT map_flags, D3D11_MAPPED_SUBRESOURCE *mapped) {
  if (mapped) *mapped = {};
  Texture2D *texture = own_texture(resource);
  if (!texture || !mapped || (map_flags & ~D3D11_MAP_FLAG_DO_NOT_WAIT)) return E_INVALIDARG;
  TextureMemory &memory = *texture->memory();
  if (subresource >= memory.desc.ArraySize) return E_INVALIDARG;
  const UINT access = memory.desc.CPUAccessFlags;
  bool allowed = false;
  if (memory.desc.Usage == D3D11_USAGE_STAGING) {
    const bool reads = map_type == D3D11_MAP_READ || map_type == D3D11_MAP_READ_WRITE;
    const bool writes = map_type == D3D11_MAP_WRITE || map_type == D3D11_MAP_READ_WRITE;
    allowed = (reads || writes) && (!reads || (access & D3D11_CPU_ACCESS_READ)) &&
              (!writes || (access & D3D11_CPU_ACCESS_WRITE));
  } else if (memory.desc.Usage == D3D11_USAGE_DYNAMIC) {
    allowed = map_type == D3D11_MAP_WRITE_DISCARD || map_type == D3D11_MAP_WRITE_NO_OVERWRITE;
  }
  if (!allowed) return E_INVALIDARG;
  if (const HRESULT fault = device_->faults().map(); FAILED(fault)) return fault;
  std::lock_guard lock(memory.mutex);
  if (texture->mapped[subresource]) return E_INVALIDARG;
  texture->mapped[subresource] = true;
  mapped->pData = memory.subresource(subresource);
  mapped->RowPitch = memory.row_pitch;
  mapped->DepthPitch = static_cast<UINT>(memory.subresource_size());
  return S_OK;
}

void ImmediateContext::Unmap(ID3D11Resource *resource, UINT subresource) {
  Texture2D *texture = own_texture(resource);
  if (!texture) return;
  TextureMemory &memory = *texture->memory();
  std::lock_guard lock(memory.mutex);
  if (subresource < texture->mapped.size()) texture->mapped[subresource] = false;
}

void ImmediateContext::Begin(ID3D11Asynchronous *) {
  // Event queries have no beginning; nothing else is offered.
}

void ImmediateContext::End(ID3D11Asynchronous *async) {
  if (auto *query = dynamic_cast<Query *>(async)) query->ended.store(true);
}

HRESULT ImmediateContext::GetData(ID3D11Asynchronous *async, void *data, UINT data_size, UINT) {
  auto *query = dynamic_cast<Query *>(async);
  if (!query || (data && data_size != sizeof(BOOL))) return E_INVALIDARG;
  if (const HRESULT fault = device_->faults().get_data(); fault != S_OK) return fault;
  if (!query->ended.load()) return S_FALSE;
  if (data) *static_cast<BOOL *>(data) = TRUE;
  return S_OK;
}

Query::Query(ComRef<Device> device, const D3D11_QUERY_DESC &desc)
    : device_(std::move(device)), desc_(desc) {}

void Query::GetDevice(ID3D11Device **device) {
  if (device) *device = ComRef<ID3D11Device>(device_).detach();
}

void Query::GetDesc(D3D11_QUERY_DESC *desc) {
  if (desc) *desc = desc_;
}

}  // namespace platform::emu
