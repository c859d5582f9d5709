// Host textures of any device made readable by the encoder device's video
// processor, kept in a cache of four entries; and the release of every
// import on the host's request.
#include "mfenc/messages.h"
#include "mfenc/operations.h"
#include "mfenc/texture_switches.h"
#include "mfhost/hresult_text.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"

namespace quorix::mfenc {
namespace {

using mfhost::hresult_bits;

// The first import of the process reads both switches, in this order.
void read_switches_once() {
  if (no_cache_switch.state() >= 0) return;
  no_cache_switch.on();
  no_fence_switch.on();
}

// Through an NT handle made for the occasion and closed at once.
ComRef<ID3D11Texture2D> open_by_nt_handle(ID3D11Texture2D *texture, ID3D11Device *device,
                                          mfhost::LastErrorText &error) {
  ComRef<IDXGIResource1> resource;
  if (FAILED(texture->QueryInterface(IID_IDXGIResource1, resource.put_void())) || !resource)
    return {};
  HANDLE handle = nullptr;
  HRESULT hr = resource->CreateSharedHandle(
      nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, nullptr, &handle);
  resource.reset();
  if (FAILED(hr)) {
    error.append(messages::kCreateSharedHandleFailed, hresult_bits(hr));
    return {};
  }
  if (!handle) return {};
  ComRef<ID3D11Texture2D> opened;
  ComRef<ID3D11Device1> device1;
  if (SUCCEEDED(device->QueryInterface(IID_ID3D11Device1, device1.put_void())) && device1) {
    hr = device1->OpenSharedResource1(handle, IID_ID3D11Texture2D, opened.put_void());
    if (FAILED(hr)) {
      opened.reset();
      error.append(messages::kOpenSharedResource1Failed, hresult_bits(hr));
    }
  }
  CloseHandle(handle);
  return opened;
}

// Through the legacy handle, which belongs to the texture and is not closed.
ComRef<ID3D11Texture2D> open_by_legacy_handle(ID3D11Texture2D *texture, ID3D11Device *device,
                                              mfhost::LastErrorText &error) {
  ComRef<IDXGIResource> resource;
  if (FAILED(texture->QueryInterface(IID_IDXGIResource, resource.put_void())) || !resource)
    return {};
  HANDLE handle = nullptr;
  HRESULT hr = resource->GetSharedHandle(&handle);
  resource.reset();
  if (FAILED(hr)) {
    error.append(messages::kGetSharedHandleFailed, hresult_bits(hr));
    return {};
  }
  if (!handle) return {};
  ComRef<ID3D11Texture2D> opened;
  hr = device->OpenSharedResource(handle, IID_ID3D11Texture2D, opened.put_void());
  if (FAILED(hr)) {
    opened.reset();
    error.append(messages::kOpenSharedResourceFailed, hresult_bits(hr));
  }
  return opened;
}

// `texture` on the encoder device: itself when it is of that device, else
// opened through the NT-handle route, then the legacy one. The notes of the
// way go into the last-error text.
ComRef<ID3D11Texture2D> open_on_encoder_device(ID3D11Texture2D *texture, ID3D11Device *device,
                                               mfhost::LastErrorText &error) {
  ComRef<ID3D11Device> owner;
  texture->GetDevice(owner.put());
  if (owner) {
    // Only its identity is used.
    ID3D11Device *identity = owner.get();
    owner.reset();
    if (identity == device) return ComRef<ID3D11Texture2D>::retain(texture);
    error.set(messages::kDifferentDevice, static_cast<void *>(identity),
              static_cast<void *>(device));
  }
  ComRef<ID3D11Texture2D> opened = open_by_nt_handle(texture, device, error);
  if (!opened) opened = open_by_legacy_handle(texture, device, error);
  return opened;
}

}  // namespace

int32_t mfenc_import_texture(VideoEncoderShim &encoder, ID3D11Texture2D *texture) noexcept {
  read_switches_once();
  mfhost::LastErrorText &error = encoder.core.import_error;
  error.clear();
  ImportCache &cache = encoder.gpu_input.import_cache;
  if (!no_cache_switch.on()) {
    for (int index = 0; index < ImportCache::kEntries; ++index) {
      const ImportEntry &entry = cache.entries[index];
      if (entry.input_view && entry.source.get() == texture) return index;
    }
  }
  ID3D11Device *device = encoder.binding.encoder_device.get();
  ComRef<ID3D11Texture2D> opened = open_on_encoder_device(texture, device, error);
  if (!opened) return -1;

  const VideoProcessing &vp = encoder.gpu_input.video_processing;
  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC view_desc{};
  view_desc.FourCC = 0;
  view_desc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  view_desc.Texture2D = {0, 0};
  ComRef<ID3D11VideoProcessorInputView> view;
  const HRESULT hr = vp.video_device->CreateVideoProcessorInputView(
      opened.get(), vp.enumerator.get(), &view_desc, view.put());
  if (FAILED(hr) || !view) {
    D3D11_TEXTURE2D_DESC desc{};
    opened->GetDesc(&desc);
    error.set(messages::kInputViewFailed, hresult_bits(hr), static_cast<unsigned>(desc.Format),
              desc.Width, desc.Height, desc.MiscFlags, desc.BindFlags);
    return -1;
  }
  ComRef<IDXGIKeyedMutex> keyed_mutex;
  if (FAILED(opened->QueryInterface(IID_IDXGIKeyedMutex, keyed_mutex.put_void())))
    keyed_mutex.reset();

  const int32_t index = cache.next_entry;
  cache.next_entry = (index + 1) % ImportCache::kEntries;
  mfenc_release_import(encoder, index);
  ImportEntry &entry = cache.entries[index];
  entry.source = ComRef<ID3D11Texture2D>::retain(texture);
  entry.opened = std::move(opened);
  entry.input_view = std::move(view);
  entry.keyed_mutex = std::move(keyed_mutex);
  return index;
}

void mfenc_release_import(VideoEncoderShim &encoder, int32_t index) noexcept {
  encoder.gpu_input.import_cache.entries[index].release();
}

int32_t invalidate_imports(VideoEncoderShim *encoder) noexcept {
  if (!encoder) return -1;
  GpuInput &gpu = encoder->gpu_input;
  int32_t count = 0;
  for (int index = 0; index < ImportCache::kEntries; ++index) {
    if (gpu.import_cache.entries[index].holds_import()) ++count;
    mfenc_release_import(*encoder, index);
  }
  gpu.import_cache.next_entry = 0;
  gpu.last_submitted_texture.reset();
  return count;
}

}  // namespace quorix::mfenc
