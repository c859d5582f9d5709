// The memory of a shareable texture: one memfd that holds a header (the
// texture's description and its keyed mutex) and then the pixels, mapped
// once per process. Another process that receives the descriptor maps the
// same pages.
//
// Every NT handle's descriptor is an open file description of its own that
// holds a shared flock, and so does every opener's: the creator can ask the
// kernel whether anything but its own mapping still holds the memory.
#pragma once

#include <sys/types.h>

#include <atomic>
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

  // Whether this process made the surface, it has no keyed mutex, and
  // nothing else holds its memory now: no NT handle's descriptor in any
  // process, no other opener.
  bool reusable() const;
  // Rewrites the header for a new texture described by `desc` (no keyed
  // mutex) over the same pixels, which are left as they are; for a surface
  // found reusable, false for a description with a keyed mutex.
  bool describe_anew(const D3D11_TEXTURE2D_DESC &desc);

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
  SharedSurface(int fd, void *mapping, std::size_t mapping_bytes, bool made_here);

  int fd_;
  void *mapping_;
  std::size_t mapping_bytes_;
  Identity identity_{};
  D3D11_TEXTURE2D_DESC desc_{};
  std::size_t pixel_bytes_ = 0;
  BYTE *pixels_ = nullptr;
  const bool made_here_;
  // Set once a descriptor was handed out that holds no flock (no /proc to
  // reopen through): the memory may then be held where nobody can see.
  mutable std::atomic<bool> untracked_handles_{false};
};

}  // namespace platform::emu
