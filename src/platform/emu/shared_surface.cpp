#include "platform/emu/shared_surface.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace platform::emu {
namespace {

// The header fills the first page, so the pixels start page-aligned.
constexpr std::size_t kHeaderBytes = 4096;
constexpr char kMagic[8] = {'Q', 'X', 'S', 'U', 'R', 'F', '0', '2'};
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

struct SurfaceHeader {
  char magic[8];
  std::uint64_t pixel_bytes;
  D3D11_TEXTURE2D_DESC desc;
  KeyedMutexState keyed_mutex;
};
static_assert(sizeof(SurfaceHeader) <= kHeaderBytes);

SurfaceHeader *header_of(void *mapping) {
  return static_cast<SurfaceHeader *>(mapping);
}

bool has_keyed_mutex(const D3D11_TEXTURE2D_DESC &desc) {
  return (desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0;
}

}  // namespace

std::unique_ptr<SharedSurface> SharedSurface::create(const D3D11_TEXTURE2D_DESC &desc,
                                                     std::size_t pixel_bytes) {
  const int fd = memfd_create("quorix-texture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  const std::size_t bytes = kHeaderBytes + pixel_bytes;
  // The size is sealed: no holder of a descriptor can shrink the pages under
  // another's mapping.
  void *mapping = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0 && fcntl(fd, F_ADD_SEALS, kSeals) == 0) {
    mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  }
  if (mapping == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  SurfaceHeader *header = new (mapping) SurfaceHeader{};
  std::memcpy(header->magic, kMagic, sizeof(kMagic));
  header->pixel_bytes = pixel_bytes;
  header->desc = desc;
  std::unique_ptr<SharedSurface> surface(new (std::nothrow)
                                             SharedSurface(fd, mapping, bytes, /*made_here=*/true));
  if (!surface) {
    munmap(mapping, bytes);
    close(fd);
    return nullptr;
  }
  if (!init_keyed_mutex(header->keyed_mutex)) return nullptr;
  return surface;
}

std::unique_ptr<SharedSurface> SharedSurface::open(int fd) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  // Only sealed memory is mapped: nobody can shrink it under the mapping. A
  // descriptor that has no seals at all (F_GET_SEALS fails on a plain file)
  // is refused too.
  const int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return nullptr;
  const auto bytes = static_cast<std::size_t>(status.st_size);
  if (bytes < kHeaderBytes) return nullptr;
  void *mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (mapping == MAP_FAILED) return nullptr;
  const SurfaceHeader *header = header_of(mapping);
  const int own_fd = std::memcmp(header->magic, kMagic, sizeof(kMagic)) == 0 &&
                             header->pixel_bytes == bytes - kHeaderBytes
                         ? fcntl(fd, F_DUPFD_CLOEXEC, 0)
                         : -1;
  if (own_fd < 0) {
    munmap(mapping, bytes);
    return nullptr;
  }
  // An opener holds the memory as an NT handle does, however it got the
  // descriptor.
  flock(own_fd, LOCK_SH);
  std::unique_ptr<SharedSurface> surface(
      new (std::nothrow) SharedSurface(own_fd, mapping, bytes, /*made_here=*/false));
  if (!surface) {
    munmap(mapping, bytes);
    close(own_fd);
  }
  return surface;
}

SharedSurface::SharedSurface(int fd, void *mapping, std::size_t mapping_bytes, bool made_here)
    : fd_(fd), mapping_(mapping), mapping_bytes_(mapping_bytes), made_here_(made_here) {
  identify(fd_, &identity_);
  const SurfaceHeader *header = header_of(mapping_);
  desc_ = header->desc;
  pixel_bytes_ = mapping_bytes_ - kHeaderBytes;
  pixels_ = static_cast<BYTE *>(mapping_) + kHeaderBytes;
}

SharedSurface::~SharedSurface() {
  munmap(mapping_, mapping_bytes_);
  close(fd_);
}

bool SharedSurface::identify(int fd, Identity *identity) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return false;
  *identity = {status.st_dev, status.st_ino};
  return true;
}

KeyedMutexState &SharedSurface::keyed_mutex() const {
  return header_of(mapping_)->keyed_mutex;
}

bool SharedSurface::reusable() const {
  // A keyed mutex's state may still be linked into a thread's list of held
  // robust locks; such memory is never reused.
  if (!made_here_ || untracked_handles_.load() || has_keyed_mutex(desc_)) return false;
  // Our own description holds no lock, so an exclusive one is granted only
  // when no other description of the memory is open anywhere.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  flock(fd_, LOCK_UN);
  return true;
}

bool SharedSurface::describe_anew(const D3D11_TEXTURE2D_DESC &desc) {
  if (has_keyed_mutex(desc)) return false;
  header_of(mapping_)->desc = desc;
  desc_ = desc;
  return true;
}

int SharedSurface::duplicate(bool inheritable) const {
  // A description of its own, opened again through /proc, so that its flock
  // marks the memory as held for as long as any copy of the descriptor (in
  // this process or another) stays open.
  char path[40];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd_);
  const int reopened = ::open(path, O_RDWR | (inheritable ? 0 : O_CLOEXEC));
  if (reopened >= 0) {
    if (flock(reopened, LOCK_SH) == 0) return reopened;
    close(reopened);
  }
  untracked_handles_.store(true);
  return fcntl(fd_, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 0);
}

}  // namespace platform::emu
