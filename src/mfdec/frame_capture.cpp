// Capturing a decoded picture: its surface is copied into a shareable NV12
// texture of the shim's device, the copy is waited for, and the copy is
// queued with an NT handle; the transform's sample and surface go at once.
#include <chrono>

#include "mfdec/decoder_log.h"
#include "mfdec/messages.h"
#include "mfdec/operations.h"
#include "mfhost/bounded_poll.h"
#include "mfhost/hresult_text.h"

namespace quorix::mfdec {
namespace {

using mfhost::hresult_bits;

// The GPU copy is waited for with a processor pause between polls, for
// about this long at most.
constexpr std::chrono::milliseconds kCopyWait{100};

// The decoder's texture and subresource behind the sample's first buffer;
// null when there is none (after the message for a system-memory sample).
ComRef<ID3D11Texture2D> decoder_surface(IMFSample *sample, UINT &subresource) {
  ComRef<IMFMediaBuffer> buffer;
  if (FAILED(sample->GetBufferByIndex(0, buffer.put())) || !buffer) return {};
  ComRef<IMFDXGIBuffer> dxgi;
  const HRESULT hr = buffer.query(IID_IMFDXGIBuffer, dxgi);
  if (FAILED(hr) || !dxgi) {
    buffer.reset();
    decoder_log.always(messages::kSoftwareSample, hresult_bits(hr));
    return {};
  }
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(dxgi->GetResource(IID_ID3D11Texture2D, texture.put_void()))) texture.reset();
  if (FAILED(dxgi->GetSubresourceIndex(&subresource))) subresource = 0;
  return texture;
}

// The copy's description: the surface's size, format and samples; one
// level, one slice, shareable through an NT handle.
D3D11_TEXTURE2D_DESC shareable_copy_desc(ID3D11Texture2D *surface) {
  D3D11_TEXTURE2D_DESC desc{};
  surface->GetDesc(&desc);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  desc.CPUAccessFlags = 0;
  desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
  return desc;
}

// Waits for the GPU to pass the copy (bounded); without a query, only flushes.
void wait_for_copy(VideoDecoderShim &decoder) {
  D3D11_QUERY_DESC query_desc{};
  query_desc.Query = D3D11_QUERY_EVENT;
  ComRef<ID3D11Query> query;
  if (FAILED(decoder.device->CreateQuery(&query_desc, query.put())) || !query) {
    decoder.context->Flush();
    return;
  }
  decoder.context->End(query.get());
  decoder.context->Flush();
  // S_FALSE alone means "not yet": an error (a removed device) will not
  // change by waiting.
  mfhost::poll_until(
      [&] { return decoder.context->GetData(query.get(), nullptr, 0, 0) != S_FALSE; }, {kCopyWait});
}

// The frame's size: the display area's, else the coded size, else the texture's.
int32_t frame_side(int32_t display, int32_t coded, UINT texture) {
  if (display > 0) return display;
  if (coded > 0) return coded;
  return static_cast<int32_t>(texture);
}

}  // namespace

void capture_frame(VideoDecoderShim &decoder, IMFSample *sample, int64_t timestamp_us) noexcept {
  UINT subresource = 0;
  ComRef<ID3D11Texture2D> surface = decoder_surface(sample, subresource);
  if (!surface) return;
  const D3D11_TEXTURE2D_DESC desc = shareable_copy_desc(surface.get());
  CapturedFrame frame;
  const HRESULT hr = decoder.device->CreateTexture2D(&desc, nullptr, frame.texture.put());
  if (FAILED(hr) || !frame.texture) {
    surface.reset();
    decoder_log.always(messages::kCreateCopyFailed, hresult_bits(hr));
    return;
  }
  decoder.context->CopySubresourceRegion(frame.texture.get(), 0, 0, 0, 0, surface.get(),
                                         subresource, nullptr);
  wait_for_copy(decoder);
  surface.reset();

  ComRef<IDXGIResource1> resource;
  if (SUCCEEDED(frame.texture.query(IID_IDXGIResource1, resource)) && resource &&
      FAILED(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr,
                                          &frame.shared_handle)))
    frame.shared_handle = nullptr;  // the frame goes out without a handle
  frame.width = frame_side(decoder.display_width, decoder.coded_width, desc.Width);
  frame.height = frame_side(decoder.display_height, decoder.coded_height, desc.Height);
  frame.crop_x = decoder.crop_x;
  frame.crop_y = decoder.crop_y;
  frame.timestamp_us = timestamp_us;
  try {
    decoder.frame_queue.push_back(std::move(frame));
  } catch (...) {
    // No room for the entry: the frame is lost (its handle and texture with it).
  }
}

}  // namespace quorix::mfdec
