// Sharing textures between devices and processes, through the platform's
// interfaces only: NT handles, legacy handles, keyed mutexes, reference
// counts, and what the platform refuses.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "d3d11_helpers.h"
#include "platform/d3d11.h"
#include "platform/d3d11_1.h"
#include "platform/dxgi1_2.h"
#include "platform/emu/testing/test_hooks.h"
#include "support/child_process.h"
#include "support/test_paths.h"

namespace {

using namespace platform_test;
using namespace quorix::test;

constexpr UINT kKeyedNt =
    D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
constexpr UINT kSharedNt = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;

D3D11_TEXTURE2D_DESC shared_desc(UINT width, UINT height, DXGI_FORMAT format, UINT misc) {
  D3D11_TEXTURE2D_DESC desc = texture_desc(width, height, format, D3D11_USAGE_DEFAULT, 0,
                                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  desc.MiscFlags = misc;
  return desc;
}

HANDLE nt_handle(ID3D11Texture2D *texture, const SECURITY_ATTRIBUTES *attributes = nullptr) {
  ComRef<IDXGIResource1> resource;
  EXPECT_EQ(texture->QueryInterface(IID_IDXGIResource1, resource.put_void()), S_OK);
  HANDLE handle = nullptr;
  if (resource) {
    EXPECT_EQ(resource->CreateSharedHandle(attributes, DXGI_SHARED_RESOURCE_READ, nullptr, &handle),
              S_OK);
  }
  return handle;
}

ComRef<ID3D11Texture2D> open_nt(ID3D11Device *device, HANDLE handle, HRESULT expected = S_OK) {
  ComRef<ID3D11Device1> device1;
  EXPECT_EQ(device->QueryInterface(IID_ID3D11Device1, device1.put_void()), S_OK);
  ComRef<ID3D11Texture2D> opened;
  EXPECT_EQ(device1->OpenSharedResource1(handle, IID_ID3D11Texture2D, opened.put_void()), expected);
  return opened;
}

ComRef<IDXGIKeyedMutex> keyed_mutex(ID3D11Texture2D *texture) {
  ComRef<IDXGIKeyedMutex> mutex;
  EXPECT_EQ(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()), S_OK);
  return mutex;
}

// Writes `pixels` (rows of row_bytes()) into a texture through its device.
void write_pixels(ID3D11Texture2D *texture, const std::vector<BYTE> &pixels) {
  ComRef<ID3D11Device> device;
  texture->GetDevice(device.put());
  ComRef<ID3D11DeviceContext> context;
  device->GetImmediateContext(context.put());
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  context->UpdateSubresource(texture, 0, nullptr, pixels.data(), row_bytes(desc), 0);
}

int open_descriptors() {
  int count = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST(SharedTexture, AnNtHandleOpensTheSamePixelsOnAnotherDevice) {
  const D3D11_TEXTURE2D_DESC cases[] = {
      shared_desc(33, 17, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt),
      shared_desc(32, 18, DXGI_FORMAT_NV12, kSharedNt),
  };
  for (const D3D11_TEXTURE2D_DESC &desc : cases) {
    ComRef<ID3D11Device> first = make_device();
    ComRef<ID3D11Device> second = make_device();
    const std::vector<BYTE> written = pattern(desc, 1);
    ComRef<ID3D11Texture2D> texture = make_texture(first.get(), desc, &written, row_bytes(desc));
    HANDLE handle = nt_handle(texture.get());
    ComRef<ID3D11Texture2D> opened = open_nt(second.get(), handle);
    ASSERT_TRUE(opened) << desc.Format;
    EXPECT_TRUE(CloseHandle(handle));  // the opened texture does not need it

    D3D11_TEXTURE2D_DESC opened_desc{};
    opened->GetDesc(&opened_desc);
    EXPECT_EQ(opened_desc.Width, desc.Width);
    EXPECT_EQ(opened_desc.Format, desc.Format);
    EXPECT_EQ(opened_desc.MiscFlags, desc.MiscFlags);
    EXPECT_EQ(read_pixels(opened.get()), written);

    const std::vector<BYTE> rewritten = pattern(desc, 2);
    write_pixels(opened.get(), rewritten);
    EXPECT_EQ(read_pixels(texture.get()), rewritten);
  }
}

TEST(SharedTexture, ALegacyHandleNamesTheTextureWhileOneOfItsObjectsLives) {
  ComRef<ID3D11Device> first = make_device();
  ComRef<ID3D11Device> second = make_device();
  const D3D11_TEXTURE2D_DESC desc =
      shared_desc(20, 10, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RESOURCE_MISC_SHARED);
  const std::vector<BYTE> written = pattern(desc, 3);
  ComRef<ID3D11Texture2D> texture = make_texture(first.get(), desc, &written, row_bytes(desc));
  ComRef<IDXGIResource> resource;
  ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource, resource.put_void()), S_OK);
  HANDLE handle = nullptr, again = nullptr;
  ASSERT_EQ(resource->GetSharedHandle(&handle), S_OK);
  EXPECT_EQ(resource->GetSharedHandle(&again), S_OK);
  EXPECT_EQ(handle, again);
  EXPECT_FALSE(CloseHandle(handle));  // not an NT handle
  resource.reset();

  ComRef<ID3D11Texture2D> opened;
  ASSERT_EQ(second->OpenSharedResource(handle, IID_ID3D11Texture2D, opened.put_void()), S_OK);
  EXPECT_EQ(read_pixels(opened.get()), written);
  open_nt(second.get(), handle, E_INVALIDARG);  // legacy handles are not descriptors

  texture.reset();  // the opened object keeps the texture alive
  ComRef<ID3D11Texture2D> reopened;
  EXPECT_EQ(first->OpenSharedResource(handle, IID_ID3D11Texture2D, reopened.put_void()), S_OK);
  opened.reset();
  reopened.reset();
  EXPECT_EQ(first->OpenSharedResource(handle, IID_ID3D11Texture2D, reopened.put_void()),
            E_INVALIDARG);
  EXPECT_FALSE(reopened);
}

struct FlagCase {
  const char *name;
  UINT misc;
  D3D11_USAGE usage;
  HRESULT create;
  HRESULT create_shared_handle;
  HRESULT get_shared_handle;
  bool keyed_mutex;
};

TEST(SharedTexture, MiscFlagsDecideWhichRoutesATextureOffers) {
  const FlagCase cases[] = {
      {"not shared", 0, D3D11_USAGE_DEFAULT, S_OK, E_INVALIDARG, DXGI_ERROR_INVALID_CALL, false},
      {"legacy", D3D11_RESOURCE_MISC_SHARED, D3D11_USAGE_DEFAULT, S_OK, E_INVALIDARG, S_OK, false},
      {"legacy keyed", D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX, D3D11_USAGE_DEFAULT, S_OK,
       E_INVALIDARG, S_OK, true},
      {"nt", kSharedNt, D3D11_USAGE_DEFAULT, S_OK, S_OK, DXGI_ERROR_INVALID_CALL, false},
      {"nt keyed", kKeyedNt, D3D11_USAGE_DEFAULT, S_OK, S_OK, DXGI_ERROR_INVALID_CALL, true},
      {"legacy and keyed",
       D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX,
       D3D11_USAGE_DEFAULT,
       E_INVALIDARG,
       {},
       {},
       false},
      {"nt alone",
       D3D11_RESOURCE_MISC_SHARED_NTHANDLE,
       D3D11_USAGE_DEFAULT,
       E_INVALIDARG,
       {},
       {},
       false},
      {"shared staging",
       D3D11_RESOURCE_MISC_SHARED,
       D3D11_USAGE_STAGING,
       E_INVALIDARG,
       {},
       {},
       false},
  };
  ComRef<ID3D11Device> device = make_device();
  for (const FlagCase &c : cases) {
    D3D11_TEXTURE2D_DESC desc = shared_desc(16, 16, DXGI_FORMAT_B8G8R8A8_UNORM, c.misc);
    if (c.usage == D3D11_USAGE_STAGING) {
      desc.Usage = D3D11_USAGE_STAGING;
      desc.BindFlags = 0;
      desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    }
    ComRef<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.put()), c.create) << c.name;
    if (!texture) continue;
    ComRef<IDXGIResource1> resource;
    ASSERT_EQ(texture->QueryInterface(IID_IDXGIResource1, resource.put_void()), S_OK) << c.name;
    HANDLE handle = nullptr;
    EXPECT_EQ(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &handle),
              c.create_shared_handle)
        << c.name;
    EXPECT_EQ(handle != nullptr, c.create_shared_handle == S_OK) << c.name;
    if (handle) CloseHandle(handle);
    HANDLE legacy = nullptr;
    EXPECT_EQ(resource->GetSharedHandle(&legacy), c.get_shared_handle) << c.name;
    ComRef<IDXGIKeyedMutex> mutex;
    EXPECT_EQ(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()),
              c.keyed_mutex ? S_OK : E_NOINTERFACE)
        << c.name;
  }
}

TEST(SharedTexture, EachDeviceObjectKeepsItsOwnReferenceCount) {
  ComRef<ID3D11Device> first = make_device();
  ComRef<ID3D11Device> second = make_device();
  const D3D11_TEXTURE2D_DESC desc = shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt);
  const std::vector<BYTE> written = pattern(desc, 4);
  ComRef<ID3D11Texture2D> texture = make_texture(first.get(), desc, &written, row_bytes(desc));
  HANDLE handle = nt_handle(texture.get());
  const ULONG second_before = reference_count(second.get());
  ComRef<ID3D11Texture2D> opened = open_nt(second.get(), handle);
  ComRef<ID3D11Texture2D> opened_again = open_nt(second.get(), handle);
  CloseHandle(handle);
  ASSERT_TRUE(opened && opened_again);
  EXPECT_NE(opened.get(), opened_again.get());  // every opening is an object of its own
  EXPECT_EQ(reference_count(texture.get()), 1u);
  EXPECT_EQ(reference_count(opened.get()), 1u);
  EXPECT_EQ(reference_count(second.get()), second_before + 2);  // the objects hold their device
  ComRef<ID3D11Device> owner;
  opened->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), second.get());
  owner.reset();

  // The DXGI interfaces are the same object with the same count.
  ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(opened.get());
  EXPECT_EQ(reference_count(opened.get()), 2u);
  EXPECT_EQ(mutex.release(), 1u);

  EXPECT_EQ(texture.release(), 0u);
  EXPECT_EQ(read_pixels(opened.get()), written);
  EXPECT_EQ(opened_again.release(), 0u);
  EXPECT_EQ(opened.release(), 0u);
  EXPECT_EQ(reference_count(second.get()), second_before);
}

TEST(SharedTexture, AKeyedMutexOrdersDevicesByKeyWithABoundedWait) {
  ComRef<ID3D11Device> first = make_device();
  ComRef<ID3D11Device> second = make_device();
  ComRef<ID3D11Texture2D> texture =
      make_texture(first.get(), shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt));
  HANDLE handle = nt_handle(texture.get());
  ComRef<ID3D11Texture2D> opened = open_nt(second.get(), handle);
  CloseHandle(handle);
  ComRef<IDXGIKeyedMutex> producer = keyed_mutex(texture.get());
  ComRef<IDXGIKeyedMutex> consumer = keyed_mutex(opened.get());

  EXPECT_EQ(consumer->AcquireSync(1, 0), WAIT_TIMEOUT);  // a new mutex is released with key 0
  ASSERT_EQ(producer->AcquireSync(0, 0), S_OK);
  EXPECT_EQ(producer->AcquireSync(0, 0), E_FAIL);  // no recursive acquisition
  EXPECT_EQ(consumer->ReleaseSync(0), E_FAIL);     // only the owner releases

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(consumer->AcquireSync(0, 30), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  ASSERT_EQ(producer->ReleaseSync(1), S_OK);
  EXPECT_EQ(consumer->AcquireSync(0, 0), WAIT_TIMEOUT);  // released with another key
  ASSERT_EQ(consumer->AcquireSync(1, 0), S_OK);

  // A waiter without a time limit takes the mutex when it is released with its key.
  HRESULT waited = E_FAIL;
  std::thread waiter([&] { waited = producer->AcquireSync(2, INFINITE); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(consumer->ReleaseSync(2), S_OK);
  waiter.join();
  EXPECT_EQ(waited, S_OK);
  EXPECT_EQ(producer->ReleaseSync(0), S_OK);

  // An owner that goes away holding the mutex abandons it.
  ASSERT_EQ(consumer->AcquireSync(0, 0), S_OK);
  consumer.reset();
  opened.reset();
  EXPECT_EQ(producer->AcquireSync(0, 0), static_cast<HRESULT>(WAIT_ABANDONED));
}

TEST(SharedTexture, EveryRouteClosesTheDescriptorsItOpened) {
  const int before = open_descriptors();
  {
    ComRef<ID3D11Device> first = make_device();
    ComRef<ID3D11Device> second = make_device();
    ComRef<ID3D11Texture2D> texture =
        make_texture(first.get(), shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt));
    HANDLE handles[] = {nt_handle(texture.get()), nt_handle(texture.get())};
    ComRef<ID3D11Texture2D> opened = open_nt(second.get(), handles[0]);
    ComRef<ID3D11Texture2D> opened_again = open_nt(first.get(), handles[1]);
    for (HANDLE handle : handles) EXPECT_TRUE(CloseHandle(handle));
    open_nt(second.get(), nullptr, E_INVALIDARG);
    open_nt(second.get(), reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(1)), E_INVALIDARG);
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST(SharedTexture, FaultSwitchesReplaceWhatEachRouteAnswers) {
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Texture2D> nt =
      make_texture(device.get(), shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt));
  ComRef<ID3D11Texture2D> legacy = make_texture(
      device.get(), shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_RESOURCE_MISC_SHARED));
  HANDLE handle = nt_handle(nt.get());
  ComRef<IDXGIResource> legacy_resource;
  ASSERT_EQ(legacy->QueryInterface(IID_IDXGIResource, legacy_resource.put_void()), S_OK);
  HANDLE legacy_handle = nullptr;
  ASSERT_EQ(legacy_resource->GetSharedHandle(&legacy_handle), S_OK);

  platform::emu::test::DeviceFaults faults;
  faults.sharing = {E_ACCESSDENIED, DXGI_ERROR_UNSUPPORTED, E_OUTOFMEMORY, E_HANDLE};
  faults.missing_texture_interfaces = {IID_IDXGIKeyedMutex};
  ASSERT_EQ(platform::emu::test::set_device_faults(device.get(), faults), S_OK);
  ComRef<IDXGIResource1> resource;
  ASSERT_EQ(nt->QueryInterface(IID_IDXGIResource1, resource.put_void()), S_OK);
  HANDLE refused = nullptr;
  EXPECT_EQ(resource->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ, nullptr, &refused),
            E_ACCESSDENIED);
  EXPECT_EQ(legacy_resource->GetSharedHandle(&refused), DXGI_ERROR_UNSUPPORTED);
  ComRef<ID3D11Texture2D> opened;
  EXPECT_EQ(device->OpenSharedResource(legacy_handle, IID_ID3D11Texture2D, opened.put_void()),
            E_OUTOFMEMORY);
  open_nt(device.get(), handle, E_HANDLE);
  ComRef<IDXGIKeyedMutex> mutex;
  EXPECT_EQ(nt->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void()), E_NOINTERFACE);

  ASSERT_EQ(platform::emu::test::set_device_faults(device.get(), {}), S_OK);
  EXPECT_TRUE(open_nt(device.get(), handle));
  CloseHandle(handle);
}

TEST(SharedTexture, APlainFileWithASurfaceHeaderIsNotOpened) {
  // The bytes of a real surface, header and all, copied into a plain file:
  // only the seals are missing (F_GET_SEALS fails on it). Mapped, a file
  // anyone can truncate would fault the process that reads it.
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Texture2D> texture =
      make_texture(device.get(), shared_desc(8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt));
  HANDLE handle = nt_handle(texture.get());
  ASSERT_TRUE(handle);
  const int surface = static_cast<int>(reinterpret_cast<std::intptr_t>(handle)) - 1;
  std::vector<char> bytes(static_cast<size_t>(lseek(surface, 0, SEEK_END)));
  ASSERT_EQ(pread(surface, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  CloseHandle(handle);

  std::string path = quorix::test::scratch_dir() + "/plain-surface-XXXXXX";
  const int plain = mkstemp(path.data());
  ASSERT_GE(plain, 0);
  ASSERT_EQ(write(plain, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fcntl(plain, F_GET_SEALS), -1);
  open_nt(make_device().get(), reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(plain) + 1),
          E_INVALIDARG);
  close(plain);
}

// The memory behind an NT handle, as the kernel names it.
ino_t memory_of(HANDLE handle) {
  struct stat status {};
  const auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

struct ReuseCase {
  const char *name;
  UINT misc;
  bool keep_handle;  // the first texture's NT handle stays open
  bool next_on_same_device;
  bool reused;
};

// A device keeps the memory of its released shareable textures for its next
// texture of the same size, but only memory nothing else can still reach.
TEST(SharedTexture, ReleasedMemoryIsReusedOnlyWhenNothingElseHoldsIt) {
  const ReuseCase cases[] = {
      {"released, handle closed", kSharedNt, false, true, true},
      {"handle still open", kSharedNt, true, true, false},
      {"keyed mutex", kKeyedNt, false, true, false},
      {"another device", kSharedNt, false, false, false},
  };
  for (const ReuseCase &c : cases) {
    SCOPED_TRACE(c.name);
    ComRef<ID3D11Device> device = make_device();
    ComRef<ID3D11Device> other = make_device();
    const D3D11_TEXTURE2D_DESC desc = shared_desc(64, 16, DXGI_FORMAT_NV12, c.misc);
    const std::vector<BYTE> first_pixels = pattern(desc, 3);
    ComRef<ID3D11Texture2D> first =
        make_texture(device.get(), desc, &first_pixels, row_bytes(desc));
    HANDLE first_handle = nt_handle(first.get());
    const ino_t first_memory = memory_of(first_handle);
    ASSERT_NE(first_memory, 0u);
    if (!c.keep_handle) {
      EXPECT_TRUE(CloseHandle(first_handle));
    }
    first.reset();

    ComRef<ID3D11Texture2D> next =
        make_texture(c.next_on_same_device ? device.get() : other.get(), desc);
    HANDLE next_handle = nt_handle(next.get());
    EXPECT_EQ(memory_of(next_handle) == first_memory, c.reused);
    EXPECT_TRUE(CloseHandle(next_handle));
    if (c.keep_handle) {
      // What the handle names is untouched by the device's next texture.
      const std::vector<BYTE> next_pixels = pattern(desc, 4);
      write_pixels(next.get(), next_pixels);
      ComRef<ID3D11Texture2D> reopened = open_nt(other.get(), first_handle);
      ASSERT_TRUE(reopened);
      EXPECT_EQ(read_pixels(reopened.get()), first_pixels);
      EXPECT_TRUE(CloseHandle(first_handle));
    }
  }
}

// ---- another process -----------------------------------------------------------
// The parent passes the child an inherited NT handle. The child opens it on a
// device of its own, takes the keyed mutex with key 0, checks that it sees the
// parent's pixels and writes its own, then releases with key 1, or exits
// holding the mutex. Its exit status tells the parent what went wrong.
constexpr char kChildVariable[] = "QUORIX_TEST_SHARED_TEXTURE_CHILD";
constexpr UINT kChildWidth = 31;
constexpr UINT kChildHeight = 9;

enum ChildStatus { kChildOk = 0, kChildOpenFailed = 10, kChildAcquireFailed, kChildWrongPixels };

int run_child(const char *arguments) {
  unsigned long long handle_value = 0;
  int release = 0;
  if (std::sscanf(arguments, "%llu %d", &handle_value, &release) != 2) return kChildOpenFailed;
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> context;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, device.put(), nullptr, context.put()))) {
    return kChildOpenFailed;
  }
  ComRef<ID3D11Device1> device1;
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(device->QueryInterface(IID_ID3D11Device1, device1.put_void())) ||
      FAILED(device1->OpenSharedResource1(reinterpret_cast<HANDLE>(handle_value),
                                          IID_ID3D11Texture2D, texture.put_void()))) {
    return kChildOpenFailed;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle_value));
  ComRef<IDXGIKeyedMutex> mutex;
  if (FAILED(texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void())) ||
      mutex->AcquireSync(0, 10000) != S_OK) {
    return kChildAcquireFailed;
  }
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  if (read_pixels(texture.get()) != pattern(desc, 5)) return kChildWrongPixels;
  const std::vector<BYTE> answer = pattern(desc, 6);
  context->UpdateSubresource(texture.get(), 0, nullptr, answer.data(), row_bytes(desc), 0);
  if (release) mutex->ReleaseSync(1);
  return kChildOk;
}

// The child runs before any test: the test program started with the variable
// set is the child and ends here.
[[maybe_unused]] const bool child_ran = run_role_if_asked(kChildVariable, run_child);

int run_child_process(HANDLE handle, bool release) {
  const pid_t child =
      spawn_role(kChildVariable, std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + " " +
                                     (release ? "1" : "0"));
  return child < 0 ? -1 : wait_for_exit(child, std::chrono::milliseconds(60000));
}

struct ChildCase {
  bool child_releases;
  UINT64 parent_key;
  HRESULT parent_acquires;
};

TEST(SharedTexture, AChildProcessOpensTheDescriptorItInherited) {
  const ChildCase cases[] = {
      {true, 1, S_OK},
      {false, 0, static_cast<HRESULT>(WAIT_ABANDONED)},  // the child died holding the mutex
  };
  for (const ChildCase &c : cases) {
    ComRef<ID3D11Device> device = make_device();
    const D3D11_TEXTURE2D_DESC desc =
        shared_desc(kChildWidth, kChildHeight, DXGI_FORMAT_B8G8R8A8_UNORM, kKeyedNt);
    const std::vector<BYTE> written = pattern(desc, 5);
    ComRef<ID3D11Texture2D> texture = make_texture(device.get(), desc, &written, row_bytes(desc));
    const SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = nt_handle(texture.get(), &inherit);
    ASSERT_TRUE(handle);
    EXPECT_EQ(run_child_process(handle, c.child_releases), kChildOk);
    CloseHandle(handle);

    ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture.get());
    EXPECT_EQ(mutex->AcquireSync(c.parent_key, 1000), c.parent_acquires);
    EXPECT_EQ(read_pixels(texture.get()), pattern(desc, 6));
  }
}

// A texture another process opened keeps its memory: the parent lets go of
// everything it has of the texture, makes the next one of the same size and
// writes it, and the child still sees the pixels it opened.
constexpr char kHolderVariable[] = "QUORIX_TEST_SHARED_TEXTURE_HOLDER";

int run_holder(const char *arguments) {
  unsigned long long handle_value = 0;
  int ready = -1, release = -1;
  if (std::sscanf(arguments, "%llu %d %d", &handle_value, &ready, &release) != 3)
    return kChildOpenFailed;
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Device1> device1;
  ComRef<ID3D11Texture2D> texture;
  if (!device || FAILED(device->QueryInterface(IID_ID3D11Device1, device1.put_void())) ||
      FAILED(device1->OpenSharedResource1(reinterpret_cast<HANDLE>(handle_value),
                                          IID_ID3D11Texture2D, texture.put_void()))) {
    return kChildOpenFailed;
  }
  CloseHandle(reinterpret_cast<HANDLE>(handle_value));
  const char signal = 1;
  if (write(ready, &signal, 1) != 1) return kChildOpenFailed;
  char ignored = 0;
  while (read(release, &ignored, 1) > 0) {
  }
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  return read_pixels(texture.get()) == pattern(desc, 7) ? kChildOk : kChildWrongPixels;
}

[[maybe_unused]] const bool holder_ran = run_role_if_asked(kHolderVariable, run_holder);

TEST(SharedTexture, MemoryAnotherProcessOpenedIsNotReused) {
  // Only the child's ends are inherited: the release end must see the
  // parent's close.
  int ready[2], release[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(release, O_CLOEXEC), 0);
  fcntl(ready[1], F_SETFD, 0);
  fcntl(release[0], F_SETFD, 0);
  ComRef<ID3D11Device> device = make_device();
  const D3D11_TEXTURE2D_DESC desc = shared_desc(64, 16, DXGI_FORMAT_NV12, kSharedNt);
  const std::vector<BYTE> written = pattern(desc, 7);
  ComRef<ID3D11Texture2D> texture = make_texture(device.get(), desc, &written, row_bytes(desc));
  const SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = nt_handle(texture.get(), &inherit);
  const pid_t child =
      spawn_role(kHolderVariable, std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + " " +
                                      std::to_string(ready[1]) + " " + std::to_string(release[0]));
  ASSERT_GT(child, 0);
  close(ready[1]);
  close(release[0]);
  char signal = 0;
  EXPECT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);

  EXPECT_TRUE(CloseHandle(handle));
  texture.reset();
  ComRef<ID3D11Texture2D> next = make_texture(device.get(), desc);
  write_pixels(next.get(), pattern(desc, 8));
  close(release[1]);
  EXPECT_EQ(wait_for_exit(child, std::chrono::milliseconds(60000)), kChildOk);
}

}  // namespace
