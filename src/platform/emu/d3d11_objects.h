// The emulated adapter's objects: a device whose textures live in system
// memory, its immediate context (which runs every command at once), and
// event queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/com_ref.h"
#include "platform/d3d10.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"
#include "platform/emu/com_object.h"
#include "platform/emu/device_faults.h"

namespace platform::emu {

class Device;

class SharedSurface;
class SurfaceRecycler;

// The pixels of one texture: ArraySize subresources of rows x row_pitch
// bytes, behind one lock. A shareable texture's pixels live in a shared
// surface; every texture object of this process over it uses this one memory.
class TextureMemory {
 public:
  // Pixels in this process's memory only.
  explicit TextureMemory(const D3D11_TEXTURE2D_DESC &desc);
  // Pixels in a shared surface, given back to `recycler` (when it still
  // lives) once no texture uses them.
  TextureMemory(std::unique_ptr<SharedSurface> surface, std::weak_ptr<SurfaceRecycler> recycler);
  ~TextureMemory();

  std::mutex mutex;
  const D3D11_TEXTURE2D_DESC desc;
  const UINT row_pitch;
  const UINT rows;
  // The legacy shared handle once one was asked for (guarded by the table of
  // shared textures).
  std::uintptr_t legacy_handle = 0;

  std::size_t subresource_size() const { return static_cast<std::size_t>(row_pitch) * rows; }
  BYTE *subresource(UINT index) { return bytes_ + subresource_size() * index; }
  // The shared surface, or null for a texture that is not shareable.
  SharedSurface *shared() const { return surface_.get(); }

 private:
  struct FreeBytes {
    void operator()(BYTE *bytes) const;
  };
  std::unique_ptr<BYTE, FreeBytes> heap_;
  std::unique_ptr<SharedSurface> surface_;
  std::weak_ptr<SurfaceRecycler> recycler_;
  BYTE *bytes_;
};

// One device's object of a texture. Textures opened on other devices through
// a shared handle are objects of their own over the same memory, each with
// its own reference count and device.
class Texture2D final : public ComObject<ID3D11Texture2D, IDXGIResource1, IDXGIKeyedMutex> {
 public:
  Texture2D(ComRef<Device> device, std::shared_ptr<TextureMemory> memory);
  ~Texture2D() override;

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION *dimension) override;
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC *desc) override;

  HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE *shared_handle) override;
  HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES *attributes, DWORD access,
                                               LPCWSTR name, HANDLE *handle) override;

  HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD milliseconds) override;
  HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) override;

  Device *device() const { return device_.get(); }
  const std::shared_ptr<TextureMemory> &memory() const { return memory_; }

  // Map bookkeeping, one flag per subresource (guarded by the memory's lock).
  std::vector<bool> mapped;

 protected:
  void *find_interface(REFIID iid) override;

 private:
  ComRef<Device> device_;
  std::shared_ptr<TextureMemory> memory_;
  const std::uint64_t serial_;  // names this object as a keyed mutex owner
};

class Query final : public ComObject<ID3D11Query> {
 public:
  Query(ComRef<Device> device, const D3D11_QUERY_DESC &desc);

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  UINT STDMETHODCALLTYPE GetDataSize() override { return sizeof(BOOL); }
  void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC *desc) override;

  // Commands run at once here, so the GPU has passed a query as soon as it ends.
  std::atomic<bool> ended{false};

 private:
  ComRef<Device> device_;
  D3D11_QUERY_DESC desc_;
};

// Owned by its device; while anyone holds a reference to it, it holds one on
// the device. It also answers ID3D11VideoContext, through which the video
// processor is set up and run (video_device.cpp).
class ImmediateContext final : public ID3D11DeviceContext, public ID3D11VideoContext {
 public:
  explicit ImmediateContext(Device *device) : device_(device) {}
  ImmediateContext(const ImmediateContext &) = delete;
  ImmediateContext &operator=(const ImmediateContext &) = delete;
  ~ImmediateContext() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  void STDMETHODCALLTYPE GetDevice(ID3D11Device **device) override;
  void STDMETHODCALLTYPE CopyResource(ID3D11Resource *destination, ID3D11Resource *source) override;
  void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource *destination,
                                               UINT destination_subresource, UINT dst_x, UINT dst_y,
                                               UINT dst_z, ID3D11Resource *source,
                                               UINT source_subresource,
                                               const D3D11_BOX *source_box) override;
  void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource *destination,
                                           UINT destination_subresource,
                                           const D3D11_BOX *destination_box,
                                           const void *source_data, UINT source_row_pitch,
                                           UINT source_depth_pitch) override;
  HRESULT STDMETHODCALLTYPE Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP map_type,
                                UINT map_flags, D3D11_MAPPED_SUBRESOURCE *mapped) override;
  void STDMETHODCALLTYPE Unmap(ID3D11Resource *resource, UINT subresource) override;
  void STDMETHODCALLTYPE Begin(ID3D11Asynchronous *async) override;
  void STDMETHODCALLTYPE End(ID3D11Asynchronous *async) override;
  HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous *async, void *data, UINT data_size,
                                    UINT flags) override;
  void STDMETHODCALLTYPE Flush() override {}

  void STDMETHODCALLTYPE VideoProcessorSetOutputTargetRect(ID3D11VideoProcessor *processor,
                                                           BOOL enable, const RECT *rect) override;
  void STDMETHODCALLTYPE
  VideoProcessorSetOutputColorSpace(ID3D11VideoProcessor *processor,
                                    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) override;
  void STDMETHODCALLTYPE
  VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor *processor, UINT stream_index,
                                    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE *color_space) override;
  void STDMETHODCALLTYPE VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor *processor,
                                                           UINT stream_index, BOOL enable,
                                                           const RECT *rect) override;
  void STDMETHODCALLTYPE VideoProcessorSetStreamDestRect(ID3D11VideoProcessor *processor,
                                                         UINT stream_index, BOOL enable,
                                                         const RECT *rect) override;
  HRESULT STDMETHODCALLTYPE VideoProcessorBlt(ID3D11VideoProcessor *processor,
                                              ID3D11VideoProcessorOutputView *view,
                                              UINT output_frame, UINT stream_count,
                                              const D3D11_VIDEO_PROCESSOR_STREAM *streams) override;

 private:
  Texture2D *own_texture(ID3D11Resource *resource) const;

  Device *const device_;
  std::atomic<ULONG> count_{0};
};

class Device final : public ComObject<ID3D11Device1, ID3D10Multithread, ID3D11VideoDevice> {
 public:
  Device(UINT flags, D3D_FEATURE_LEVEL level);

  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc,
                                            const D3D11_SUBRESOURCE_DATA *initial_data,
                                            ID3D11Texture2D **texture) override;
  HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC *desc, ID3D11Query **query) override;
  HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT *support) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE resource, REFIID returned_interface,
                                               void **resource_object) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE resource, REFIID returned_interface,
                                                void **resource_object) override;
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext **context) override;
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return level_; }
  UINT STDMETHODCALLTYPE GetCreationFlags() override { return flags_; }

  void STDMETHODCALLTYPE Enter() override { multithread_lock_.lock(); }
  void STDMETHODCALLTYPE Leave() override { multithread_lock_.unlock(); }
  BOOL STDMETHODCALLTYPE SetMultithreadProtected(BOOL protect) override {
    return multithread_protected_.exchange(protect != FALSE) ? TRUE : FALSE;
  }
  BOOL STDMETHODCALLTYPE GetMultithreadProtected() override {
    return multithread_protected_.load() ? TRUE : FALSE;
  }

  HRESULT STDMETHODCALLTYPE CreateVideoProcessor(ID3D11VideoProcessorEnumerator *enumerator,
                                                 UINT rate_conversion_index,
                                                 ID3D11VideoProcessor **processor) override;
  HRESULT STDMETHODCALLTYPE CreateVideoProcessorInputView(
      ID3D11Resource *resource, ID3D11VideoProcessorEnumerator *enumerator,
      const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC *desc,
      ID3D11VideoProcessorInputView **view) override;
  HRESULT STDMETHODCALLTYPE CreateVideoProcessorOutputView(
      ID3D11Resource *resource, ID3D11VideoProcessorEnumerator *enumerator,
      const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC *desc,
      ID3D11VideoProcessorOutputView **view) override;
  HRESULT STDMETHODCALLTYPE
  CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC *desc,
                                 ID3D11VideoProcessorEnumerator **enumerator) override;

  // A new texture object of this device over `memory`, answered as `iid`.
  HRESULT open_texture(std::shared_ptr<TextureMemory> memory, REFIID iid, void **object);

  DeviceFaultState &faults() { return faults_; }

 protected:
  void *find_interface(REFIID iid) override;

 private:
  const UINT flags_;
  const D3D_FEATURE_LEVEL level_;
  DeviceFaultState faults_;
  std::recursive_mutex multithread_lock_;
  std::atomic<bool> multithread_protected_{false};
  ImmediateContext context_{this};
  // The shareable texture memory this device got back; null when it could
  // not be made (nothing is then kept).
  std::shared_ptr<SurfaceRecycler> recycler_;
};

// The emulated texture behind an interface pointer, or null.
Texture2D *as_texture(ID3D11Resource *resource);

// Whether the adapter can make a texture so described: format, size, usage,
// and sharing flags the platform accepts together.
bool valid_texture_desc(const D3D11_TEXTURE2D_DESC &desc);
// Whether a description asks for a texture other devices can open.
bool is_shareable(const D3D11_TEXTURE2D_DESC &desc);
// Bytes of all subresources of a texture so described.
std::size_t texture_bytes(const D3D11_TEXTURE2D_DESC &desc);

}  // namespace platform::emu
