#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d11_helpers.h"
#include "platform/mf.h"

namespace {

using namespace platform_test;

TEST(SurfaceBuffer, HoldsItsTextureWhileASampleLives) {
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Texture2D> texture =
      make_texture(device.get(), texture_desc(16, 8, DXGI_FORMAT_NV12));
  EXPECT_EQ(reference_count(texture.get()), 1u);
  ComRef<IMFMediaBuffer> buffer;
  ASSERT_EQ(MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer.put()),
            S_OK);
  ComRef<IMFSample> sample;
  ASSERT_EQ(MFCreateSample(sample.put()), S_OK);
  sample->AddBuffer(buffer.get());
  buffer.reset();
  EXPECT_EQ(reference_count(texture.get()), 2u);  // the idle count differs while held
  sample.reset();
  EXPECT_EQ(reference_count(texture.get()), 1u);
}

TEST(SurfaceBuffer, ExposesTheTextureAndItsPixels) {
  ComRef<ID3D11Device> device = make_device();
  const std::vector<BYTE> pixels = nv12_pattern(16, 8);
  ComRef<ID3D11Texture2D> texture = nv12_texture(device.get(), 16, 8, pixels);
  ComRef<IMFMediaBuffer> buffer;
  ASSERT_EQ(MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 0, FALSE, buffer.put()),
            S_OK);

  ComRef<IMFDXGIBuffer> dxgi;
  ASSERT_EQ(buffer.query(IID_IMFDXGIBuffer, dxgi), S_OK);
  ComRef<ID3D11Texture2D> resource;
  ASSERT_EQ(dxgi->GetResource(IID_ID3D11Texture2D, resource.put_void()), S_OK);
  EXPECT_EQ(resource.get(), texture.get());
  UINT index = 9;
  EXPECT_EQ(dxgi->GetSubresourceIndex(&index), S_OK);
  EXPECT_EQ(index, 0u);

  ComRef<IMF2DBuffer> two_d;
  ASSERT_EQ(buffer.query(IID_IMF2DBuffer, two_d), S_OK);
  DWORD contiguous = 0;
  EXPECT_EQ(two_d->GetContiguousLength(&contiguous), S_OK);
  EXPECT_EQ(contiguous, 16u * 12u);

  // Lock: contiguous rows; what is written comes back in the texture.
  BYTE *data = nullptr;
  DWORD max_length = 0, current = 0;
  ASSERT_EQ(buffer->Lock(&data, &max_length, &current), S_OK);
  EXPECT_EQ(max_length, contiguous);
  EXPECT_EQ(std::vector<BYTE>(data, data + contiguous), pixels);
  data[16 * 8] = 7;  // first chroma byte
  EXPECT_EQ(two_d->Lock2D(&data, nullptr), E_POINTER);
  LONG pitch = 0;
  EXPECT_EQ(two_d->Lock2D(&data, &pitch), MF_E_INVALIDREQUEST);  // already locked
  ASSERT_EQ(buffer->Unlock(), S_OK);

  // Lock2D: the texture's own pitch, chroma Height rows below the luma.
  ASSERT_EQ(two_d->Lock2D(&data, &pitch), S_OK);
  EXPECT_GE(pitch, 16);
  EXPECT_EQ(data[8 * pitch], 7);
  EXPECT_EQ(data[7 * pitch + 15], pixels[7 * 16 + 15]);
  ASSERT_EQ(two_d->Unlock2D(), S_OK);

  std::vector<BYTE> copy(contiguous);
  EXPECT_EQ(two_d->ContiguousCopyTo(copy.data(), contiguous - 1), E_INVALIDARG);
  EXPECT_EQ(two_d->ContiguousCopyTo(copy.data(), contiguous), S_OK);
  EXPECT_EQ(copy[16 * 8], 7);
}

TEST(SurfaceBuffer, RejectsWhatIsNotATextureSubresource) {
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Texture2D> texture =
      make_texture(device.get(), texture_desc(16, 8, DXGI_FORMAT_NV12));
  ComRef<IMFMediaBuffer> buffer;
  EXPECT_EQ(MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, texture.get(), 1, FALSE, buffer.put()),
            E_INVALIDARG);
  EXPECT_EQ(MFCreateDXGISurfaceBuffer(IID_IMFSample, texture.get(), 0, FALSE, buffer.put()),
            E_INVALIDARG);
  EXPECT_EQ(MFCreateDXGISurfaceBuffer(IID_ID3D11Texture2D, device.get(), 0, FALSE, buffer.put()),
            E_NOINTERFACE);
  EXPECT_FALSE(buffer);
}

TEST(DeviceManager, HandsOutTheDeviceThroughHandles) {
  ComRef<ID3D11Device> device = make_device();
  UINT token = 0;
  ComRef<IMFDXGIDeviceManager> manager;
  ASSERT_EQ(MFCreateDXGIDeviceManager(&token, manager.put()), S_OK);
  HANDLE handle = nullptr;
  EXPECT_EQ(manager->OpenDeviceHandle(&handle), MF_E_DXGI_DEVICE_NOT_INITIALIZED);
  EXPECT_EQ(manager->ResetDevice(device.get(), token + 1), E_INVALIDARG);
  ASSERT_EQ(manager->ResetDevice(device.get(), token), S_OK);
  EXPECT_EQ(reference_count(device.get()), 2u);

  ASSERT_EQ(manager->OpenDeviceHandle(&handle), S_OK);
  HANDLE other = nullptr;
  ASSERT_EQ(manager->OpenDeviceHandle(&other), S_OK);
  ComRef<ID3D11Device> service;
  ASSERT_EQ(manager->GetVideoService(handle, IID_ID3D11Device, service.put_void()), S_OK);
  EXPECT_EQ(service.get(), device.get());
  service.reset();

  ComRef<ID3D11Device> locked;
  ASSERT_EQ(manager->LockDevice(handle, IID_ID3D11Device, locked.put_void(), FALSE), S_OK);
  EXPECT_EQ(manager->LockDevice(other, IID_ID3D11Device, service.put_void(), FALSE),
            MF_E_DXGI_VIDEO_DEVICE_LOCKED);
  EXPECT_EQ(manager->UnlockDevice(other, FALSE), E_INVALIDARG);
  EXPECT_EQ(manager->UnlockDevice(handle, FALSE), S_OK);
  EXPECT_EQ(manager->LockDevice(other, IID_ID3D11Device, service.put_void(), FALSE), S_OK);
  EXPECT_EQ(manager->UnlockDevice(other, FALSE), S_OK);

  // A new device makes every open handle stale.
  ComRef<ID3D11Device> replacement = make_device();
  ASSERT_EQ(manager->ResetDevice(replacement.get(), token), S_OK);
  EXPECT_EQ(manager->TestDevice(handle), MF_E_DXGI_NEW_VIDEO_DEVICE);
  EXPECT_EQ(manager->CloseDeviceHandle(handle), S_OK);
  EXPECT_EQ(manager->CloseDeviceHandle(handle), E_HANDLE);
  EXPECT_EQ(manager->CloseDeviceHandle(other), S_OK);
  locked.reset();
  service.reset();
  EXPECT_EQ(reference_count(device.get()), 1u);
}

}  // namespace
