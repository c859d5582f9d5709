// A texture's keyed mutex shared by processes that die at the worst moment:
// waiters killed inside AcquireSync, and an owner killed in another PID
// namespace. Every live process must go on: releases return, hand-offs
// between live processes work, and a dead owner leaves the mutex abandoned.
#include <gtest/gtest.h>

#include <fcntl.h>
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
#include "support/child_process.h"

namespace {

using namespace platform_test;
using namespace quorix::test;
using std::chrono::milliseconds;

constexpr char kRoleVariable[] = "QUORIX_TEST_KEYED_MUTEX_ROLE";
constexpr HRESULT kAbandoned = static_cast<HRESULT>(WAIT_ABANDONED);
constexpr HRESULT kTimeout = static_cast<HRESULT>(WAIT_TIMEOUT);

ComRef<ID3D11Texture2D> keyed_nt_texture(ID3D11Device *device) {
  D3D11_TEXTURE2D_DESC desc =
      texture_desc(64, 64, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, 0,
                   D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
  desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&desc, nullptr, texture.put()))) return {};
  return texture;
}

// An NT handle that child processes inherit.
HANDLE inherited_handle(ID3D11Texture2D *texture) {
  ComRef<IDXGIResource1> resource;
  HANDLE handle = nullptr;
  const SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (FAILED(texture->QueryInterface(IID_IDXGIResource1, resource.put_void())) ||
      FAILED(resource->CreateSharedHandle(
          &inherit, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, nullptr, &handle)))
    return nullptr;
  return handle;
}

ComRef<IDXGIKeyedMutex> keyed_mutex(ID3D11Texture2D *texture) {
  ComRef<IDXGIKeyedMutex> mutex;
  if (texture) texture->QueryInterface(IID_IDXGIKeyedMutex, mutex.put_void());
  return mutex;
}

// The keyed mutex of the texture behind `handle`, opened on a new device of
// this process; the texture lives as long as the process.
ComRef<IDXGIKeyedMutex> open_mutex(unsigned long long handle) {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11Device1> device1;
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, device.put(), nullptr, nullptr)) ||
      FAILED(device->QueryInterface(IID_ID3D11Device1, device1.put_void())) ||
      FAILED(device1->OpenSharedResource1(reinterpret_cast<HANDLE>(handle), IID_ID3D11Texture2D,
                                          texture.put_void())))
    return {};
  ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture.get());
  texture.detach();  // kept for the life of the process
  return mutex;
}

void signal_ready(int fd) {
  const char byte = 1;
  if (write(fd, &byte, 1) != 1) _exit(90);
  close(fd);
}

// Waits for one byte from a child; false when it ended (or broke its pipe)
// first.
bool ready_from(int fd) {
  char byte = 0;
  return read(fd, &byte, 1) == 1;
}

// ---- roles of child processes ---------------------------------------------------

// waiter HANDLE READY_FD: waits for key 0 for long; it is killed inside the wait.
int waiter(unsigned long long handle, int ready_fd) {
  ComRef<IDXGIKeyedMutex> mutex = open_mutex(handle);
  if (!mutex) return 10;
  signal_ready(ready_fd);
  mutex->AcquireSync(0, 20000);
  return 11;  // never reached: the parent kills it first
}

// peer HANDLE KEY READY_FD: takes KEY + 1 once the parent releases it, hands
// back with KEY + 2.
int peer(unsigned long long handle, unsigned long long key, int ready_fd) {
  ComRef<IDXGIKeyedMutex> mutex = open_mutex(handle);
  if (!mutex) return 20;
  signal_ready(ready_fd);
  if (mutex->AcquireSync(key + 1, 5000) != S_OK) return 21;
  return mutex->ReleaseSync(key + 2) == S_OK ? 0 : 22;
}

// holder HANDLE READY_FD: takes key 0 and keeps it until it is killed.
int holder(unsigned long long handle, int ready_fd) {
  ComRef<IDXGIKeyedMutex> mutex = open_mutex(handle);
  if (!mutex || mutex->AcquireSync(0, 1000) != S_OK) return 30;
  signal_ready(ready_fd);
  for (;;) pause();
}

// A child of `role` given the handle and the write end of a new pipe; its
// pid, and the read end in *ready.
pid_t spawn_with_pipe(const std::string &role, HANDLE handle, const std::string &more, int *ready,
                      std::vector<std::string> launcher = {}) {
  int ends[2];
  if (pipe(ends) != 0) return -1;
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  const std::string arguments = role + " " +
                                std::to_string(reinterpret_cast<std::uintptr_t>(handle)) + " " +
                                (more.empty() ? "" : more + " ") + std::to_string(ends[1]);
  const pid_t child = spawn_role(kRoleVariable, arguments, std::move(launcher));
  close(ends[1]);
  *ready = ends[0];
  return child;
}

// Blocks until the child has reported and then gone to sleep in the kernel:
// it is inside its wait.
bool asleep_in_wait(pid_t child, int ready) {
  const bool reported = ready_from(ready);
  close(ready);
  if (!reported) return false;
  // Generous: a sanitized child on a busy machine may take a while.
  std::this_thread::sleep_for(milliseconds(20));
  // The first sight of it asleep counts: a second look may find it awake
  // for its periodic check of the owner.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool asleep = false;
  while (!(asleep = sleeping(child)) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(milliseconds(2));
  return asleep;
}

// scenario KILLED: the owner holds the mutex while KILLED waiters die inside
// their wait, then releases; then hand-offs with a live waiter present. Each
// step that goes wrong ends the process with its own status; a release that
// never returns is seen by the test's time limit.
int scenario(int killed) {
  ComRef<ID3D11Device> device;
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                               D3D11_SDK_VERSION, device.put(), nullptr, nullptr)))
    return 40;
  ComRef<ID3D11Texture2D> texture = keyed_nt_texture(device.get());
  HANDLE handle = inherited_handle(texture.get());
  ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture.get());
  if (!handle || !mutex || mutex->AcquireSync(0, 1000) != S_OK) return 41;

  std::vector<pid_t> waiters;
  for (int i = 0; i < killed; ++i) {
    int ready = -1;
    const pid_t child = spawn_with_pipe("waiter", handle, "", &ready);
    if (child < 0 || !asleep_in_wait(child, ready)) return 42;
    waiters.push_back(child);
  }
  for (pid_t child : waiters) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (mutex->ReleaseSync(1) != S_OK) return 43;
  if (mutex->AcquireSync(1, 1000) != S_OK) return 44;

  UINT64 key = 1;
  for (int round = 0; round < 2; ++round, key += 2) {
    int ready = -1;
    const pid_t child = spawn_with_pipe("peer", handle, std::to_string(key), &ready);
    if (child < 0 || !asleep_in_wait(child, ready)) return 45;
    if (mutex->ReleaseSync(key + 1) != S_OK) return 46;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 47;
    if (mutex->AcquireSync(key + 2, 2000) != S_OK) return 48;
  }
  return 0;
}

int run_role(const char *arguments) {
  char role[16] = {};
  unsigned long long handle = 0, key = 0;
  int fd = -1, count = 0;
  if (std::sscanf(arguments, "scenario %d", &count) == 1) return scenario(count);
  if (std::sscanf(arguments, "%15s %llu", role, &handle) != 2) return 99;
  const std::string name = role;
  if (name == "waiter" && std::sscanf(arguments, "%*s %*u %d", &fd) == 1) return waiter(handle, fd);
  if (name == "holder" && std::sscanf(arguments, "%*s %*u %d", &fd) == 1) return holder(handle, fd);
  if (name == "peer" && std::sscanf(arguments, "%*s %*u %llu %d", &key, &fd) == 2)
    return peer(handle, key, fd);
  return 99;
}

[[maybe_unused]] const bool role_ran = run_role_if_asked(kRoleVariable, run_role);

// ---- the tests -------------------------------------------------------------------

TEST(KeyedMutexAcrossProcesses, WaitersKilledInsideTheirWaitLeaveHandOffsWorking) {
  for (int killed : {1, 3}) {
    const pid_t child =
        spawn_role(kRoleVariable, "scenario " + std::to_string(killed), {}, /*own_group=*/true);
    ASSERT_GT(child, 0);
    EXPECT_EQ(wait_for_exit(child, milliseconds(60000)), 0)
        << killed << " killed waiter(s): -1 means a call never returned";
  }
}

TEST(KeyedMutexAcrossProcesses, AnOwnerDyingInAnotherPidNamespaceAbandonsIt) {
  ComRef<ID3D11Device> device = make_device();
  ComRef<ID3D11Texture2D> texture = keyed_nt_texture(device.get());
  HANDLE handle = inherited_handle(texture.get());
  ComRef<IDXGIKeyedMutex> mutex = keyed_mutex(texture.get());
  ASSERT_TRUE(handle && mutex);

  // unshare(1) starts the holder as the first process of a new PID
  // namespace, and kills it when unshare itself is killed.
  int ready = -1;
  const pid_t launcher =
      spawn_with_pipe("holder", handle, "", &ready, {"unshare", "--pid", "--fork", "--kill-child"});
  CloseHandle(handle);
  ASSERT_GT(launcher, 0);
  const bool held = ready_from(ready);
  close(ready);
  if (!held) {
    const int status = wait_for_exit(launcher, milliseconds(10000));
    GTEST_SKIP() << "no new PID namespace here (unshare ended with " << status << ")";
  }

  // The owner lives: a waiter times out.
  EXPECT_EQ(mutex->AcquireSync(0, 30), kTimeout);
  kill(launcher, SIGKILL);
  waitpid(launcher, nullptr, 0);
  // The owner died holding it: the mutex is abandoned, whatever its pid was.
  EXPECT_EQ(mutex->AcquireSync(0, 5000), kAbandoned);
}

}  // namespace
