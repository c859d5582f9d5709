#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "d3d11_helpers.h"
#include "platform/emu/d3d11_access.h"
#include "platform/emu/testing/test_hooks.h"

namespace {

using namespace platform_test;
namespace hooks = platform::emu::test;

struct CreateCase {
  D3D_DRIVER_TYPE driver;
  std::vector<D3D_FEATURE_LEVEL> levels;
  UINT sdk;
  HRESULT expected;
  D3D_FEATURE_LEVEL chosen;
};

TEST(D3D11Device, CreationPicksTheFirstSupportedLevel) {
  const CreateCase cases[] = {
      {D3D_DRIVER_TYPE_HARDWARE,
       {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0},
       7,
       S_OK,
       D3D_FEATURE_LEVEL_11_1},
      {D3D_DRIVER_TYPE_HARDWARE, {}, 7, S_OK, D3D_FEATURE_LEVEL_11_0},
      {D3D_DRIVER_TYPE_HARDWARE,
       {D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_10_0},
       7,
       S_OK,
       D3D_FEATURE_LEVEL_10_0},
      {D3D_DRIVER_TYPE_HARDWARE, {D3D_FEATURE_LEVEL_12_1}, 7, E_INVALIDARG, {}},
      {D3D_DRIVER_TYPE_HARDWARE, {}, 6, E_INVALIDARG, {}},
      {D3D_DRIVER_TYPE_REFERENCE, {}, 7, DXGI_ERROR_UNSUPPORTED, {}},
      {D3D_DRIVER_TYPE_UNKNOWN, {}, 7, E_INVALIDARG, {}},
  };
  for (const CreateCase &c : cases) {
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL chosen{};
    const HRESULT hr = D3D11CreateDevice(
        nullptr, c.driver, nullptr, 0, c.levels.empty() ? nullptr : c.levels.data(),
        static_cast<UINT>(c.levels.size()), c.sdk, device.put(), &chosen, context.put());
    EXPECT_EQ(hr, c.expected) << c.driver << " " << c.sdk;
    EXPECT_EQ(bool(device), SUCCEEDED(hr));
    EXPECT_EQ(bool(context), SUCCEEDED(hr));
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(chosen, c.chosen);
      EXPECT_EQ(device->GetFeatureLevel(), c.chosen);
    }
  }
}

TEST(D3D11Device, ChildrenHoldTheDeviceAndReleaseReportsWhatIsLeft) {
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  EXPECT_EQ(reference_count(device.get()), 2u);  // ours and the context's
  ComRef<ID3D11Texture2D> texture =
      make_texture(device.get(), texture_desc(16, 16, DXGI_FORMAT_NV12));
  EXPECT_EQ(reference_count(device.get()), 3u);
  ComRef<ID3D11Device> owner;
  texture->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), device.get());
  ComRef<ID3D11DeviceContext> same_context;
  device->GetImmediateContext(same_context.put());
  EXPECT_EQ(same_context.get(), context.get());
  EXPECT_EQ(same_context.release(), 1u);
  EXPECT_EQ(owner.release(), 3u);
  EXPECT_EQ(context.release(), 0u);
  EXPECT_EQ(device.release(), 1u);  // the texture still holds it
  EXPECT_EQ(texture.release(), 0u);
}

TEST(D3D11Device, FormatSupportMultithreadAndFaults) {
  ComRef<ID3D11Device> device = make_device();
  UINT support = 0;
  ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_NV12, &support), S_OK);
  EXPECT_EQ(support & 0x4020u, 0x4020u);
  EXPECT_EQ(device->CheckFormatSupport(static_cast<DXGI_FORMAT>(2), &support), E_FAIL);

  ComRef<ID3D10Multithread> multithread;
  ASSERT_EQ(device.query(IID_ID3D10Multithread, multithread), S_OK);
  EXPECT_EQ(multithread->SetMultithreadProtected(TRUE), FALSE);
  EXPECT_EQ(multithread->GetMultithreadProtected(), TRUE);

  hooks::DeviceFaults faults;
  faults.format_support = {{DXGI_FORMAT_NV12, D3D11_FORMAT_SUPPORT_TEXTURE2D}};
  faults.missing_interfaces = {IID_ID3D10Multithread};
  ASSERT_EQ(hooks::set_device_faults(device.get(), faults), S_OK);
  ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_NV12, &support), S_OK);
  EXPECT_EQ(support, UINT{D3D11_FORMAT_SUPPORT_TEXTURE2D});
  EXPECT_EQ(device.query(IID_ID3D10Multithread, multithread), E_NOINTERFACE);
}

TEST(D3D11Device, ScopedCreationFaults) {
  {
    hooks::ScopedDeviceCreationFailure failure(E_OUTOFMEMORY);
    ComRef<ID3D11Device> device;
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                D3D11_SDK_VERSION, device.put(), nullptr, nullptr),
              E_OUTOFMEMORY);
  }
  hooks::DeviceFaults faults;
  faults.fail_nv12_textures_from = 2;
  ComRef<ID3D11Device> device;
  {
    hooks::ScopedNewDeviceFaults scoped(faults);
    device = make_device();
  }
  ComRef<ID3D11Texture2D> texture;
  const D3D11_TEXTURE2D_DESC nv12 = texture_desc(16, 16, DXGI_FORMAT_NV12);
  const D3D11_TEXTURE2D_DESC bgra = texture_desc(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(device->CreateTexture2D(&nv12, nullptr, texture.put()), S_OK);
  EXPECT_EQ(device->CreateTexture2D(&nv12, nullptr, texture.put()), E_OUTOFMEMORY);
  EXPECT_EQ(device->CreateTexture2D(&nv12, nullptr, texture.put()), E_OUTOFMEMORY);
  EXPECT_EQ(device->CreateTexture2D(&bgra, nullptr, texture.put()), S_OK);
  // Devices made after the scope are sound.
  ComRef<ID3D11Device> healthy = make_device();
  EXPECT_EQ(healthy->CreateTexture2D(&nv12, nullptr, texture.put()), S_OK);
  EXPECT_EQ(healthy->CreateTexture2D(&nv12, nullptr, texture.put()), S_OK);
}

struct DescCase {
  const char *name;
  D3D11_TEXTURE2D_DESC desc;
  HRESULT expected;
};

TEST(D3D11Texture, CreationValidatesTheDescription) {
  auto with = [](D3D11_TEXTURE2D_DESC desc, auto change) {
    change(desc);
    return desc;
  };
  const D3D11_TEXTURE2D_DESC nv12 = texture_desc(64, 32, DXGI_FORMAT_NV12);
  const DescCase cases[] = {
      {"nv12", nv12, S_OK},
      {"odd nv12 width", with(nv12, [](auto &d) { d.Width = 63; }), E_INVALIDARG},
      {"odd nv12 height", with(nv12, [](auto &d) { d.Height = 31; }), E_INVALIDARG},
      {"odd bgra", texture_desc(63, 31, DXGI_FORMAT_B8G8R8A8_UNORM), S_OK},
      {"zero size", with(nv12, [](auto &d) { d.Width = 0; }), E_INVALIDARG},
      {"unknown format", with(nv12, [](auto &d) { d.Format = DXGI_FORMAT_UNKNOWN; }), E_INVALIDARG},
      {"mip chain", with(nv12, [](auto &d) { d.MipLevels = 2; }), E_INVALIDARG},
      {"multisampled", with(nv12, [](auto &d) { d.SampleDesc.Count = 4; }), E_INVALIDARG},
      {"staging bound",
       texture_desc(64, 32, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ,
                    D3D11_BIND_RENDER_TARGET),
       E_INVALIDARG},
      {"staging without cpu access", texture_desc(64, 32, DXGI_FORMAT_NV12, D3D11_USAGE_STAGING),
       E_INVALIDARG},
      {"default with cpu access",
       texture_desc(64, 32, DXGI_FORMAT_NV12, D3D11_USAGE_DEFAULT, D3D11_CPU_ACCESS_READ),
       E_INVALIDARG},
      {"beyond the adapter's memory",
       with(texture_desc(16384, 16384, DXGI_FORMAT_B8G8R8A8_UNORM),
            [](auto &d) { d.ArraySize = 8; }),
       E_OUTOFMEMORY},
      {"immutable without data", texture_desc(64, 32, DXGI_FORMAT_NV12, D3D11_USAGE_IMMUTABLE),
       E_INVALIDARG},
  };
  ComRef<ID3D11Device> device = make_device();
  for (const DescCase &c : cases) {
    ComRef<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, texture.put()), c.expected) << c.name;
    EXPECT_EQ(bool(texture), c.expected == S_OK) << c.name;
  }
  EXPECT_EQ(device->CreateTexture2D(&nv12, nullptr, nullptr), S_FALSE);  // checks only
}

// Reads a staging NV12 texture back through Map as rows of `width` bytes.
std::vector<BYTE> read_nv12(ID3D11DeviceContext *context, ID3D11Texture2D *staging, UINT width,
                            UINT height) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  std::vector<BYTE> pixels(width * (height + height / 2));
  if (!mapped.pData) return pixels;
  EXPECT_GE(mapped.RowPitch, width);
  for (UINT row = 0; row < height + height / 2; ++row) {
    std::memcpy(pixels.data() + row * width,
                static_cast<BYTE *>(mapped.pData) + row * mapped.RowPitch, width);
  }
  context->Unmap(staging, 0);
  return pixels;
}

TEST(D3D11Texture, Nv12KeepsChromaHeightRowsBelowLuma) {
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  const std::vector<BYTE> pixels = nv12_pattern(8, 4);
  ComRef<ID3D11Texture2D> source = nv12_texture(device.get(), 8, 4, pixels);
  ComRef<ID3D11Texture2D> staging = nv12_staging(device.get(), 8, 4);
  context->CopyResource(staging.get(), source.get());
  EXPECT_EQ(read_nv12(context.get(), staging.get(), 8, 4), pixels);

  platform::emu::TextureAccess access(staging.get());
  ASSERT_TRUE(access.valid());
  EXPECT_EQ(access.rows(), 6u);
  EXPECT_EQ(access.data()[4 * access.row_pitch()], 200);  // first chroma byte at row Height
  EXPECT_EQ(access.data()[3 * access.row_pitch() + 7], 31);
}

TEST(D3D11Texture, CopySubresourceRegionCopiesTheBoxWithItsChroma) {
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  const std::vector<BYTE> pixels = nv12_pattern(8, 4);
  ComRef<ID3D11Texture2D> source = nv12_texture(device.get(), 8, 4, pixels);
  ComRef<ID3D11Texture2D> staging = nv12_staging(device.get(), 4, 4);
  const D3D11_BOX box = {2, 0, 0, 6, 4, 1};
  context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, source.get(), 0, &box);
  std::vector<BYTE> expected(6 * 4);  // the box's 4 luma rows and 2 chroma rows, 4 bytes each
  for (UINT row = 0; row < 6; ++row) {
    for (UINT column = 0; column < 4; ++column)
      expected[row * 4 + column] = pixels[row * 8 + 2 + column];
  }
  EXPECT_EQ(read_nv12(context.get(), staging.get(), 4, 4), expected);

  // An odd box cannot be copied for 4:2:0 and leaves the target as it was.
  const D3D11_BOX odd = {1, 0, 0, 5, 4, 1};
  context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, source.get(), 0, &odd);
  EXPECT_EQ(read_nv12(context.get(), staging.get(), 4, 4), expected);
}

struct MapCase {
  const char *name;
  D3D11_USAGE usage;
  UINT cpu_access;
  D3D11_MAP type;
  HRESULT expected;
};

TEST(D3D11Texture, AContextRefusesTexturesOfAnotherDevice) {
  // The platform drops copies between devices (and maps of another device's
  // textures): a texture must be opened on the context's device first.
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  ComRef<ID3D11Device> other = make_device();
  const std::vector<BYTE> pixels = nv12_pattern(16, 8);
  ComRef<ID3D11Texture2D> ours = nv12_texture(device.get(), 16, 8, pixels);
  ComRef<ID3D11Texture2D> theirs = nv12_texture(other.get(), 16, 8, pixels);
  ComRef<ID3D11Texture2D> our_staging = nv12_staging(device.get(), 16, 8);
  ComRef<ID3D11Texture2D> their_staging = nv12_staging(other.get(), 16, 8);

  context->CopyResource(our_staging.get(), theirs.get());
  context->CopySubresourceRegion(our_staging.get(), 0, 0, 0, 0, theirs.get(), 0, nullptr);
  EXPECT_EQ(read_pixels(our_staging.get()), std::vector<BYTE>(pixels.size(), 0));
  context->CopyResource(their_staging.get(), ours.get());
  EXPECT_EQ(read_pixels(their_staging.get()), std::vector<BYTE>(pixels.size(), 0));
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(context->Map(their_staging.get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);

  // On its own device the same copy goes through.
  context->CopyResource(our_staging.get(), ours.get());
  EXPECT_EQ(read_pixels(our_staging.get()), pixels);
}

TEST(D3D11Texture, MapNeedsMatchingCpuAccess) {
  const MapCase cases[] = {
      {"staging read", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ, S_OK},
      {"staging write", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE, S_OK},
      {"staging write of read-only", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, D3D11_MAP_WRITE,
       E_INVALIDARG},
      {"staging read-write needs both", D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ,
       D3D11_MAP_READ_WRITE, E_INVALIDARG},
      {"dynamic discard", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD,
       S_OK},
      {"dynamic read", D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_READ, E_INVALIDARG},
      {"default", D3D11_USAGE_DEFAULT, 0, D3D11_MAP_READ, E_INVALIDARG},
  };
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  for (const MapCase &c : cases) {
    ComRef<ID3D11Texture2D> texture = make_texture(
        device.get(), texture_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, c.usage, c.cpu_access));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(texture.get(), 0, c.type, 0, &mapped), c.expected) << c.name;
    if (c.expected == S_OK) {
      EXPECT_GE(mapped.RowPitch, 32u) << c.name;
      EXPECT_EQ(context->Map(texture.get(), 0, c.type, 0, &mapped), E_INVALIDARG) << c.name;
      context->Unmap(texture.get(), 0);
      EXPECT_EQ(context->Map(texture.get(), 0, c.type, 0, &mapped), S_OK) << c.name;
      context->Unmap(texture.get(), 0);
    }
  }
}

TEST(D3D11Query, EventCompletesOnceEnded) {
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  const D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
  ComRef<ID3D11Query> query;
  ASSERT_EQ(device->CreateQuery(&desc, query.put()), S_OK);
  EXPECT_EQ(context->GetData(query.get(), nullptr, 0, 0), S_FALSE);
  context->End(query.get());
  context->Flush();
  BOOL done = FALSE;
  EXPECT_EQ(context->GetData(query.get(), &done, 2, 0), E_INVALIDARG);
  EXPECT_EQ(context->GetData(query.get(), &done, sizeof(done), 0), S_OK);
  EXPECT_EQ(done, TRUE);
  EXPECT_EQ(context->GetData(query.get(), nullptr, 0, 0), S_OK);
  const D3D11_QUERY_DESC timestamp = {static_cast<D3D11_QUERY>(2), 0};
  EXPECT_EQ(device->CreateQuery(&timestamp, query.put()), E_INVALIDARG);
}

// Copies and direct access from several threads at once (run under TSan).
TEST(D3D11Texture, ConcurrentCopiesAndAccessAreSafe) {
  ComRef<ID3D11DeviceContext> context;
  ComRef<ID3D11Device> device = make_device(&context);
  const std::vector<BYTE> pixels = nv12_pattern(64, 32);
  ComRef<ID3D11Texture2D> a = nv12_texture(device.get(), 64, 32, pixels);
  // Both start with the same pixels, so whichever copy runs first the content stays.
  ComRef<ID3D11Texture2D> b = nv12_texture(device.get(), 64, 32, pixels);
  std::thread forward([&] {
    for (int i = 0; i < 50; ++i) context->CopyResource(b.get(), a.get());
  });
  std::thread backward([&] {
    for (int i = 0; i < 50; ++i) context->CopyResource(a.get(), b.get());
  });
  unsigned sum = 0;
  for (int i = 0; i < 50; ++i) {
    platform::emu::TextureAccess access(b.get());
    sum += access.data()[0];
  }
  forward.join();
  backward.join();
  platform::emu::TextureAccess access(a.get());
  EXPECT_EQ(std::memcmp(access.data(), pixels.data(), 64), 0);
  (void)sum;
}

}  // namespace
