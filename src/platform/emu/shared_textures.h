// The shareable texture memories of this process. Each shared surface has
// one memory (one mapping, one lock) however many devices opened it, found
// again from any descriptor of it; legacy shared handles name memories
// through a process-wide table.
#pragma once

#include <memory>

#include "platform/d3d11.h"

namespace platform::emu {

class TextureMemory;
class SurfaceRecycler;

// The memory of a new shareable texture described by `desc` (checked): a
// surface `recycler` kept, or a new one; given back to `recycler` (may be
// null) when no texture uses it any more.
HRESULT create_shared_memory(const D3D11_TEXTURE2D_DESC &desc,
                             const std::shared_ptr<SurfaceRecycler> &recycler,
                             std::shared_ptr<TextureMemory> *memory);
// The memory behind an NT handle's descriptor, which stays the caller's.
HRESULT open_shared_memory(int fd, std::shared_ptr<TextureMemory> *memory);

// The legacy handle of a shared memory, the same for its whole life.
HANDLE legacy_handle_of(const std::shared_ptr<TextureMemory> &memory);
// The memory a legacy handle stands for, while a texture of it lives; null
// for any other value.
std::shared_ptr<TextureMemory> memory_of_legacy_handle(HANDLE handle);

}  // namespace platform::emu
