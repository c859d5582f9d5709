// The memory of a shareable texture: one memfd that holds a header (the
// texture's description and its keyed mutex) and then the pixels, mapped
// once per process. Another process that receives the descriptor maps the
// same pages.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "platform/d3d11.h"
#include "platform/emu/keyed_mutex.h"

namespace platform::emu {

class SharedSurface {
 public:
  // A new surface of `pixel_bytes` zeroed bytes for a texture described by
  // `desc`; null when no descriptor or mapping can be made.
  static std::unique_ptr<SharedSurface> create(const D3D11_TEXTURE2D_DESC &desc,
                                               std::size_t pixel_bytes);
  // The surface behind `fd`, which stays the caller's; null when `fd` is not
  // a surface's descriptor. The description read from it is the creator's:
  // the caller checks it before trusting pixel_bytes().
  static std::unique_ptr<SharedSurface> open(int fd);

  SharedSurface(const SharedSurface &) = delete;
  SharedSurface &operator=(const SharedSurface &) = delete;
  ~SharedSurface();

  // Identity of the memory behind any descriptor of it.
  struct Identity {
    dev_t device;
    ino_t inode;
    friend bool operator<(const Identity &a, const Identity &b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    }
  };
  // Identity of the memory behind `fd`; false when `fd` is no open file.
  static bool identify(int fd, Identity *identity);

  Identity identity() const { return identity_; }
  const D3D11_TEXTURE2D_DESC &desc() const { return desc_; }
  std::size_t pixel_bytes() const { return pixel_bytes_; }
  BYTE *pixels() const { return pixels_; }
  KeyedMutexState &keyed_mutex() const;
  // A new descriptor of the surface (an NT handle's), inherited by child
  // processes when `inheritable`; -1 when none can be made.
  int duplicate(bool inheritable) const;

 private:
  SharedSurface(int fd, void *mapping, std::size_t mapping_bytes);

  int fd_;
  void *mapping_;
  std::size_t mapping_bytes_;
  Identity identity_{};
  D3D11_TEXTURE2D_DESC desc_{};
  std::size_t pixel_bytes_ = 0;
  BYTE *pixels_ = nullptr;
};

}  // namespace platform::emu
